#include "core/whole_file.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace Core {

namespace {

enum class WriteProblem { Other, DiskFull, QuotaExceeded, FileTooLarge };

QString sentenceFor(WriteProblem problem, const QString &systemText)
{
    switch (problem) {
    case WriteProblem::DiskFull:
        return QStringLiteral("o disco está cheio (%1)").arg(systemText);
    case WriteProblem::QuotaExceeded:
        return QStringLiteral("a cota de disco do usuário acabou (%1)").arg(systemText);
    case WriteProblem::FileTooLarge:
        return QStringLiteral("o arquivo passou do tamanho permitido (%1)").arg(systemText);
    case WriteProblem::Other:
        break;
    }
    return systemText;
}

} // namespace

QString writeErrorText(int systemError)
{
    WriteProblem problem = WriteProblem::Other;
    if (systemError == ENOSPC)
        problem = WriteProblem::DiskFull;
#ifdef EDQUOT
    else if (systemError == EDQUOT)
        problem = WriteProblem::QuotaExceeded;
#endif
    else if (systemError == EFBIG)
        problem = WriteProblem::FileTooLarge;
    return sentenceFor(problem, QString::fromLocal8Bit(std::strerror(systemError)));
}

QString lastWriteError(const QIODevice &device)
{
#ifdef Q_OS_UNIX
    const int error = errno;
    if (error != 0 && error != EINTR)
        return writeErrorText(error);
#elif defined(Q_OS_WIN)
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return sentenceFor(WriteProblem::DiskFull, device.errorString());
#endif
    return device.errorString();
}

QString commitWholeFile(QSaveFile &file, qint64 expectedSize)
{
    errno = 0;
    QString reason;
    if (!file.flush()) {
        reason = lastWriteError(file);
    } else if (file.size() != expectedSize) {
        reason = QStringLiteral("gravação incompleta (%1 de %2 bytes)")
                     .arg(file.size())
                     .arg(expectedSize);
    } else {
#ifdef Q_OS_UNIX
        // QSaveFile syncs too, but does not look at the result: a disk that gives out only
        // then would leave a file that looks whole.
        if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
            reason = lastWriteError(file);
#endif
    }
    if (!reason.isEmpty()) {
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const QString reason = lastWriteError(file);
        file.cancelWriting();
        return reason;
    }
    return commitWholeFile(file, bytes.size());
}

} // namespace Core
