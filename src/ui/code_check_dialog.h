#pragma once

#include "certificate/certificate_facts.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Gui {

// The certificate the window has chosen, as the check can use it.
struct WindowCertificate
{
    enum class Kind { None, Pkcs12File, Token };
    Kind kind = Kind::None;
    QString path;                            // a PKCS #12 file, absolute
    QString password;                        // the window's password field, as typed
    Certificates::CertificateFacts facts;    // a token's certificate, read without the PIN
    QString name;                            // as the window shows it
};

// "Conferir um código…": a code someone made, checked against the window's two CNPJs and
// its certificate, or a public certificate chosen here; the answer says exactly why a code
// is wrong. Nothing is written and nothing is signed; a PKCS #12's password is asked here
// only when no public certificate is given.
class CodeCheckDialog : public QDialog
{
    Q_OBJECT

public:
    CodeCheckDialog(const QString &softwareHouseCnpj, const QString &taxpayerCnpj, const WindowCertificate &certificate,
                    QWidget *parent = nullptr);

    QPlainTextEdit *EdtCodigo = nullptr;
    QLineEdit *EditCertificadoPublico = nullptr;
    QPushButton *BtnCertificadoPublico = nullptr;
    QLineEdit *EdtSenhaConferir = nullptr;
    QPushButton *BtnConferir = nullptr;
    QPlainTextEdit *MemoConferencia = nullptr;

public slots:
    void BtnConferirClick();
    void BtnCertificadoPublicoClick();

private:
    void updatePasswordField();

    QString m_softwareHouseCnpj;
    QString m_taxpayerCnpj;
    WindowCertificate m_certificate;
};

} // namespace Gui
