#include "core/folder_files.h"

#include "core/shown_text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace Core {

#ifdef Q_OS_UNIX

namespace {

// Closes the folder however the listing ends.
struct OpenFolder
{
    DIR *handle;
    ~OpenFolder()
    {
        if (handle)
            ::closedir(handle);
    }
};

} // namespace

QStringList filesInFolder(const QString &folder, const QString &suffix)
{
    // Qt lists names through its own decoding, which turns bytes that are not UTF-8 into
    // U+FFFD and so drops files it can then no longer find: the folder is read here instead.
    const QByteArray nativeFolder = nativeFileName(folder);
    const OpenFolder opened{::opendir(nativeFolder.constData())};
    if (!opened.handle)
        return {};
    QStringList names;
    while (const dirent *entry = ::readdir(opened.handle)) {
        const QByteArray native(entry->d_name);
        const QString name = fileNameFromNative(native);
        if (!name.endsWith(suffix, Qt::CaseInsensitive) || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // What the name leads to, links followed: a folder is left out, and what cannot be
        // looked at (a broken link, a loop) is kept, to be a row that says why.
        struct stat status;
        const QByteArray entryPath = nativeFolder + '/' + native;
        if (::stat(entryPath.constData(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        names << name;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isFolder(const QString &path)
{
    struct stat status;
    return ::stat(nativeFileName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

#else

QStringList filesInFolder(const QString &folder, const QString &suffix)
{
    return QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

#endif

} // namespace Core
