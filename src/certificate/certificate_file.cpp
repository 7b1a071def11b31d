#include "certificate/certificate_file.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Certificates {

using Core::FailureCause;

namespace {

CertificateFileContents failure(FailureCause cause, const QString &diagnostics)
{
    CertificateFileContents contents;
    contents.cause = cause;
    contents.diagnostics = diagnostics;
    return contents;
}

CertificateFileContents tooLarge(qint64 size)
{
    return failure(FailureCause::FileTooLarge,
                   QStringLiteral("%1 bytes, more than the %2 a certificate file may have")
                       .arg(size)
                       .arg(maximumCertificateFileSize));
}

// Reads at most one byte past the limit into a buffer allocated once, so no reallocation
// leaves an unwiped copy of the file behind; more than the limit means the file grew.
template <typename ReadFunction>
CertificateFileContents readAtMostLimit(ReadFunction readSome)
{
    QByteArray buffer(maximumCertificateFileSize + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < buffer.size()) {
        const qint64 got = readSome(buffer.data() + total, buffer.size() - total);
        if (got < 0) {
            WipedBytes discarded(std::move(buffer));
            return failure(FailureCause::CertificateUnreadable, QStringLiteral("read failed"));
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maximumCertificateFileSize) {
        WipedBytes discarded(std::move(buffer));
        return tooLarge(total);
    }
    buffer.resize(total);  // shrinking keeps the allocation: nothing is copied
    CertificateFileContents contents;
    contents.bytes = WipedBytes(std::move(buffer));
    contents.cause = FailureCause::None;
    return contents;
}

#ifdef Q_OS_UNIX

CertificateFileContents systemFailure(const char *call, int error)
{
    const FailureCause cause = (error == ENOENT || error == ENOTDIR) ? FailureCause::FileNotFound
                                                                      : FailureCause::CertificateUnreadable;
    return failure(cause, QLatin1String(call) + QLatin1String(": ") + qt_error_string(error));
}

// What the status says of the path as a certificate file; None for a regular file of a sane size.
CertificateFileContents checkStatus(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return failure(FailureCause::CertificateIsFolder, QStringLiteral("a directory"));
    if (!S_ISREG(status.st_mode))
        return failure(FailureCause::NotARegularFile, QStringLiteral("not a regular file (mode %1)")
                                                          .arg(status.st_mode & S_IFMT, 0, 8));
    if (status.st_size > maximumCertificateFileSize)
        return tooLarge(status.st_size);
    CertificateFileContents fine;
    fine.cause = FailureCause::None;
    return fine;
}

struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

#endif

} // namespace

#ifdef Q_OS_UNIX

CertificateFileContents readCertificateFile(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // Looked at before opening: opening a device can act on it (a tape rewinds).
    struct stat status;
    if (::stat(nativePath.constData(), &status) != 0)
        return systemFailure("stat", errno);
    if (CertificateFileContents checked = checkStatus(status); checked.cause != FailureCause::None)
        return checked;

    // Should a pipe have taken the file's place since, opening it must not wait for a writer;
    // what was opened is checked again.
    FileDescriptor file{::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return systemFailure("open", errno);
    if (::fstat(file.fd, &status) != 0)
        return systemFailure("fstat", errno);
    if (CertificateFileContents checked = checkStatus(status); checked.cause != FailureCause::None)
        return checked;

    return readAtMostLimit([&file](char *into, qint64 room) -> qint64 {
        for (;;) {
            const ssize_t got = ::read(file.fd, into, size_t(room));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    });
}

#else

CertificateFileContents readCertificateFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failure(FailureCause::FileNotFound, QStringLiteral("no such file"));
    if (info.isDir())
        return failure(FailureCause::CertificateIsFolder, QStringLiteral("a directory"));
    if (!info.isFile())
        return failure(FailureCause::NotARegularFile, QStringLiteral("not a regular file"));
    if (info.size() > maximumCertificateFileSize)
        return tooLarge(info.size());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failure(FailureCause::CertificateUnreadable, file.errorString());
    return readAtMostLimit([&file](char *into, qint64 room) { return file.read(into, room); });
}

#endif

} // namespace Certificates
