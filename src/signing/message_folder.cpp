#include "signing/message_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Signing {

QString messageFolder(const QString &programDir)
{
    const QFileInfo program(programDir);
    return messageFolder(programDir, program.isDir() && program.isWritable());
}

QString messageFolder(const QString &programDir, bool programDirWritable)
{
    if (programDirWritable)
        return programDir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

} // namespace Signing
