/*
 * Answers what the standard streams are and whether two paths reach one file. Both path checks
 * compare device and inode numbers, and standard input is opened by its /dev/stdin path.
 */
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
    // stat() follows symbolic links, so a link to the redirected file matches too.
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 && ::fstat(STDIN_FILENO, &standardInput) == 0
           && file.st_dev == standardInput.st_dev && file.st_ino == standardInput.st_ino;
}

bool isSameFile(const QString &first, const QString &second)
{
    struct stat one {};
    struct stat other {};
    // A path that cannot be looked at equals nothing, not even itself.
    return ::stat(QFile::encodeName(first).constData(), &one) == 0
           && ::stat(QFile::encodeName(second).constData(), &other) == 0 && one.st_dev == other.st_dev
           && one.st_ino == other.st_ino;
}

Core::Result<std::unique_ptr<QIODevice>> openStandardInput()
{
    // As a list on a pipe or a terminal is read.
    return openInput(QStringLiteral("/dev/stdin"));
}

} // namespace Terminal
