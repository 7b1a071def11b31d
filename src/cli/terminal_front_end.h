#pragma once

#include "cli/command_line.h"
#include "code_service/session_front_end.h"

namespace Cli {

// The command line's side of a signing session: secrets read as readPassword reads them,
// what the session says written on standard error, consent given by --aceitar-avisos, and
// waits cut short by Ctrl+C and SIGTERM. Its waits may be made from several threads at once.
class TerminalFrontEnd : public CodeService::SessionFrontEnd
{
public:
    // The one front end of the run, set to the request's choices: the keys a session opens
    // wait through it as long as the run lasts.
    static TerminalFrontEnd &forRequest(const Request &request);

    // What the user consented to beforehand: --aceitar-avisos, or nothing.
    bool confirmCertificate(const CodeService::CertificateReview &review, const QString &choiceNote) override;
    bool confirmPinTry(const Tokens::PinTryDecision &decision) override;
    // From standard input (--senha-stdin), the environment, or the terminal without echo.
    Core::Result<QString, SecretProblem> askSecret(Secret secret) override;
    void sayNote(const QString &text) override;
    bool waitUntil(const AnswerWait &answeredWithin, const Wait &wait) override;

private:
    bool m_passwordFromStandardInput = false;
    bool m_acceptWarnings = false;
};

} // namespace Cli
