#include "ui/main_window.h"

#include "certificate/certificate_file_kind.h"
#include "certificate/pkcs12_reader.h"
#include "code_service/certificate_review.h"
#include "code_service/code_maker.h"
#include "code_service/tool_procedure_key.h"
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "core/code_form.h"
#include "tool_procedure/binding_code.h"
#include "tool_procedure/message_folder.h"
#include "ui/certificate_folder.h"
#include "ui/code_check_dialog.h"
#include "ui/clickable_line_edit.h"
#include "ui/cnpj_validator.h"
#include "ui/message_boxes.h"
#include "ui/output_text.h"
#include "ui/portuguese_file_list.h"
#include "ui/token_choice.h"
#include "ui/window_fonts.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QGuiApplication>
#include <QMenu>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

// Outside any namespace, as the resource system requires.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace Gui {

namespace {

const QStringList noticeLines = {
    QStringLiteral("Utilitário para geração do \"Código de Vinculação\" utilizado na ativação do equipamento S@T."),
    QStringLiteral(" "),
    QStringLiteral("Verifique a linha completa produtos para Automação Comercial da ZORVEL no site: "),
    QStringLiteral("www.zorvel.com.br"),
};

QStringList certificateFilters()
{
    return {
        QStringLiteral("Arquivos p12 (*.p12)"),
        QStringLiteral("pfx (*.pfx)"),
#ifdef Q_OS_WIN
        QStringLiteral("Todos (*.*)"),
#else
        // "*.*" hides names without a dot here; "all files" is "*".
        QStringLiteral("Todos (*)"),
#endif
    };
}

// The logo fitted into box, keeping its proportions, drawn from the copy made at the
// box's size or at twice it, whichever suits the screen's pixel density.
QPixmap logoPixmap(const QSize &box, qreal devicePixelRatio)
{
    QPixmap logo(devicePixelRatio > 1.0 ? QStringLiteral(":/logo-248.png") : QStringLiteral(":/logo-124.png"));
    const QSize target = box * devicePixelRatio;
    if (logo.width() > target.width() || logo.height() > target.height())
        logo = logo.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(qMax(qreal(logo.width()) / box.width(), qreal(logo.height()) / box.height()));
    return logo;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent), m_applicationDirectory(ToolProcedure::applicationDirectory())
{
    initResources();
    buildWindow();
}

TForm1::~TForm1() = default;

QLineEdit *TForm1::addLabelledField(const char *name, const QString &label, const QRect &place, bool labelAbove)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(place);

