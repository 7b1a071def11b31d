#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

namespace Gui {

// The file list of Qt's own file dialog as the program's language says it. Qt's Portuguese
// texts have no word for a folder's type, which stays "Folder", and its list writes dates
// in the system's format whatever the program's language: here a folder is a "Pasta" and a
// date is written as the default QLocale (pt_BR, see ProgramSetup::usePortuguese) writes it.
class PortugueseFileList : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    enum Column { Name = 0, Size = 1, Type = 2, DateModified = 3 };

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// Gives the dialog's list a PortugueseFileList; a native dialog has the system's own words.
void usePortugueseFileList(QFileDialog *dialog);

} // namespace Gui
