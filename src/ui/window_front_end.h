#pragma once

#include "code_service/session_front_end.h"

namespace Gui {

class SigningView;

// The window's side of a signing session: the password field's text as the secret, the
// checks before signing said and asked in the window's boxes, the wait with "Cancelar".
class WindowFrontEnd : public CodeService::SessionFrontEnd
{
public:
    explicit WindowFrontEnd(SigningView &view) : m_view(view) {}

    Core::Result<QString, SecretProblem> askSecret(Secret secret) override;
    bool confirmCertificate(const CodeService::CertificateReview &review, const QString &choiceNote) override;
    // Asks only before a try that a wrong PIN turns into the lock; says the other warnings.
    bool confirmPinTry(const Tokens::PinTryDecision &decision) override;
    void sayNote(const QString &text) override;
    // A module usually answers at once: the window is held only while it does not.
    bool waitUntil(const AnswerWait &answeredWithin, const Wait &wait) override;

private:
    SigningView &m_view;
};

} // namespace Gui
