#include "ui/program_title.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Gui {

QString programTitleFor(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName().section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString programTitle()
{
    return programTitleFor(QCoreApplication::applicationFilePath());
}

} // namespace Gui
