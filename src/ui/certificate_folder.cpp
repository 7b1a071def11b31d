#include "ui/certificate_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Gui {

namespace {

const QString folderKey = QStringLiteral("certificateDialog/folder");

} // namespace

QString certificateDialogFolder()
{
    const QString remembered = QSettings().value(folderKey).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberCertificateFolder(const QString &chosenFile)
{
    QSettings().setValue(folderKey, QFileInfo(chosenFile).absolutePath());
}

} // namespace Gui
