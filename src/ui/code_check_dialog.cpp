#include "ui/code_check_dialog.h"

#include "cfe/cfe_check.h"
#include "certificate/pkcs12_reader.h"
#include "certificate/public_certificate.h"
#include "code_service/code_check.h"
#include "code_service/file_key.h"
#include "core/cnpj.h"
#include "core/failure_cause.h"
#include "core/shown_text.h"
#include "ui/certificate_folder.h"
#include "ui/code_text_edit.h"
#include "ui/portuguese_file_list.h"
#include "ui/window_fonts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace Gui {

namespace {

QString certificateText(const CertificateChoice &certificate)
{
    switch (certificate.kind) {
    case CertificateChoice::Kind::File:
        return QDir::toNativeSeparators(certificate.path);
    case CertificateChoice::Kind::Token:
    case CertificateChoice::Kind::Store:
    case CertificateChoice::Kind::Cloud:
        return certificate.name;
    case CertificateChoice::Kind::None:
        break;
    }
    return QStringLiteral("(nenhum escolhido na janela)");
}

// One existing file chosen in the Portuguese file dialog (filter, then "Todos"); empty when
// none was.
QString chooseFile(QWidget *parent, const QString &objectName, const QString &title, const QString &filter,
                   const QString &folder)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(objectName);
    usePortugueseFileList(&dialog);
    dialog.setWindowTitle(title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({filter, QStringLiteral("Todos (*)")});
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

CodeCheckDialog::CodeCheckDialog(const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                                 const CertificateChoice &certificate, const QString &password, QWidget *parent)
    : QDialog(parent), m_softwareHouseCnpj(softwareHouseCnpj), m_taxpayerCnpj(taxpayerCnpj), m_certificate(certificate)
{
    setObjectName(QStringLiteral("DlgConferir"));
    setWindowTitle(QStringLiteral("Conferir um Código de Vinculação"));
    setFont(windowFont());

    auto *layout = new QVBoxLayout(this);
    auto *cnpjRow = new QHBoxLayout;
    LblCnpjs = new QLabel(this);
    LblCnpjs->setObjectName(QStringLiteral("LblCnpjs"));
    LblCnpjs->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblCnpjs->setTextFormat(Qt::PlainText);  // it names the CF-e's file
    LblCnpjs->setWordWrap(true);
    showCnpjs(QString());
    BtnAbrirCfe = new QPushButton(QStringLiteral("Abrir CF-e..."), this);
    BtnAbrirCfe->setObjectName(QStringLiteral("BtnAbrirCfe"));
    BtnAbrirCfe->setAccessibleName(QStringLiteral("Abrir um CF-e e conferir o código dele"));
    BtnAbrirCfe->setAutoDefault(false);
    cnpjRow->addWidget(LblCnpjs, 1);
    cnpjRow->addWidget(BtnAbrirCfe, 0, Qt::AlignTop);
    layout->addLayout(cnpjRow);

    auto *codeLabel = new QLabel(QStringLiteral("Código a conferir:"), this);
    auto *codeField = new CodeTextEdit(this);
    EdtCodigo = codeField;
    EdtCodigo->setObjectName(QStringLiteral("EdtCodigo"));
    EdtCodigo->setFont(outputFont());
    EdtCodigo->setTabChangesFocus(true);
    EdtCodigo->setAccessibleName(QStringLiteral("Código a conferir"));
    codeLabel->setBuddy(EdtCodigo);
    layout->addWidget(codeLabel);
    layout->addWidget(EdtCodigo);

    auto *form = new QFormLayout;
    auto *windowCertificate = new QLabel(certificateText(certificate), this);
    windowCertificate->setTextFormat(Qt::PlainText);
    windowCertificate->setObjectName(QStringLiteral("LblCertificadoJanela"));
    windowCertificate->setWordWrap(true);
    form->addRow(QStringLiteral("Certificado da janela:"), windowCertificate);

    auto *publicRow = new QHBoxLayout;
    EditCertificadoPublico = new QLineEdit(this);
    EditCertificadoPublico->setObjectName(QStringLiteral("EditCertificadoPublico"));
    EditCertificadoPublico->setPlaceholderText(QStringLiteral("opcional: .cer, .crt, .pem, .der"));
    EditCertificadoPublico->setAccessibleName(QStringLiteral("Certificado público"));
    BtnCertificadoPublico = new QPushButton(QStringLiteral("..."), this);
    BtnCertificadoPublico->setObjectName(QStringLiteral("BtnCertificadoPublico"));
    BtnCertificadoPublico->setAccessibleName(QStringLiteral("Procurar certificado público"));
    BtnCertificadoPublico->setAutoDefault(false);
    publicRow->addWidget(EditCertificadoPublico);
    publicRow->addWidget(BtnCertificadoPublico);
    form->addRow(QStringLiteral("Ou um certificado público:"), publicRow);

    EdtSenhaConferir = new QLineEdit(this);
    EdtSenhaConferir->setObjectName(QStringLiteral("EdtSenhaConferir"));
    EdtSenhaConferir->setEchoMode(QLineEdit::Password);
    EdtSenhaConferir->setText(password);
    EdtSenhaConferir->setAccessibleName(QStringLiteral("Senha do certificado"));
    form->addRow(QStringLiteral("Senha do certificado (p12 / pfx):"), EdtSenhaConferir);
    layout->addLayout(form);

    BtnConferir = new QPushButton(QStringLiteral("Conferir"), this);
    BtnConferir->setObjectName(QStringLiteral("BtnConferir"));
    BtnConferir->setDefault(true);
    layout->addWidget(BtnConferir, 0, Qt::AlignHCenter);

    MemoConferencia = new QPlainTextEdit(this);
    MemoConferencia->setObjectName(QStringLiteral("MemoConferencia"));
    MemoConferencia->setReadOnly(true);
    MemoConferencia->setAccessibleName(QStringLiteral("Resultado da conferência"));
    layout->addWidget(MemoConferencia);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(BtnConferir, &QPushButton::clicked, this, &CodeCheckDialog::BtnConferirClick);
    connect(BtnCertificadoPublico, &QPushButton::clicked, this, &CodeCheckDialog::BtnCertificadoPublicoClick);
    connect(BtnAbrirCfe, &QPushButton::clicked, this, &CodeCheckDialog::BtnAbrirCfeClick);
    // A code typed over the CF-e's is no longer the CF-e's: it is checked alone, for its CNPJs.
    connect(EdtCodigo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_fillingFromCfe && !m_cfePath.isEmpty()) {
            m_cfePath.clear();
            showCnpjs(QString());
        }
    });
    connect(EditCertificadoPublico, &QLineEdit::textChanged, this, &CodeCheckDialog::updatePasswordField);
    connect(codeField, &CodeTextEdit::pasteRefused, this, [this](qsizetype pastedLength) {
        MemoConferencia->setPlainText(CodeTextEdit::refusalText(pastedLength));
    });
    updatePasswordField();
    resize(520, 420);
    EdtCodigo->setFocus();
}

