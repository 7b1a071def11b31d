#include "cli/terminal_front_end.h"

#include "cli/interruption.h"
#include "cli/password_source.h"

#include <QTextStream>

namespace Cli {

TerminalFrontEnd &TerminalFrontEnd::forRequest(const Request &request)
{
    static TerminalFrontEnd frontEnd;
    frontEnd.m_passwordFromStandardInput = request.passwordFromStandardInput;
    frontEnd.m_acceptWarnings = request.acceptWarnings;
    return frontEnd;
}

Core::Result<QString, TerminalFrontEnd::SecretProblem> TerminalFrontEnd::askSecret(Secret secret)
{
    const QString prompt = secret == Secret::TokenPin ? QStringLiteral("PIN do token: ")
                                                      : QStringLiteral("Senha do certificado: ");
    Core::Result<QString> read = readPassword(m_passwordFromStandardInput, prompt);
    if (read)
        return Core::Result<QString, SecretProblem>::success(std::move(read.value()));
    if (interrupted())
        return Core::Result<QString, SecretProblem>::failure(SecretProblem::Stopped);
    return Core::Result<QString, SecretProblem>::failure(SecretProblem::Unusable, read.explanation() + u'.');
}

bool TerminalFrontEnd::confirmCertificate(const CodeService::CertificateReview &review, const QString &choiceNote)
{
    QTextStream err(stderr);
    if (!choiceNote.isEmpty())
        err << QStringLiteral("Nota: %1").arg(choiceNote) << '\n';
    if (review.blocked()) {
        for (const QString &text : review.texts())
            err << QStringLiteral("Erro: %1").arg(text) << '\n';
        return false;
    }
    for (const QString &text : review.texts())
        err << QStringLiteral("Aviso: %1").arg(text) << '\n';
    if (review.hasWarnings() && !m_acceptWarnings) {
        err << QStringLiteral("Nada foi assinado. Para gerar assim mesmo, use --aceitar-avisos.") << '\n';
        return false;
    }
    return true;
}

bool TerminalFrontEnd::confirmPinTry(const Tokens::PinTryDecision &decision)
{
    QTextStream err(stderr);
    err << QStringLiteral("Aviso: %1").arg(decision.warning) << '\n';
    if (decision.consentNeeded && !m_acceptWarnings) {
        err << QStringLiteral("O PIN não foi tentado. Para tentar assim mesmo, use --aceitar-avisos.") << '\n';
        return false;
    }
    return true;
}

void TerminalFrontEnd::sayNote(const QString &text)
{
    QTextStream(stderr) << text << '\n';
}

bool TerminalFrontEnd::waitUntil(const AnswerWait &answeredWithin, const Wait &)
{
    // A module may take as long as it likes (a reader waiting for its keypad) or never answer
    // at all; the run still ends when the user says so.
    using namespace std::chrono_literals;
    while (!answeredWithin(50ms)) {
        if (interrupted())
            return false;
    }
    return true;
}

} // namespace Cli
