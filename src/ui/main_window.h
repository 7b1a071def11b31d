#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QFileDialog;
class QLabel;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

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

class ClickableLineEdit;
class TokenChoice;

// The program's one window: two CNPJs, the certificate and its password in, the
// binding code out. Its widgets keep the names (and object names) that the users' scripts and
// the program's earlier versions know them by, hence their style: Memo shows the code, or
// the tool's messages; Memo1, at the bottom, the notice about the program.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Where the tool is looked for, and out.txt is written while the user may write there
    // (see ToolProcedure::messageFolder); the program's own folder unless told otherwise.
    void setApplicationDirectory(const QString &directory) { m_applicationDirectory = directory; }

    QLineEdit *EdtSH = nullptr;
    QLineEdit *EdtContr = nullptr;
    QLineEdit *EditArquivo = nullptr;
    ClickableLineEdit *EditProcurar = nullptr;
    QLineEdit *EdtSenha = nullptr;
    QPushButton *BtnAssin = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QTextEdit *Memo1 = nullptr;
    QLabel *Image1 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;

    // The output area's context menu: its own items, then "Copiar código", "Copiar CNPJs
    // (28 dígitos)" and "Conferir um código…". The caller owns it.
    QMenu *createMemoMenu(const QPoint &position);

public slots:
    void EditProcurarClick();
    void BtnAssinClick();
    void copyCode();
    void copyCnpjs();
    // Opens the dialog that checks a code against the two CNPJs and the chosen certificate.
    void checkACode();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormActivate();
    // False, the user told why, when the file cannot hold a key a password opens (no file
    // read here, or one too large, is left to the signing, which says why).
    bool holdsAKey(const QString &certificatePath);
    // The checks of the certificate before signing, and the user's answer to any warning.
    bool confirmCertificate(const Certificates::CertificateFacts &facts);
    // Why the tool's procedure gave no code to show; openCause: why the certificate could
    // not be read in the process, when it could not.
    void showToolFailure(const Core::Result<QString, CodeService::SigningFailure> &code, Core::FailureCause toolCause,
                         Core::FailureCause openCause);
    void showCode(const QString &code);
    void showMemoMenu(const QPoint &position);
    // Takes away a code shown for CNPJs or a certificate that the fields no longer hold.
    void dropShownCode();
    // The code shown in the output area, or empty when it shows something else.
    QString shownCode() const;
    // A certificate on a token instead of a file (main_window_token.cpp): false when the
    // file dialog is to open.
    bool chooseTokenCertificate();
    void signWithToken(const QByteArray &message);
    // "O Código de Vinculação não foi gerado." and why, the key's own words in the output area.
    void showNoCode(const QString &explanation, const QString &details);
#ifdef Q_OS_WIN
    // A certificate of the Windows store (main_window_store.cpp): shown as chosen, and signed
    // with its key, whose PIN, if any, the token's own program asks for.
    void showStoreCertificateChosen();
    void signWithStoreKey(const QByteArray &message);
#endif
    // The password field as a file or a token wants it, after a store certificate took it.
    void restorePasswordField();
    void buildWindow();
    QLineEdit *addLabelledField(const char *name, const QString &label, const QRect &place, bool labelAbove);

    QString m_applicationDirectory;
    QString m_lastChosenCertificate;
    bool m_activatedOnce = false;
    std::unique_ptr<TokenChoice> m_tokenChoice;
};

} // namespace Gui
