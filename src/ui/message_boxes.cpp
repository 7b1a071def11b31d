#include "ui/message_boxes.h"

#include "ui/program_title.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace Gui {

namespace {

void showModalBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, programTitle(), text, QMessageBox::Ok, parent);
    // What is said may quote a file's name or what a file or a PSC held: never read as HTML.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(icon == QMessageBox::Critical ? QStringLiteral("ErrorReport") : QStringLiteral("PlainMessage"));
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

bool askYesNo(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::Question, programTitle(), question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("Question"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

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