void CodeCheckDialog::updatePasswordField()
{
    // A password opens only the window's PKCS #12, and only when no public certificate is given.
    EdtSenhaConferir->setEnabled(m_certificate.kind == CertificateChoice::Kind::File
                                 && EditCertificadoPublico->text().trimmed().isEmpty());
}

void CodeCheckDialog::BtnCertificadoPublicoClick()
{
    const QString chosen = chooseFile(this, QStringLiteral("OpenDialogPublico"), QStringLiteral("Abrir Certificado Público"),
                                      QStringLiteral("Certificados (*.cer *.crt *.pem *.der)"), certificateDialogFolder());
    if (!chosen.isEmpty())
        EditCertificadoPublico->setText(QDir::toNativeSeparators(chosen));
}

void CodeCheckDialog::showCnpjs(const QString &source)
{
    LblCnpjs->setText(QStringLiteral("CNPJ Software House: %1\nCNPJ Contribuinte: %2%3")
                          .arg(Core::formatCnpj(m_softwareHouseCnpj), Core::formatCnpj(m_taxpayerCnpj),
                               source.isEmpty() ? QString()
                                                : QStringLiteral("\n(do CF-e %1)").arg(Core::shownText(source))));
}

void CodeCheckDialog::BtnAbrirCfeClick()
{
    const QString chosen = chooseFile(this, QStringLiteral("OpenDialogCfe"), QStringLiteral("Abrir CF-e"),
                                      QStringLiteral("CF-e (*.xml)"), QString());
    if (!chosen.isEmpty())
        openCfe(chosen);
}

void CodeCheckDialog::openCfe(const QString &path)
{
    const Cfe::CfeReading read = Cfe::readCfeFile(QDir::fromNativeSeparators(path));
    if (!read) {
        MemoConferencia->setPlainText(
            QStringLiteral("O CF-e %1 não foi lido: %2.%3")
                .arg(Core::shownText(QDir::toNativeSeparators(path)), read.explanation(),
                     read.details().isEmpty() ? QString()
                                              : QStringLiteral("\nDetalhes: ") + Core::shownText(read.details())));
        return;
    }
    const Cfe::CfeFields &fields = read.value();
    m_softwareHouseCnpj = fields.softwareHouseDigits;
    m_taxpayerCnpj = fields.taxpayerDigits;
    m_fillingFromCfe = true;
    EdtCodigo->setPlainText(fields.code);
    m_fillingFromCfe = false;
    m_cfePath = path;
    showCnpjs(QDir::toNativeSeparators(path));
    MemoConferencia->setPlainText(QStringLiteral("CF-e de %1 aberto: clique em Conferir.")
                                      .arg(fields.document == Cfe::CfeFields::Document::Sale
                                               ? QStringLiteral("venda")
                                               : QStringLiteral("cancelamento")));
}

