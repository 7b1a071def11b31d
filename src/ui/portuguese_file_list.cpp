#include "ui/portuguese_file_list.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace Gui {

QVariant PortugueseFileList::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
    case Type:
        if (!files->isDir(source))
            break;
        // A drive (Windows) or the root folder is named as the Portuguese texts name a drive.
        return QDir(files->filePath(source)).isRoot() ? QStringLiteral("Unidade") : QStringLiteral("Pasta");
    case DateModified: {
        const QDateTime modified = files->lastModified(source);
        return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
    }
    default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
}

void usePortugueseFileList(QFileDialog *dialog)
{
    if (!dialog->proxyModel())
        dialog->setProxyModel(new PortugueseFileList(dialog));
}

} // namespace Gui
