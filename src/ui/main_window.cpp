#include "ui/main_window.h"

#include "core/binding_message.h"
#include "core/code_form.h"
#include "ui/certificate_folder.h"
#include "ui/clickable_line_edit.h"
#include "ui/code_check_dialog.h"
#include "ui/message_boxes.h"
#include "ui/signing_controller.h"
#include "ui/window_layout.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace Gui {

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), m_controller(std::make_unique<SigningController>(static_cast<SigningView &>(*this)))
{
    buildWindowLayout(*this);
    // A code on the screen is the signature of the CNPJs and certificate beside it: once any
    // of them changes it signs something else, and goes before it can be copied.
    for (QLineEdit *field : {EdtSH, EdtContr, EditArquivo})
        connect(field, &QLineEdit::textChanged, this, &TForm1::dropShownCode);
    connect(EditProcurar, &ClickableLineEdit::clicked, this, &TForm1::EditProcurarClick);
    BtnAssin->installEventFilter(this);
    connect(BtnAssin, &QPushButton::clicked, this, &TForm1::BtnAssinClick);
    connect(Memo, &QWidget::customContextMenuRequested, this, &TForm1::showMemoMenu);
}

TForm1::~TForm1() = default;

void TForm1::setApplicationDirectory(const QString &directory)
{
    m_controller->setApplicationDirectory(directory);
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_activatedOnce) {
        m_activatedOnce = true;
        EdtSH->setFocus();
        FormActivate();
    }
    return QWidget::event(event);
}

void TForm1::FormActivate()
{
    showWindowNotice(Memo1);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Enter presses "Assinar" while it has the focus, as it does any focused button here.
    if (watched == BtnAssin && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && BtnAssin->isEnabled()) {
            BtnAssin->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::EditProcurarClick()
{
    m_controller->chooseCertificate();
}

void TForm1::BtnAssinClick()
{
    m_controller->sign();
}

std::optional<QString> TForm1::chooseCertificateFile(const QString &lastChosen)
{
    OpenDialog1 = certificateFileDialog(OpenDialog1, this);
    if (!lastChosen.isEmpty())
        OpenDialog1->selectFile(lastChosen);
    else  // never the working directory, which a launcher sets at will
        OpenDialog1->setDirectory(certificateDialogFolder());

    const bool chosen = OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty();
    // A name typed and confirmed with Enter can leave the dialog's completion list open
    // over this window, where it would swallow the next click.
    for (QCompleter *completer : OpenDialog1->findChildren<QCompleter *>()) {
        if (completer->popup())
            completer->popup()->hide();
    }
    if (!chosen)
        return std::nullopt;
    return OpenDialog1->selectedFiles().first();
}

QString TForm1::softwareHouseCnpj() const
{
    return EdtSH->text();
}

QString TForm1::taxpayerCnpj() const
{
    return EdtContr->text();
}

QString TForm1::password() const
{
    return EdtSenha->text();
}

QString TForm1::certificateText() const
{
    return EditArquivo->text();
}

void TForm1::showChoice(const CertificateChoice &choice)
{
    EditArquivo->setText(choice.name);
    const PasswordFieldState field = passwordFieldFor(choice);
    if (!field.enabled)  // no password of ours reaches the key
        EdtSenha->clear();
    EdtSenha->setEnabled(field.enabled);
    EdtSenha->setPlaceholderText(field.placeholder);
    EdtSenha->setToolTip(field.toolTip);
    BtnAssin->setEnabled(choice.kind != CertificateChoice::Kind::None);
}

void TForm1::enableSigning(bool enabled)
{
    BtnAssin->setEnabled(enabled);
}

void TForm1::showCode(const QString &code)
{
    Memo->setPlainText(code);
    showPlainMessage(this, QStringLiteral("Operação Concluida."));
    // The code selected, and the area focused, so that Ctrl+C copies it.
    Memo->selectAll();
    Memo->setFocus(Qt::OtherFocusReason);
    Memo->repaint();
}

void TForm1::showOutput(const QString &text)
{
    Memo->setPlainText(text);
}

void TForm1::clearOutput()
{
    Memo->clear();
}

void TForm1::showMessage(const QString &text)
{
    showPlainMessage(this, text);
    Memo->repaint();
}

void TForm1::showErrorReport(const QString &text)
{
    Gui::showErrorReport(this, text);
}

bool TForm1::askYesNo(const QString &question)
{
    return Gui::askYesNo(this, question);
}

bool TForm1::isShown() const
{
    return isVisible();
}

QWidget *TForm1::ownerWindow()
{
    return this;
}

QString TForm1::shownCode() const
{
    const QString text = Memo->toPlainText().trimmed();
    return Core::isWellFormedBindingCode(text) ? text : QString();
}

void TForm1::dropShownCode()
{
    // The tool's messages stay: they still say why no code was made.
    if (!shownCode().isEmpty())
        Memo->clear();
}

QMenu *TForm1::createMemoMenu(const QPoint &position)
{
    QMenu *menu = Memo->createStandardContextMenu(position);
    menu->setObjectName(QStringLiteral("MemoMenu"));
    menu->addSeparator();
    QAction *code = menu->addAction(QStringLiteral("Copiar código"), this, &TForm1::copyCode);
    code->setEnabled(!shownCode().isEmpty());
    QAction *cnpjs = menu->addAction(QStringLiteral("Copiar CNPJs (28 dígitos)"), this, &TForm1::copyCnpjs);
    cnpjs->setEnabled(!Core::bindingMessage(EdtSH->text(), EdtContr->text()).isEmpty());
    menu->addAction(QStringLiteral("Conferir um código…"), this, &TForm1::checkACode);
    return menu;
}

void TForm1::showMemoMenu(const QPoint &position)
{
    const std::unique_ptr<QMenu> menu(createMemoMenu(position));
    menu->exec(Memo->viewport()->mapToGlobal(position));
}

void TForm1::copyCode()
{
    const QString code = shownCode();
    if (!code.isEmpty())
        QGuiApplication::clipboard()->setText(code);
}

void TForm1::copyCnpjs()
{
    const QByteArray message = Core::bindingMessage(EdtSH->text(), EdtContr->text());
    if (!message.isEmpty())
        QGuiApplication::clipboard()->setText(QString::fromLatin1(message));
}

void TForm1::checkACode()
{
    CodeCheckDialog dialog(EdtSH->text(), EdtContr->text(), m_controller->chosenCertificate(), EdtSenha->text(), this);
    dialog.exec();
}

} // namespace Gui
