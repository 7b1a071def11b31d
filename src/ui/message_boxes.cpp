#include "ui/message_boxes.h"

#include "ui/program_title.h"

#include <QMessageBox>

namespace Gui {

namespace {

void showModalBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, programTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(icon == QMessageBox::Critical ? QStringLiteral("ErrorReport") : QStringLiteral("PlainMessage"));
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void showPlainMessage(QWidget *parent, const QString &text)
{
    showModalBox(parent, QMessageBox::NoIcon, text);
}

void showErrorReport(QWidget *parent, const QString &errorText)
{
    showModalBox(parent, QMessageBox::Critical, errorReportText(errorText));
}

QString errorReportText(const QString &errorText)
{
    if (!errorText.isEmpty() && errorText.back() > u'.')
        return errorText + QLatin1Char('.');
    return errorText;
}

} // namespace Gui
