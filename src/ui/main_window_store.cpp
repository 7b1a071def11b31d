// The window's way with a certificate of the Windows user's store: offered at "..." beside
// the tokens' and a file, signed in the process with the key Windows keeps for it.
#include "ui/main_window.h"

#include "code_service/code_maker.h"
#include "code_service/store_key_source.h"
#include "signing/binding_code.h"
#include "signing/message_folder.h"
#include "ui/message_boxes.h"
#include "ui/token_choice.h"
#include "windows_store/store_key.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace Gui {

namespace {

const QString notGenerated = QStringLiteral("O Código de Vinculação não foi gerado. ");
const QString pinByToken = QStringLiteral("Certificado do repositório do Windows: a senha não é usada. O PIN, se "
                                          "houver, é pedido pelo programa do token ou cartão.");

} // namespace

void TForm1::showStoreCertificateChosen()
{
    EditArquivo->setText(WindowsStore::displayName(*m_tokenChoice->chosenInStore()));
    // No password of ours reaches a key of the store.
    EdtSenha->clear();
    EdtSenha->setEnabled(false);
    EdtSenha->setPlaceholderText(QStringLiteral("PIN pelo token"));
    EdtSenha->setToolTip(pinByToken);
    Memo->setPlainText(pinByToken);
    BtnAssin->setEnabled(true);
}

void TForm1::signWithStoreKey(const QByteArray &message)
{
    const WindowsStore::StoreCertificate chosen = *m_tokenChoice->chosenInStore();
    if (!confirmCertificate(chosen.facts))
        return;
    const Core::Result<QString> written =
        Signing::writeMessageFile(Signing::messageFolder(m_applicationDirectory), message);
    if (!written) {
        showErrorReport(this, written.explanation());
        return;
    }

    // The middleware's PIN dialog, if any, belongs to this window and has its own "Cancel".
    WindowsStore::KeyOptions options;
    options.parentWindow = quintptr(winId());
    WindowsStore::StoreKey::Opening opened = WindowsStore::StoreKey::open(chosen.thumbprint, options);
    if (!opened) {
        Memo->setPlainText(opened.details());
        showPlainMessage(this, notGenerated
                                   + (opened.explanation().isEmpty() ? WindowsStore::failureDescription(opened.cause())
                                                                     : opened.explanation()));
        return;
    }
    const CodeService::StoreKeySource key(std::move(opened.value()));
    const CodeService::BindingCode code = CodeService::CodeMaker(key).verifiedCode(EdtSH->text(), EdtContr->text());
    if (!code) {
        Memo->setPlainText(code.details());
        showPlainMessage(this, notGenerated + code.explanation());
        return;
    }
    showCode(code.value());
}

} // namespace Gui
