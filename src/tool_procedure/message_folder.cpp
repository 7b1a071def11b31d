#include "tool_procedure/message_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace ToolProcedure {

namespace {

// Whether a file can be made in folder and removed again, as writing out.txt beside the
// program asks. The folder is tried, not asked: on Windows, Qt's permission checks leave out
// the folder's access list, which is what keeps users out of an installed program's folder,
// and a read-only file system or an immutable folder refuses writes whatever the bits say.
bool takesNewFiles(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("gravacao-XXXXXX.tmp")));
    probe.setAutoRemove(false);
    if (!probe.open())
        return false;
    return probe.remove();  // a file left behind would tell of a folder half ours
}

} // namespace

QString messageFolder(const QString &programDir)
{
    return messageFolder(programDir, takesNewFiles(programDir));
}

QString messageFolder(const QString &programDir, bool programDirWritable)
{
    if (programDirWritable)
        return programDir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

} // namespace ToolProcedure
