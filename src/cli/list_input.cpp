#include "cli/list_input.h"

#include "cli/interruption.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {

#ifdef Q_OS_UNIX
// A pipe, a FIFO or a terminal, read without ever blocking in the system: the wait is a
// poll() that looks at the interruption flag every so often, and that a signal cuts short.
// (QFile retries a read that a signal interrupted, so Ctrl+C would wait for the writer.)
class StreamInput : public QIODevice
{
public:
    explicit StreamInput(int descriptor) : m_descriptor(descriptor) {}
    ~StreamInput() override { ::close(m_descriptor); }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        for (;;) {
            if (interrupted())
                return stop(QStringLiteral("leitura interrompida"));
            pollfd waiting{m_descriptor, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, 200);
            if (ready < 0 && errno != EINTR)
                return stop(QString::fromLocal8Bit(std::strerror(errno)));
            if (ready <= 0)
                continue;
            // A FIFO opened without blocking reads as ended until its writer comes: it is
            // read only once poll() says there is something, or that the writer is gone.
            const ssize_t got = ::read(m_descriptor, data, size_t(maxSize));
            if (got >= 0)
                return got;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return stop(QString::fromLocal8Bit(std::strerror(errno)));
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
};
#endif

} // namespace

Core::Result<std::unique_ptr<QIODevice>> openListInput(const QString &path)
{
    using Opened = Core::Result<std::unique_ptr<QIODevice>>;
#ifdef Q_OS_UNIX
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile() && !QFileInfo(path).isDir()) {
        // Opening a FIFO for reading would wait for its writer: O_NONBLOCK opens it at once.
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return Opened::failure(Core::FailureCause::InputNotRead, QString::fromLocal8Bit(std::strerror(errno)));
        auto stream = std::make_unique<StreamInput>(descriptor);
        stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return Opened::success(std::move(stream));
    }
#endif
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return Opened::failure(Core::FailureCause::InputNotRead, file->errorString());
    return Opened::success(std::move(file));
}

} // namespace Cli
