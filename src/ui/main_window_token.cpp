// The window's way with a certificate on a token or smart card: offered at "..." beside a
// file, signed in the process through the PKCS #11 module.
#include "ui/main_window.h"

#include "code_service/code_maker.h"
#include "code_service/token_key.h"
#include "tool_procedure/binding_code.h"
#include "tool_procedure/message_folder.h"
#include "token/pin_policy.h"
#include "token/token_module.h"
#include "ui/clickable_line_edit.h"
#include "ui/message_boxes.h"
#include "ui/module_wait.h"
#include "ui/output_text.h"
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
    restorePasswordField();
    switch (m_tokenChoice->offer(EditProcurar)) {
    case TokenChoice::Answer::StoreChosen:
#ifdef Q_OS_WIN
        showStoreCertificateChosen();
#endif
        return true;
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
    const auto refuse = [this](const QString &explanation, const QString &diagnostics) {
        showNoCode(explanation, diagnostics);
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
    if (!status)
        return refuse(status.explanation(), status.details());
    const Tokens::PinTryDecision decision = Tokens::decidePinTry(status);
    if (decision.refusal != Tokens::TokenFailure::None)
        return refuse(Tokens::failureDescription(decision.refusal, status.value(), module.modulePath()), {});
    if (!status->pinPad && EdtSenha->text().isEmpty())
        return refuse(Tokens::failureDescription(Tokens::TokenFailure::PinMissing, status.value(), module.modulePath()),
                      {});
    if (!decision.warning.isEmpty()
        && !askYesNo(this, QStringLiteral("Atenção:\n\n") + decision.warning
                               + QStringLiteral("\n\nDeseja tentar o PIN assim mesmo?")))
        return;

    const Core::Result<QString> written =
        ToolProcedure::writeMessageFile(ToolProcedure::messageFolder(m_applicationDirectory), message);
    if (!written) {
        showErrorReport(this, written.explanation());
        return;
    }

    if (status->pinPad)
        Memo->setPlainText(QStringLiteral("Digite o PIN no teclado do leitor."));
    std::optional<Tokens::TokenModule::KeyOpening> opening =
        waitForModule(this, module.openKey(chosen, EdtSenha->text()));
    Memo->clear();
    if (!opening)
        return leaveModuleBehind();
    if (!*opening)
        return refuse(opening->explanation(), opening->details());
    std::optional<CodeService::TokenKeySource> key;
    key.emplace(std::move(opening->value()), [this](std::future<Tokens::TokenSignature> answer) {
        return waitForModule(this, std::move(answer));
    });
    const CodeService::BindingCode code = CodeService::CodeMaker(*key).verifiedCode(EdtSH->text(), EdtContr->text());
    if (code.cause() == CodeService::SigningFailure::Interrupted)
        return leaveModuleBehind();  // before the key goes: its logout would wait on the module
    key.reset();  // logged out before anything is shown
    if (!code)
        return showNoCode(code.explanation(), code.details());
    showCode(code.value());
}

void TForm1::showNoCode(const QString &explanation, const QString &details)
{
    Memo->setPlainText(boundedForOutput(details));
    showPlainMessage(this, notGenerated + explanation);
}

} // namespace Gui
