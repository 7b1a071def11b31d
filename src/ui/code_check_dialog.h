#pragma once

#include "ui/certificate_choice.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Gui {

// "Conferir um código…": a code someone made, checked against the window's two CNPJs and
// its certificate, or a public certificate chosen here; the answer says exactly why a code
// is wrong. Nothing is written and nothing is signed; a PKCS #12's password (at first the
// window's, as typed) is asked here only when no public certificate is given.
class CodeCheckDialog : public QDialog
{
    Q_OBJECT

public:
    CodeCheckDialog(const QString &softwareHouseCnpj, const QString &taxpayerCnpj, const CertificateChoice &certificate,
                    const QString &password, QWidget *parent = nullptr);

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
    CertificateChoice m_certificate;
};

} // namespace Gui
