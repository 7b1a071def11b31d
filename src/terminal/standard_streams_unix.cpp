#include "terminal/standard_streams.h"

#include <QFile>
#include <QIODevice>

#include <sys/stat.h>
#include <unistd.h>

namespace Terminal {

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool isStandardInput(const QString &path)
{
    struct stat file {};
    struct stat standardInput {};
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 && ::fstat(STDIN_FILENO, &standardInput) == 0
           && file.st_dev == standardInput.st_dev && file.st_ino == standardInput.st_ino;
}

Core::Result<std::unique_ptr<QIODevice>> openStandardInput()
{
    // As a list on a pipe or a terminal is read.
    return openInput(QStringLiteral("/dev/stdin"));
}

} // namespace Terminal
