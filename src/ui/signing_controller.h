#pragma once

#include "ui/certificate_choice.h"
#include "ui/window_front_end.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Certificates {
struct CertificateFacts;
}
namespace Core {
enum class FailureCause;
template <typename Value, typename Cause>
class Result;
}
namespace CodeService {
enum class SigningFailure;
}

namespace Gui {

class SigningView;
class TokenChoice;

// What the window does at "..." and "Assinar", and what it shows then: the certificate
// chosen (a file, a token's, the store's), the checks before signing and the user's answers,
// the signing itself and its result. It holds no widget: it reads and shows through the view.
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
    void signWithToken(const CertificateChoice &choice, const QByteArray &message);
    void signInStore(const CertificateChoice &choice, const QByteArray &message);
    // False, the user told why, when the file cannot hold a key a password opens (no file
    // read here, or one too large, is left to the signing, which says why).
    bool holdsAKey(const QString &certificatePath);
    // The checks of the certificate before signing, and the user's answer to any warning.
    bool confirmCertificate(const Certificates::CertificateFacts &facts);
    // Why the tool's procedure gave no code to show; openCause: why the certificate could
    // not be read in the process, when it could not.
    void showToolFailure(const Core::Result<QString, CodeService::SigningFailure> &code, Core::FailureCause toolCause,
                         Core::FailureCause openCause);
    // "O Código de Vinculação não foi gerado." and why, the key's own words in the output area.
    void showNoCode(const QString &explanation, const QString &details);
    bool writeMessage(const QByteArray &message);

    SigningView &m_view;
    WindowFrontEnd m_frontEnd;
    QString m_applicationDirectory;
    QString m_lastChosenFile;
    std::unique_ptr<TokenChoice> m_tokenChoice;
};

} // namespace Gui
