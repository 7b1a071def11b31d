#include "terminal/standard_streams.h"

#include "core/failure_cause.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>
#include <optional>
#include <tuple>

#include <io.h>
#include <qt_windows.h>

namespace Terminal {

bool standardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

bool isStandardInput(const QString &path)
{
    return path.compare(QLatin1String("CON"), Qt::CaseInsensitive) == 0;
}

namespace {

using FileIdentity = std::tuple<DWORD, DWORD, DWORD>;  // volume serial number, file index high and low

// What names a file whatever path reaches it; nothing when it cannot be looked at. Opened for
// no access at all, so that a file another program holds is still looked at.
std::optional<FileIdentity> fileIdentity(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!read)
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

} // namespace

bool isSameFile(const QString &first, const QString &second)
{
    const std::optional<FileIdentity> one = fileIdentity(first);
    return one && one == fileIdentity(second);
}

Core::Result<std::unique_ptr<QIODevice>> openStandardInput()
{
    // The handler cancels a read of the main thread that waits (see interruption_windows.cpp).
    auto file = std::make_unique<QFile>();
    return file->open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)
               ? Core::Result<std::unique_ptr<QIODevice>>::success(std::move(file))
               : Core::Result<std::unique_ptr<QIODevice>>::failure(Core::FailureCause::InputNotRead,
                                                                   QStringLiteral("a entrada padrão não abriu"));
}

} // namespace Terminal
