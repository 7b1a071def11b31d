#include "cli/standard_output.h"

#include "core/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Cli {

void holdClosedStandardDescriptors()
{
#ifdef Q_OS_UNIX
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != descriptor) {
            dup2(held, descriptor);
            ::close(held);
        }
    }
#endif
}

bool writeStandardOutput(const QByteArray &bytes, QString &error)
{
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (written != size_t(bytes.size()) || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error = Core::writeErrorText(errno != 0 ? errno : EIO);
        return false;
    }
#ifdef Q_OS_UNIX
    // A file's bytes may still be turned away by its disk once they are out of the program.
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && fsync(STDOUT_FILENO) != 0
        && errno != EINVAL && errno != EROFS) {
        error = Core::writeErrorText(errno);
        return false;
    }
#endif
    return true;
}

} // namespace Cli
