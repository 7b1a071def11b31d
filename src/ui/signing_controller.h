#pragma once

#include "code_service/signing_session.h"
#include "ui/certificate_choice.h"
#include "ui/window_front_end.h"

#include <QString>

#include <memory>

namespace CodeService {
class ToolProcedureKey;
}

namespace Gui {

class SigningView;
class TokenChoice;

// What the window does at "..." and "Assinar", and what it shows then: the certificate
// chosen (a file, a token's, the store's), signed through a signing session (which reviews
// it, asks through the window's front end, and writes out.txt), and the result. It holds no
// widget: it reads and shows through the view.
class SigningController
{
public:
    explicit SigningController(SigningView &view);
    ~SigningController();

    // Where the tool is looked for, and out.txt is written while the user may write there
    // (see ToolProcedure::messageFolder); the program's own folder unless told otherwise.
    void setApplicationDirectory(const QString &directory) { m_applicationDirectory = directory; }

    // "...": a token's or the store's certificate offered first, when there is one, then
    // the file dialog.
    void chooseCertificate();
    // "Assinar": the code of the two CNPJs with the chosen certificate, or why none.
    void sign();
    // The certificate chosen now: the token's or the store's, else the file the certificate
    // field names (read from the message folder when its name is relative).
    CertificateChoice chosenCertificate() const;

private:
    void signWithTool(const CertificateChoice &file);
    // A token's or the store's certificate, signed in the process.
    void signWithKey(const CertificateChoice &choice);
    // What a session that gave no key says; the front end has said the rest.
    void showSessionFailure(const CertificateChoice &choice, const CodeService::SigningSession &session,
                            const CodeService::SessionKey &key);
    // The user gave up waiting for the module or the store: nothing was made.
    void showStopped(const CertificateChoice &choice, const CodeService::SigningSession &session);
    // Why the tool's procedure gave no code to show.
    void showToolFailure(const CodeService::BindingCode &code, const CodeService::ToolProcedureKey &key);
    // "O Código de Vinculação não foi gerado." and why, the key's own words in the output area.
    void showNoCode(const QString &explanation, const QString &details);
    CodeService::SessionSettings sessionSettings(const CertificateChoice &choice);

    SigningView &m_view;
    WindowFrontEnd m_frontEnd;
    QString m_applicationDirectory;
    QString m_lastChosenFile;
    std::unique_ptr<TokenChoice> m_tokenChoice;
};

} // namespace Gui
