/*
 * Opens a path for reading after checking what it is, and hands back either an open device or a
 * typed refusal. On Unix the path goes through stat, a non-blocking open and fstat, with
 * checkStatus applying the same rules to both statuses; a regular file then becomes a QFile and an
 * allowed stream a StreamInput. Descriptor holds the raw descriptor until one of those takes it
 * over, so early returns close it. Elsewhere QFileInfo supplies the checks and QFile does the
 * opening.
 */
#include "core/guarded_open.h"

#include "core/shown_text.h"
#include "core/system_error_text.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Core {

namespace {

GuardedFile refused(OpenRefusal refusal, const QString &explanation, const QString &details)
{
    return GuardedFile::failure(refusal, explanation, details);
}

// Callers compare with "greater than", so a file exactly at the limit passes: with a limit of 100,
// 100 bytes are accepted and 101 refused.
GuardedFile tooLarge(qint64 size, qint64 limit)
{
    return refused(OpenRefusal::TooLarge,
                   QStringLiteral("o arquivo tem %1 bytes, mais que os %2 aceitos").arg(size).arg(limit),
                   QStringLiteral("tamanho segundo o sistema: %1 bytes").arg(size));
}

GuardedFile folder()
{
    return refused(OpenRefusal::Folder, QStringLiteral("é uma pasta, não um arquivo"),
                   QStringLiteral("o sistema diz que é uma pasta (a directory)"));
}

#ifdef Q_OS_UNIX

// Takes the error as a value, so errno must be read right after the failed call, before another
// call can change it.
GuardedFile systemRefusal(const char *call, int error)
{
    // Both errors mean that nothing can be at the path; a link whose target is gone also gives
    // ENOENT, since stat follows links. Other errors, such as EACCES or ELOOP, count as
    // Unreadable.
    const OpenRefusal refusal =
        (error == ENOENT || error == ENOTDIR) ? OpenRefusal::Missing : OpenRefusal::Unreadable;
    return refused(refusal, systemErrorText(error),
                   QStringLiteral("o sistema respondeu com um erro (%1: %2)").arg(QLatin1String(call), systemWords(error)));
}

// What a file that is not a regular file is, as the system's mode says.
QString fileKindName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("dispositivo de caracteres");
    if (S_ISBLK(mode))
        return QStringLiteral("dispositivo de blocos");
    if (S_ISSOCK(mode))
        return QStringLiteral("soquete");
    if (S_ISLNK(mode))
        return QStringLiteral("link simbólico");
    return QStringLiteral("desconhecido");
}

// Block devices are left out, so they are refused even when streams are allowed.
bool isStream(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode);
}

// What the status says of the path; None when it may be opened as the rules say.
GuardedFile checkStatus(const struct stat &status, const GuardedOpenRules &rules)
{
    if (S_ISDIR(status.st_mode))
        return folder();
    if (S_ISREG(status.st_mode)) {
        // A limit of 0 is still a limit and lets only empty files through; a negative one turns
        // the check off.
        if (rules.sizeLimit >= 0 && status.st_size > rules.sizeLimit)
            return tooLarge(status.st_size, rules.sizeLimit);
        // A "failure" with cause None carries no value, so succeeded() is false for it too:
        // callers must test cause(), not the result itself.
        return GuardedFile::failure(OpenRefusal::None);
    }
    if (rules.streamAllowed && isStream(status.st_mode))
        return GuardedFile::failure(OpenRefusal::None);
    // The mask keeps the type bits alone, written in octal: a FIFO shows as mode 10000.
    return refused(OpenRefusal::NotRegularFile,
                   QStringLiteral("não é um arquivo comum (é um FIFO, um dispositivo ou um soquete) e não é lido"),
                   QStringLiteral("o tipo do arquivo segundo o sistema é %1 (not a regular file: mode %2)")
                       .arg(fileKindName(status.st_mode))
                       .arg(status.st_mode & S_IFMT, 0, 8));
}

