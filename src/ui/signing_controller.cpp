#include "ui/signing_controller.h"

#include "certificate/certificate_file_kind.h"
#include "certificate/pkcs12_reader.h"
#include "code_service/certificate_review.h"
#include "code_service/code_maker.h"
#include "code_service/token_key.h"
#include "code_service/tool_procedure_key.h"
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "tool_procedure/message_folder.h"
#include "token/pin_policy.h"
#include "token/token_module.h"
#include "ui/certificate_folder.h"
#include "ui/cnpj_validator.h"
#include "ui/module_wait.h"
#include "ui/output_text.h"
#include "ui/signing_view.h"
#include "ui/store_signing.h"
#include "ui/token_choice.h"
#include "ui/window_front_end.h"

#include <QDir>

namespace Gui {

namespace {

const QString notGenerated = QStringLiteral("O Código de Vinculação não foi gerado. ");
const QString moduleSilent = QStringLiteral("O módulo PKCS #11 (token ou cartão) não respondeu, e a espera foi "
                                            "cancelada: ");

} // namespace

SigningController::SigningController(SigningView &view)
    : m_view(view), m_frontEnd(view), m_applicationDirectory(ToolProcedure::applicationDirectory())
{
}

SigningController::~SigningController() = default;

void SigningController::chooseCertificate()
{
    m_view.enableSigning(false);
    m_view.clearOutput();
    // Raw lengths; the taxpayer's field is looked at first.
    if (m_view.taxpayerCnpj().size() != CnpjValidator::cnpjLength
        || m_view.softwareHouseCnpj().size() != CnpjValidator::cnpjLength) {
        m_view.showMessage(QStringLiteral("Erro: CNPJ"));
        return;
    }
    if (!m_tokenChoice)
        m_tokenChoice = std::make_unique<TokenChoice>(m_view.ownerWindow());
    m_view.showChoice({});
    switch (m_tokenChoice->offer(m_view.ownerWindow())) {
    case TokenChoice::Answer::Chosen:
        m_view.showChoice(m_tokenChoice->chosen());
        if (m_tokenChoice->chosen().kind == CertificateChoice::Kind::Store)
            m_view.showOutput(storePinNote());
        return;
    case TokenChoice::Answer::Cancelled:
        return;
    case TokenChoice::Answer::ModuleDidNotAnswer:
        // A file can still be chosen, unless the wait ended with the window.
        m_view.showOutput(moduleSilent + QStringLiteral("os certificados em token ou cartão não foram listados."));
        if (!m_view.isShown())
            return;
        break;
    case TokenChoice::Answer::NoTokenCertificate:
    case TokenChoice::Answer::FileWanted:
        break;
    }

    const std::optional<QString> file = m_view.chooseCertificateFile(m_lastChosenFile);
    if (!file)
        return;
    m_lastChosenFile = *file;
    rememberCertificateFolder(m_lastChosenFile);
    m_view.showChoice(CertificateChoice::file(QDir::toNativeSeparators(m_lastChosenFile), {}));
}

CertificateChoice SigningController::chosenCertificate() const
{
    if (m_tokenChoice && m_tokenChoice->chosen().knownWithoutKey())
        return m_tokenChoice->chosen();
    return CertificateChoice::file(m_view.certificateText(), ToolProcedure::messageFolder(m_applicationDirectory));
}

void SigningController::sign()
{
    m_view.clearOutput();
    // The fields may have been edited since the certificate was chosen.
    if (!Core::isCnpjText(m_view.taxpayerCnpj()) || !Core::isCnpjText(m_view.softwareHouseCnpj())) {
        m_view.showMessage(QStringLiteral("Erro: CNPJ"));
        return;
    }
    const QByteArray message = Core::bindingMessage(m_view.softwareHouseCnpj(), m_view.taxpayerCnpj());
    try {
        const CertificateChoice choice = chosenCertificate();
        switch (choice.kind) {
        case CertificateChoice::Kind::Token:
            return signWithToken(choice, message);
        case CertificateChoice::Kind::Store:
            return signInStore(choice, message);
        case CertificateChoice::Kind::File:
        case CertificateChoice::Kind::None:
            return signWithTool(choice);
        }
    } catch (const std::exception &error) {
        // The libraries report their own failures in their results; this is anything else
        // (no memory, say): say so in Portuguese, keep the original text.
        m_view.showErrorReport(QStringLiteral("Erro inesperado ao gerar o Código de Vinculação: %1")
                                   .arg(QString::fromLocal8Bit(error.what())));
    }
}

void SigningController::signWithTool(const CertificateChoice &file)
{
    const QString workingFolder = ToolProcedure::messageFolder(m_applicationDirectory);
    if (!holdsAKey(file.path))
        return;
    const QString password = m_view.password();
    const Certificates::OpenResult opened =
        Certificates::openPkcs12(file.path, password, m_view.softwareHouseCnpj().trimmed());
    if (opened && !confirmCertificate(opened.value()->facts()))
        return;

    // The tool signs even a certificate the process could not read, and says in its own
    // words what is wrong with it; a code it makes then is never shown.
    const CodeService::ToolProcedureKey key(file.name, password, m_applicationDirectory, workingFolder,
                                            opened ? std::make_optional(opened.value()->facts()) : std::nullopt);
    const CodeService::BindingCode code =
        CodeService::CodeMaker(key).verifiedCode(m_view.softwareHouseCnpj(), m_view.taxpayerCnpj());
    if (code)
        m_view.showCode(code.value());
    else
        showToolFailure(code, key.lastCause(), opened.cause());
}

bool SigningController::holdsAKey(const QString &certificatePath)
{
    // What the file is, told before the tool runs: a file no password opens says so here,
    // in the user's words, not in the tool's. A file that cannot be read is left to the
    // tool, which names the system's reason; one too large never reaches it.
    using Certificates::CertificateFileKind;
    const CertificateFileKind kind = Certificates::lookAtCertificateFile(certificatePath).kind;
    if (kind != CertificateFileKind::Empty && kind != CertificateFileKind::CertificatesOnly
        && kind != CertificateFileKind::Unknown)
        return true;
    m_view.showMessage(notGenerated + Certificates::kindDescription(kind));
    return false;
}

bool SigningController::confirmCertificate(const Certificates::CertificateFacts &facts)
{
    return m_frontEnd.confirmCertificate(
        CodeService::reviewForOneCode(facts, m_view.softwareHouseCnpj(), m_view.taxpayerCnpj()), facts.choiceNote);
}

bool SigningController::writeMessage(const QByteArray &message)
{
    const Core::Result<QString> written =
        ToolProcedure::writeMessageFile(ToolProcedure::messageFolder(m_applicationDirectory), message);
    if (!written)
        m_view.showErrorReport(written.explanation());
    return bool(written);
}

void SigningController::signWithToken(const CertificateChoice &choice, const QByteArray &message)
{
    const Tokens::TokenCertificate &chosen = choice.token;
    if (!confirmCertificate(chosen.facts))
        return;
    QWidget *window = m_view.ownerWindow();
    Tokens::TokenModule &module = *m_tokenChoice->module();
    // The user gave up waiting: the module is left behind, and the key, if any, goes after
    // it without waiting for its logout.
    const auto leaveModuleBehind = [this] {
        m_tokenChoice->leaveModuleBehind();
        m_view.showOutput(moduleSilent + QStringLiteral("o Código de Vinculação não foi gerado."));
    };

    // What the token says of its PIN now, before the PIN is tried: a locked one is not.
    const std::optional<Tokens::TokenStatus> statusAnswer = waitForModule(window, module.status(chosen));
    if (!statusAnswer)
        return leaveModuleBehind();
    const Tokens::TokenStatus &status = *statusAnswer;
    if (!status)
        return showNoCode(status.explanation(), status.details());
    const Tokens::PinTryDecision decision = Tokens::decidePinTry(status);
    if (decision.refusal != Tokens::TokenFailure::None)
        return showNoCode(Tokens::failureDescription(decision.refusal, status.value(), module.modulePath()), {});
    if (!status->pinPad && m_view.password().isEmpty())
        return showNoCode(
            Tokens::failureDescription(Tokens::TokenFailure::PinMissing, status.value(), module.modulePath()), {});
    if (!decision.warning.isEmpty()
        && !m_view.askYesNo(QStringLiteral("Atenção:\n\n") + decision.warning
                            + QStringLiteral("\n\nDeseja tentar o PIN assim mesmo?")))
        return;
    if (!writeMessage(message))
        return;

    if (status->pinPad)
        m_view.showOutput(QStringLiteral("Digite o PIN no teclado do leitor."));
    std::optional<Tokens::TokenModule::KeyOpening> opening = waitForModule(window, module.openKey(chosen, m_view.password()));
    m_view.clearOutput();
    if (!opening)
        return leaveModuleBehind();
    if (!*opening)
        return showNoCode(opening->explanation(), opening->details());
    std::optional<CodeService::TokenKeySource> key;
    key.emplace(std::move(opening->value()), [window](std::future<Tokens::TokenSignature> answer) {
        return waitForModule(window, std::move(answer));
    });
    const CodeService::BindingCode code =
        CodeService::CodeMaker(*key).verifiedCode(m_view.softwareHouseCnpj(), m_view.taxpayerCnpj());
    if (code.cause() == CodeService::SigningFailure::Interrupted)
        return leaveModuleBehind();  // before the key goes: its logout would wait on the module
    key.reset();  // logged out before anything is shown
    if (!code)
        return showNoCode(code.explanation(), code.details());
    m_view.showCode(code.value());
}

void SigningController::signInStore(const CertificateChoice &choice, const QByteArray &message)
{
    if (!confirmCertificate(choice.facts) || !writeMessage(message))
        return;
    const std::optional<CodeService::BindingCode> answer =
        storeCode(m_view.ownerWindow(), choice.reference, m_view.softwareHouseCnpj(), m_view.taxpayerCnpj());
    if (!answer) {
        m_view.showOutput(QStringLiteral("O Windows (ou o programa do token) não respondeu, e a espera foi "
                                         "cancelada: o Código de Vinculação não foi gerado."));
        return;
    }
    if (!*answer)
        return showNoCode(answer->explanation(), answer->details());
    m_view.showCode(answer->value());
}

void SigningController::showToolFailure(const CodeService::BindingCode &code, Core::FailureCause toolCause,
                                        Core::FailureCause openCause)
{
    switch (code.cause()) {
    case CodeService::SigningFailure::ProgramFailure:
        m_view.showErrorReport(code.explanation());
        return;
    case CodeService::SigningFailure::CodeNotVerifiable:
        // No code reaches the user unless it is the certificate's signature of the pair on the screen.
        m_view.showMessage(QStringLiteral("O código gerado não pôde ser conferido com o certificado e foi "
                                          "descartado. ")
                           + Core::causeDescription(openCause));
        return;
    case CodeService::SigningFailure::CodeDoesNotMatchCertificate:
        m_view.showMessage(code.explanation());
        return;
    default:
        break;
    }
    m_view.showOutput(boundedForOutput(code.details()));
    QString text = notGenerated + code.explanation();
    if (!code.details().isEmpty())  // a full key folder is the system's word, not the tool's
        text += toolCause == Core::FailureCause::KeyFolderFull
                    ? QStringLiteral("\n\nAs mensagens do sistema estão na área de resultado.")
                    : QStringLiteral("\n\nAs mensagens do OpenSSL estão na área de resultado.");
    m_view.showMessage(text);
}

void SigningController::showNoCode(const QString &explanation, const QString &details)
{
    m_view.showOutput(boundedForOutput(details));
    m_view.showMessage(notGenerated + explanation);
}

} // namespace Gui
