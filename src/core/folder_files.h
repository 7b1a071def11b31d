#pragma once

#include <QString>
#include <QStringList>

namespace Core {

// The names of the entries of folder whose names end in suffix (in any case), folders left
// out, in the order of their names: regular files, and also what a caller must refuse with a
// reason (a FIFO, a device, a link that leads nowhere or round in a loop). On Linux the
// folder is read as the system names its files, each name made by fileNameFromNative: a name
// that is not UTF-8 is listed too, and opens through openGuarded. Empty when the folder
// cannot be read.
QStringList filesInFolder(const QString &folder, const QString &suffix);

// True when path is a folder, or a link to one (path as openGuarded takes it).
bool isFolder(const QString &path);

} // namespace Core