// A pipe, a FIFO or a terminal, read without ever blocking in the system: the wait is a
// poll() that looks at stopWaiting every so often, and that a signal cuts short. (QFile
// retries a read that a signal interrupted, so Ctrl+C would wait for the writer.)
class StreamInput : public QIODevice
{
public:
    // Takes ownership of the descriptor, which must be open and non-blocking; the destructor
    // closes it.
    StreamInput(int descriptor, std::function<bool()> stopWaiting)
        : m_descriptor(descriptor), m_stopWaiting(std::move(stopWaiting))
    {
    }
    ~StreamInput() override { ::close(m_descriptor); }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        for (;;) {
            // Asked before each wait, so a stop request wins even when data is ready. Without a
            // callback the loop goes on until data, the end or an error comes.
            if (m_stopWaiting && m_stopWaiting())
                return stop(QStringLiteral("leitura interrompida"));
            pollfd waiting{m_descriptor, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, 200);
            // A signal gives EINTR and a timeout gives 0; both fall through to the next pass,
            // where stopWaiting is asked again.
            if (ready < 0 && errno != EINTR)
                return stop(systemErrorText(errno));
            if (ready <= 0)
                continue;
            // A FIFO opened without blocking reads as ended until its writer comes: it is
            // read only once poll() says there is something, or that the writer is gone.
            const ssize_t got = ::read(m_descriptor, data, size_t(maxSize));
            // Zero is passed on as well: it is the end of the stream, once the writer has closed
            // its side.
            if (got >= 0)
                return got;
            // Readiness can be gone by the time of the read, for instance when another reader took
            // the bytes, so these errors mean waiting again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return stop(systemErrorText(errno));
        }
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 stop(const QString &reason)
    {
        setErrorString(reason);
        return -1;
    }

    int m_descriptor;
    std::function<bool()> m_stopWaiting;
};

// Closes the descriptor on every return path unless release() has given it away; -1 means it holds
// none.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

#endif

} // namespace

#ifdef Q_OS_UNIX

GuardedFile openGuarded(const QString &path, const GuardedOpenRules &rules)
{
    if (path.isEmpty())
        return refused(OpenRefusal::Missing, QStringLiteral("nenhum arquivo foi informado"), {});
    const QByteArray nativePath = nativeFileName(path);
    struct stat status;
    if (::stat(nativePath.constData(), &status) != 0)
        return systemRefusal("stat", errno);
    if (GuardedFile checked = checkStatus(status, rules); checked.cause() != OpenRefusal::None)
        return checked;

    // O_NONBLOCK lets a FIFO open without its writer, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    Descriptor opened{::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (opened.fd < 0)
        return systemRefusal("open", errno);
    // Asks about the open descriptor, not the path, and overwrites status: the choice between
    // stream and file below rests on what was really opened.
    if (::fstat(opened.fd, &status) != 0)
        return systemRefusal("fstat", errno);
    if (GuardedFile checked = checkStatus(status, rules); checked.cause() != OpenRefusal::None)
        return checked;

    // Whatever is not a regular file here has passed checkStatus twice as an allowed stream.
    if (!S_ISREG(status.st_mode)) {
        auto stream = std::make_unique<StreamInput>(opened.release(), rules.stopWaiting);
        // Only sets the QIODevice's mode, as the descriptor is already open; readData would not be
        // reached without it.
        stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return GuardedFile::success(std::move(stream));
    }
    // A regular file never blocks: its reads may as well wait as usual.
    const int flags = ::fcntl(opened.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // If this fails, opened still owns the descriptor and closes it on return.
    if (!file->open(opened.fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return refused(OpenRefusal::Unreadable, file->errorString(), file->errorString());
    // QFile now closes the descriptor itself; without this release it would be closed on return
    // and the caller would get a dead file.
    opened.release();
    return GuardedFile::success(std::move(file));
}

#else

GuardedFile openGuarded(const QString &path, const GuardedOpenRules &rules)
{
    if (path.isEmpty())
        return refused(OpenRefusal::Missing, QStringLiteral("nenhum arquivo foi informado"), {});
    const QFileInfo info(path);
    // A pipe's name (\\.\pipe\…) or a console is no file on disk: it is read as a stream.
    const bool onDisk = info.exists();
    // With streams allowed, a path that is not found goes on to the open below, which then decides
    // whether it is Missing.
    if (!onDisk && !rules.streamAllowed)
        return refused(OpenRefusal::Missing, QStringLiteral("o arquivo ou a pasta não existe"),
                       QStringLiteral("o sistema não encontrou o arquivo"));
    if (onDisk && info.isDir())
        return folder();
    if (onDisk && !info.isFile() && !rules.streamAllowed)
        return refused(OpenRefusal::NotRegularFile, QStringLiteral("não é um arquivo comum e não é lido"),
                       QStringLiteral("o sistema diz que não é um arquivo comum (not a regular file)"));
    if (onDisk && info.isFile() && rules.sizeLimit >= 0 && info.size() > rules.sizeLimit)
        return tooLarge(info.size(), rules.sizeLimit);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // Existence is asked again after the failure, because the path may have been absent from
        // the start or have vanished since the first look.
        const OpenRefusal refusal = file->error() == QFileDevice::OpenError && !QFileInfo::exists(path)
                                        ? OpenRefusal::Missing
                                        : OpenRefusal::Unreadable;
        return refused(refusal, file->errorString(), file->errorString());
    }
    return GuardedFile::success(std::move(file));
}

#endif

} // namespace Core
