#pragma once

#include "ui/signing_view.h"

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

namespace Gui {

class ClickableLineEdit;
class SigningController;

// The program's one window: two CNPJs, the certificate and its password in, the
// binding code out. Its widgets keep the names (and object names) that the users' scripts and
// the program's earlier versions know them by, hence their style: Memo shows the code, or
// the tool's messages; Memo1, at the bottom, the notice about the program. What "..." and
// "Assinar" do is the signing controller's; the window shows what it is told.
class TForm1 : public QWidget, private SigningView
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Where the tool is looked for, and out.txt is written while the user may write there
    // (see ToolProcedure::messageFolder); the program's own folder unless told otherwise.
    void setApplicationDirectory(const QString &directory);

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
    void showMemoMenu(const QPoint &position);
    // Takes away a code shown for CNPJs or a certificate that the fields no longer hold.
    void dropShownCode();
    // The code shown in the output area, or empty when it shows something else.
    QString shownCode() const;

    // SigningView
    QString softwareHouseCnpj() const override;
    QString taxpayerCnpj() const override;
    QString password() const override;
    QString certificateText() const override;
    void showChoice(const CertificateChoice &choice) override;
    void enableSigning(bool enabled) override;
    void showCode(const QString &code) override;
    void showOutput(const QString &text) override;
    void clearOutput() override;
    void showMessage(const QString &text) override;
    void showErrorReport(const QString &text) override;
    bool askYesNo(const QString &question) override;
    std::optional<QString> chooseCertificateFile(const QString &lastChosen) override;
    bool isShown() const override;
    QWidget *ownerWindow() override;

    bool m_activatedOnce = false;
    std::unique_ptr<SigningController> m_controller;
};

} // namespace Gui