bool CodeCheckDialog::certificateToCheckWith(Certificates::CertificateFacts &facts,
                                              std::unique_ptr<CodeService::FileKey> &key)
{
    // A file with several certificates or keys: the software house's is the one checked with.
    const QString softwareHouseCnpj = m_softwareHouseCnpj.trimmed();
    const QString publicPath = EditCertificadoPublico->text().trimmed();
    if (!publicPath.isEmpty()) {
        const Certificates::PublicCertificate read =
            Certificates::readPublicCertificateFile(QDir::fromNativeSeparators(publicPath), softwareHouseCnpj);
        if (!read) {
            MemoConferencia->setPlainText(QStringLiteral("O certificado público não foi lido. %1").arg(read.explanation()));
            return false;
        }
        facts = read.value();
    } else if (m_certificate.knownWithoutKey()) {
        facts = m_certificate.facts;
    } else if (m_certificate.kind == CertificateChoice::Kind::File) {
        Certificates::OpenResult opened =
            Certificates::openPkcs12(m_certificate.path, EdtSenhaConferir->text(), softwareHouseCnpj);
        if (!opened) {
            MemoConferencia->setPlainText(QStringLiteral("O certificado não foi aberto. %1").arg(opened.explanation()));
            return false;
        }
        facts = opened.value()->facts();
        key = std::make_unique<CodeService::FileKey>(std::move(opened.value()));
    } else if (m_certificate.kind == CertificateChoice::Kind::Cloud) {
        // The PSC shows its account's certificates only for a one-time code, which checking a
        // code has no field for: the certificate is the public one the user has.
        MemoConferencia->setPlainText(QStringLiteral("O certificado de %1 fica no PSC, que só o mostra com um código "
                                                     "de uso único. Para conferir, escolha aqui o certificado público "
                                                     "da software house (.cer, .crt, .pem, .der).")
                                          .arg(m_certificate.name));
        return false;
    } else {
        MemoConferencia->setPlainText(QStringLiteral("Escolha o certificado na janela, ou aqui um certificado público "
                                                     "(.cer, .crt, .pem, .der)."));
        return false;
    }
    return true;
}

// The CF-e read again, for what its XML has wrong against this certificate too.
QString CodeCheckDialog::checkedCfeText(const Certificates::CertificateFacts &facts, const CodeService::FileKey *key)
{
    Cfe::CfeReading read = Cfe::readCfeFile(QDir::fromNativeSeparators(m_cfePath), facts.cnpj);
    if (!read)
        return QStringLiteral("O CF-e %1 não foi lido: %2.")
            .arg(Core::shownText(QDir::toNativeSeparators(m_cfePath)), read.explanation());
    CodeService::CodeChecker checker(facts, key);
    const Cfe::CfeCheckResult checked = Cfe::checkCfe(std::move(read.value()), checker);
    return checked ? checked->text() : checked.explanation();
}

void CodeCheckDialog::BtnConferirClick()
{
    MemoConferencia->clear();
    if (m_cfePath.isEmpty() && (!Core::isCnpjText(m_softwareHouseCnpj) || !Core::isCnpjText(m_taxpayerCnpj))) {
        MemoConferencia->setPlainText(QStringLiteral("Preencha na janela os dois CNPJs, com seus 14 caracteres cada."));
        return;
    }
    Certificates::CertificateFacts facts;
    std::unique_ptr<CodeService::FileKey> key;  // with it, a code that does not open is set beside the right one
    if (!certificateToCheckWith(facts, key))
        return;
    QString answer;
    if (!m_cfePath.isEmpty()) {
        answer = checkedCfeText(facts, key.get());
    } else {
        const CodeService::CodeCheckResult checked = CodeService::checkCode(
            facts, EdtCodigo->toPlainText(), m_softwareHouseCnpj, m_taxpayerCnpj, nullptr, key.get());
        answer = checked ? checked->text() : checked.explanation();
    }
    if (!facts.choiceNote.isEmpty())
        answer += QStringLiteral("\n\nNota: ") + facts.choiceNote;
    MemoConferencia->setPlainText(answer);
}

} // namespace Gui
