// The window's way with a certificate on a token or smart card: offered at "..." beside a
// file, signed in the process through the PKCS #11 module.
#include "ui/main_window.h"

#include "certificate/code_verification.h"
#include "signing/binding_code.h"
#include "signing/message_folder.h"
#include "token/token_module.h"
#include "ui/clickable_line_edit.h"
#include "ui/message_boxes.h"
#include "ui/module_wait.h"
#include "ui/token_choice.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace Gui {

namespace {

const QString notGenerated = QStringLiteral("O Código de Vinculação não foi gerado. ");
const QString moduleSilent = QStringLiteral("O módulo PKCS #11 (token ou cartão) não respondeu, e a espera foi "
                                            "cancelada: ");

} // namespace

bool TForm1::chooseTokenCertificate()
{
    if (!m_tokenChoice)
        m_tokenChoice = std::make_unique<TokenChoice>(this);
    switch (m_tokenChoice->offer(EditProcurar)) {
    case TokenChoice::Answer::TokenChosen: {
        const Tokens::TokenCertificate &chosen = *m_tokenChoice->chosen();
        EditArquivo->setText(Tokens::displayName(chosen));
        EdtSenha->setPlaceholderText(chosen.pinState.pinPad ? QStringLiteral("PIN no leitor")
                                                            : QStringLiteral("PIN do token"));
        BtnAssin->setEnabled(true);
        return true;
    }
    case TokenChoice::Answer::Cancelled:
        return true;
    case TokenChoice::Answer::ModuleDidNotAnswer:
        // A file can still be chosen, unless the wait ended with the window.
        Memo->setPlainText(moduleSilent + QStringLiteral("os certificados em token ou cartão não foram listados."));
        if (!isVisible())
            return true;
        break;
    case TokenChoice::Answer::NoTokenCertificate:
    case TokenChoice::Answer::FileWanted:
        break;
    }
    EdtSenha->setPlaceholderText(QString());
    return false;
}

void TForm1::signWithToken(const QByteArray &message)
{
    const Tokens::TokenCertificate chosen = *m_tokenChoice->chosen();
    if (!confirmCertificate(chosen.facts))
        return;
    Tokens::TokenModule &module = m_tokenChoice->module();
    const auto refuse = [this, &module](Tokens::TokenFailure failure, const Tokens::PinState &state,
                                        const QString &diagnostics) {
        Memo->setPlainText(diagnostics);
        showPlainMessage(this, notGenerated + Tokens::failureDescription(failure, state, module.modulePath()));
    };

    // The user gave up waiting: the module is left behind, and the key, if any, goes after
    // it without waiting for its logout.
    const auto leaveModuleBehind = [this] {
        m_tokenChoice->leaveModuleBehind();
        Memo->setPlainText(moduleSilent + QStringLiteral("o Código de Vinculação não foi gerado."));
    };

    // What the token says of its PIN now, before the PIN is tried: a locked one is not.
    const std::optional<Tokens::TokenStatus> statusAnswer = waitForModule(this, module.status(chosen));
    if (!statusAnswer)
        return leaveModuleBehind();
    const Tokens::TokenStatus &status = *statusAnswer;
    if (status.failure != Tokens::TokenFailure::None)
        return refuse(status.failure, status.pinState, status.diagnostics);
    if (status.pinState.locked)
        return refuse(Tokens::TokenFailure::PinLocked, status.pinState, {});
    if (!status.pinState.pinPad && EdtSenha->text().isEmpty())
        return refuse(Tokens::TokenFailure::PinMissing, status.pinState, {});
    const QString warning = Tokens::warningBeforeTry(status.pinState);
    if (!warning.isEmpty()
        && !askYesNo(this, QStringLiteral("Atenção:\n\n") + warning + QStringLiteral("\n\nDeseja tentar o PIN assim "
                                                                                      "mesmo?")))
        return;

    const Signing::BindingCodeOutcome written =
        Signing::writeMessageFile(Signing::messageFolder(m_applicationDirectory), message);
    if (!written.succeeded()) {
        showErrorReport(this, Signing::failureDescription(written));
        return;
    }

    if (status.pinState.pinPad)
        Memo->setPlainText(QStringLiteral("Digite o PIN no teclado do leitor."));
    std::optional<Tokens::TokenModule::KeyOpening> opening =
        waitForModule(this, module.openKey(chosen, EdtSenha->text()));
    Memo->clear();
    if (!opening)
        return leaveModuleBehind();
    if (!opening->key)
        return refuse(opening->failure, opening->pinStateAfter, opening->diagnostics);
    const std::optional<Tokens::TokenSignature> signature = waitForModule(this, opening->key->sign(message));
    if (!signature)
        return leaveModuleBehind();
    opening->key.reset();  // logged out before anything is shown
    if (signature->failure != Tokens::TokenFailure::None)
        return refuse(signature->failure, signature->pinStateAfter, signature->diagnostics);

    Signing::BindingCodeOutcome outcome = written;
    outcome.code = Certificates::bindingCodeText(signature->signature);
    // A signature that is not the certificate's says so about the token, not about a file.
    if (!Certificates::verifyBindingCode(chosen.facts.publicKeyDer, message, outcome.code))
        return refuse(Tokens::TokenFailure::KeyDoesNotMatchCertificate, {}, {});
    showOutcome(outcome, &chosen.facts, Core::FailureCause::None, message);
}

} // namespace Gui