    auto *caption = new QLabel(label, this);
    caption->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    caption->setBuddy(field);
    const QFontMetrics metrics(caption->font());
    const QSize size(metrics.horizontalAdvance(label), metrics.height());
    if (labelAbove) // starts at the field's left edge, ends 3 pixels above it
        caption->setGeometry(QRect(QPoint(place.left(), place.top() - 3 - size.height()), size));
    else // ends 3 pixels before the field, centred on its height
        caption->setGeometry(QRect(QPoint(place.left() - 3 - size.width(),
                                          place.top() + (place.height() - size.height()) / 2),
                                   size));
    return field;
}

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Gerador de Código de Vinculação (Versão 1.00)"));
    setFont(windowFont());
    resize(509, 343);

    EdtSH = addLabelledField("EdtSH", QStringLiteral("CNPJ Software House:"), {123, 10, 121, 21}, false);
    EdtContr = addLabelledField("EdtContr", QStringLiteral("CNPJ Contribuinte:"), {123, 37, 121, 21}, false);
    for (QLineEdit *cnpj : {EdtSH, EdtContr})
        cnpj->setValidator(new CnpjValidator(cnpj));

    EditArquivo =
        addLabelledField("EditArquivo", QStringLiteral("Certificado Digital (p12 / pfx): "), {13, 78, 333, 21}, true);
    EditArquivo->setReadOnly(true);

    // A code on the screen is the signature of the CNPJs and certificate beside it: once any
    // of them changes it signs something else, and goes before it can be copied.
    for (QLineEdit *field : {EdtSH, EdtContr, EditArquivo})
        connect(field, &QLineEdit::textChanged, this, &TForm1::dropShownCode);

    EditProcurar = new ClickableLineEdit(QStringLiteral("..."), this);
    EditProcurar->setObjectName(QStringLiteral("EditProcurar"));
    EditProcurar->setGeometry(348, 78, 26, 21);
    EditProcurar->setReadOnly(true);
    EditProcurar->setAlignment(Qt::AlignCenter);
    EditProcurar->setAccessibleName(QStringLiteral("Procurar certificado"));
    connect(EditProcurar, &ClickableLineEdit::clicked, this, &TForm1::EditProcurarClick);

    EdtSenha = addLabelledField("EdtSenha", QStringLiteral("Senha do Certificado:"), {380, 78, 121, 21}, true);
    EdtSenha->setEchoMode(QLineEdit::Password);

    BtnAssin = new QPushButton(QStringLiteral("Assinar"), this);
    BtnAssin->setObjectName(QStringLiteral("BtnAssin"));
    BtnAssin->setGeometry(218, 105, 75, 25);
    BtnAssin->setEnabled(false);
    BtnAssin->setAutoDefault(false);
    BtnAssin->setDefault(false);
    BtnAssin->installEventFilter(this);
    connect(BtnAssin, &QPushButton::clicked, this, &TForm1::BtnAssinClick);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setGeometry(11, 136, 490, 132);
    Memo->setReadOnly(true);
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setFont(outputFont());
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab, still selectable for copying
    Memo->setAccessibleName(QStringLiteral("Código de Vinculação gerado"));
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this, &TForm1::showMemoMenu);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Aviso"));
    Memo1->setGeometry(8, 276, 493, 59);
    Memo1->setAcceptRichText(false);
    Memo1->setTabChangesFocus(true);
    Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption centred = Memo1->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    Memo1->document()->setDefaultTextOption(centred);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(375, 6, 124, 50);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1->setPixmap(logoPixmap(Image1->size(), devicePixelRatioF()));

    setTabOrder(EdtSH, EdtContr);
    setTabOrder(EdtContr, EditArquivo);
    setTabOrder(EditArquivo, EditProcurar);
    setTabOrder(EditProcurar, EdtSenha);
    setTabOrder(EdtSenha, BtnAssin);
    setTabOrder(BtnAssin, Memo1);
    EdtSH->setFocus();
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
    Memo1->setPlainText(noticeLines.first());
    for (qsizetype i = 1; i < noticeLines.size(); ++i)
        Memo1->append(noticeLines.at(i));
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
    BtnAssin->setEnabled(false);
    Memo->clear();
    // Raw lengths; the taxpayer's field is looked at first.
    if (EdtContr->text().size() != CnpjValidator::cnpjLength || EdtSH->text().size() != CnpjValidator::cnpjLength) {
        showPlainMessage(this, QStringLiteral("Erro: CNPJ"));
        return;
    }
    EditArquivo->clear();
    if (chooseTokenCertificate())
        return;

    if (!OpenDialog1) {  // built on first use: it costs the start-up more than the rest of the window
        OpenDialog1 = new QFileDialog(this);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        usePortugueseFileList(OpenDialog1);
    }
    OpenDialog1->setWindowTitle(QStringLiteral("Abrir Arquivo"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);  // a typed name is taken as it is
    OpenDialog1->setNameFilters(certificateFilters());
    OpenDialog1->selectNameFilter(certificateFilters().first());
    if (!m_lastChosenCertificate.isEmpty())
        OpenDialog1->selectFile(m_lastChosenCertificate);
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
        return;
    m_lastChosenCertificate = OpenDialog1->selectedFiles().first();
    rememberCertificateFolder(m_lastChosenCertificate);
    EditArquivo->setText(QDir::toNativeSeparators(m_lastChosenCertificate));
    BtnAssin->setEnabled(true);
}

void TForm1::restorePasswordField()
{
    if (EdtSenha->isEnabled())
        return;
    EdtSenha->setEnabled(true);
    EdtSenha->setPlaceholderText(QString());
    EdtSenha->setToolTip(QString());
}

void TForm1::BtnAssinClick()
{
    Memo->clear();
    // The fields may have been edited since the certificate was chosen.
    if (!Core::isCnpjText(EdtContr->text()) || !Core::isCnpjText(EdtSH->text())) {
        showPlainMessage(this, QStringLiteral("Erro: CNPJ"));
        return;
    }
    const QByteArray message = Core::bindingMessage(EdtSH->text(), EdtContr->text());

    try {
        if (m_tokenChoice && m_tokenChoice->chosen()) {
            signWithToken(message);
            return;
        }
#ifdef Q_OS_WIN
        if (m_tokenChoice && m_tokenChoice->chosenInStore()) {
            signWithStoreKey(message);
            return;
        }
#endif
        const QString workingFolder = ToolProcedure::messageFolder(m_applicationDirectory);
        const QString certificatePath = QDir(workingFolder).absoluteFilePath(EditArquivo->text().trimmed());
        if (!holdsAKey(certificatePath))
            return;
        const Certificates::OpenResult opened =
            Certificates::openPkcs12(certificatePath, EdtSenha->text(), EdtSH->text().trimmed());
        if (opened && !confirmCertificate(opened.value()->facts()))
            return;

        // The tool signs even a certificate the process could not read, and says in its own
        // words what is wrong with it; a code it makes then is never shown.
        const CodeService::ToolProcedureKey key(
            EditArquivo->text(), EdtSenha->text(), m_applicationDirectory, workingFolder,
            opened ? std::make_optional(opened.value()->facts()) : std::nullopt);
        const CodeService::BindingCode code = CodeService::CodeMaker(key).verifiedCode(EdtSH->text(), EdtContr->text());
        if (code)
            showCode(code.value());
        else
            showToolFailure(code, key.lastCause(), opened.cause());
    } catch (const std::exception &error) {
        // The libraries report their own failures in their results; this is anything else
        // (no memory, say): say so in Portuguese, keep the original text.
        showErrorReport(this, QStringLiteral("Erro inesperado ao gerar o Código de Vinculação: %1")
                                  .arg(QString::fromLocal8Bit(error.what())));
    }
}

