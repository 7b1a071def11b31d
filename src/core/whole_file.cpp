#include "core/whole_file.h"

#include "core/system_error_text.h"
#include "core/words_for_count.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace Core {

namespace {

QString appearedMeanwhile()
{
    return QStringLiteral("outro arquivo com esse nome apareceu durante a execução e foi mantido");
}

// Gives the finished file its name only if the name is free, failing otherwise.
QString commitKeepingExisting(QSaveFile &file)
{
#ifdef Q_OS_LINUX
    // link(2) fails with EEXIST when the name is taken, which rename(2) would replace. The
    // temporary file is reached through its descriptor: it may have no name at all.
    const QByteArray temporary = "/proc/self/fd/" + QByteArray::number(file.handle());
    const QByteArray finalName = QFile::encodeName(file.fileName());
    if (::linkat(AT_FDCWD, temporary.constData(), AT_FDCWD, finalName.constData(), AT_SYMLINK_FOLLOW) == 0) {
        file.cancelWriting();  // the bytes have their name; the temporary one goes
        return {};
    }
    const int error = errno;
    if (error == EEXIST) {
        file.cancelWriting();
        return appearedMeanwhile();
    }
    if (error != ENOENT && error != EXDEV && error != EPERM && error != ENOSYS) {
        file.cancelWriting();
        return systemErrorText(error);
    }
    // No /proc, or a file system without links: the name is claimed as below.
#endif
    // The name is claimed by creating an empty file that must be new (O_EXCL, CREATE_NEW);
    // only this run replaces it then.
    QFile claim(file.fileName());
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.cancelWriting();
        return claim.exists() ? appearedMeanwhile() : claim.errorString();
    }
    claim.close();
    if (!file.commit()) {
        claim.remove();
        return file.errorString();
    }
    return {};
}

} // namespace

QString writeErrorText(int systemError)
{
    return systemErrorText(systemError);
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
        return QStringLiteral("o disco está cheio (%1)").arg(device.errorString());
#endif
    return device.errorString();
}

QString commitWholeFile(QSaveFile &file, qint64 expectedSize, ExistingFile existing)
{
    errno = 0;
    QString reason;
    if (!file.flush()) {
        reason = lastWriteError(file);
    } else if (file.size() != expectedSize) {
        reason = QStringLiteral("gravação incompleta (%1 de %2)")
                     .arg(file.size())
                     .arg(counted(expectedSize, QStringLiteral("byte"), QStringLiteral("bytes")));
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
    if (existing == ExistingFile::Keep)
        return commitKeepingExisting(file);
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    StagedWholeFile file(path, bytes);
    return file.commit();
}

StagedWholeFile::StagedWholeFile(const QString &path, const QByteArray &bytes)
    : m_file(std::make_unique<QSaveFile>(path)), m_size(bytes.size())
{
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_problem = m_file->errorString();
        return;
    }
    errno = 0;
    // Flushed here, not at the commit: a disk that refuses the bytes says so now.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        m_problem = lastWriteError(*m_file);
        m_file->cancelWriting();
    }
}

StagedWholeFile::~StagedWholeFile()
{
    if (m_file && m_file->isOpen())
        m_file->cancelWriting();
}

QString StagedWholeFile::commit()
{
    if (!m_problem.isEmpty() || !m_file)
        return m_problem;
    m_problem = commitWholeFile(*m_file, m_size);
    m_file.reset();
    return m_problem;
}

} // namespace Core