bool TForm1::holdsAKey(const QString &certificatePath)
{
    // What the file is, told before the tool runs: a file no password opens says so here,
    // in the user's words, not in the tool's. A file that cannot be read is left to the
    // tool, which names the system's reason; one too large never reaches it.
    using Certificates::CertificateFileKind;
    const CertificateFileKind kind = Certificates::lookAtCertificateFile(certificatePath).kind;
    if (kind != CertificateFileKind::Empty && kind != CertificateFileKind::CertificatesOnly
        && kind != CertificateFileKind::Unknown)
        return true;
    showPlainMessage(this, QStringLiteral("O Código de Vinculação não foi gerado. ")
                               + Certificates::kindDescription(kind));
    return false;
}

bool TForm1::confirmCertificate(const Certificates::CertificateFacts &facts)
{
    const CodeService::CertificateReview review =
        CodeService::reviewForOneCode(facts, EdtSH->text(), EdtContr->text());
    // Which of the file's keys signs is said, even when nothing else is.
    QStringList texts = review.texts();
    if (!facts.choiceNote.isEmpty())
        texts.prepend(facts.choiceNote);
    if (review.findings.isEmpty()) {
        if (!facts.choiceNote.isEmpty())
            showPlainMessage(this, facts.choiceNote);
        return true;
    }

    // A block is said alone: no question is asked when the answer cannot change anything.
    if (review.blocked()) {
        showPlainMessage(this, QStringLiteral("O Código de Vinculação não foi gerado.\n\n") + texts.join(u'\n'));
        return false;
    }
    return askYesNo(this, QStringLiteral("Atenção:\n\n") + texts.join(QStringLiteral("\n\n"))
                              + QStringLiteral("\n\nDeseja gerar o Código de Vinculação assim mesmo?"));
}

void TForm1::showToolFailure(const CodeService::BindingCode &code, Core::FailureCause toolCause,
                             Core::FailureCause openCause)
{
    switch (code.cause()) {
    case CodeService::SigningFailure::ProgramFailure:
        showErrorReport(this, code.explanation());
        return;
    case CodeService::SigningFailure::CodeNotVerifiable:
        // No code reaches the user unless it is the certificate's signature of the pair on the screen.
        showPlainMessage(this, QStringLiteral("O código gerado não pôde ser conferido com o certificado e foi "
                                              "descartado. ")
                                   + Core::causeDescription(openCause));
        return;
    case CodeService::SigningFailure::CodeDoesNotMatchCertificate:
        showPlainMessage(this, code.explanation());
        return;
    default:
        break;
    }
    Memo->setPlainText(boundedForOutput(code.details()));
    QString text = QStringLiteral("O Código de Vinculação não foi gerado. ") + code.explanation();
    if (!code.details().isEmpty())  // a full key folder is the system's word, not the tool's
        text += toolCause == Core::FailureCause::KeyFolderFull
                    ? QStringLiteral("\n\nAs mensagens do sistema estão na área de resultado.")
                    : QStringLiteral("\n\nAs mensagens do OpenSSL estão na área de resultado.");
    showPlainMessage(this, text);
    Memo->repaint();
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
    WindowCertificate certificate;
    if (m_tokenChoice && m_tokenChoice->chosen()) {
        certificate.kind = WindowCertificate::Kind::Token;
        certificate.facts = m_tokenChoice->chosen()->facts;
        certificate.name = EditArquivo->text();
#ifdef Q_OS_WIN
    } else if (m_tokenChoice && m_tokenChoice->chosenInStore()) {
        certificate.kind = WindowCertificate::Kind::Token;  // known without its key, as a token's
        certificate.facts = m_tokenChoice->chosenInStore()->facts;
        certificate.name = EditArquivo->text();
#endif
    } else if (!EditArquivo->text().trimmed().isEmpty()) {
        certificate.kind = WindowCertificate::Kind::Pkcs12File;
        // As signing reads it; a chosen file's name is absolute, so no folder is made for it.
        const QString chosen = QDir::fromNativeSeparators(EditArquivo->text().trimmed());
        certificate.path = QDir::isAbsolutePath(chosen)
                               ? chosen
                               : QDir(ToolProcedure::messageFolder(m_applicationDirectory)).absoluteFilePath(chosen);
        certificate.password = EdtSenha->text();
    }
    CodeCheckDialog dialog(EdtSH->text(), EdtContr->text(), certificate, this);
    dialog.exec();
}

} // namespace Gui
