// The window's way with a certificate of the Windows user's store: offered at "..." beside
// the tokens' and a file, signed in the process with the key Windows keeps for it.
#include "ui/main_window.h"

#include "code_service/code_maker.h"
#include "code_service/store_key_source.h"
#include "tool_procedure/binding_code.h"
#include "tool_procedure/message_folder.h"
#include "ui/message_boxes.h"
#include "ui/module_wait.h"
#include "ui/token_choice.h"
#include "windows_store/store_key.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <windows.h>

namespace Gui {

namespace {

// The code of the store's key, or why none, made where a middleware that does not answer
// keeps only its own thread waiting.
CodeService::BindingCode storeCode(const QByteArray &thumbprint, const WindowsStore::KeyOptions &options,
                                   const QString &softwareHouse, const QString &taxpayer)
{
    WindowsStore::StoreKey::Opening opened = WindowsStore::StoreKey::open(thumbprint, options);
    if (!opened)
        return CodeService::BindingCode::failure(CodeService::SigningFailure::KeyRefused,
                                                 opened.explanation().isEmpty()
                                                     ? WindowsStore::failureDescription(opened.cause())
                                                     : opened.explanation(),
                                                 opened.details());
    const CodeService::StoreKeySource key(std::move(opened.value()));
    return CodeService::CodeMaker(key).verifiedCode(softwareHouse, taxpayer);
}

// The thread a store's key is used on: left behind, never waited for, when the user gives up.
struct StoreWork
{
    std::future<CodeService::BindingCode> code;
    std::shared_ptr<std::atomic<DWORD>> threadId;
};

StoreWork startStoreCode(const QByteArray &thumbprint, const WindowsStore::KeyOptions &options,
                         const QString &softwareHouse, const QString &taxpayer)
{
    auto promise = std::make_shared<std::promise<CodeService::BindingCode>>();
    StoreWork work{promise->get_future(), std::make_shared<std::atomic<DWORD>>(0)};
    std::thread([promise, threadId = work.threadId, thumbprint, options, softwareHouse, taxpayer] {
        threadId->store(GetCurrentThreadId());
        promise->set_value(storeCode(thumbprint, options, softwareHouse, taxpayer));
    }).detach();
    return work;
}

// True while the thread shows a window of its own: a middleware's PIN dialog.
bool threadShowsAWindow(DWORD threadId)
{
    bool shown = false;
    EnumThreadWindows(
        threadId,
        [](HWND window, LPARAM found) -> BOOL {
            if (!IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<bool *>(found) = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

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
        ToolProcedure::writeMessageFile(ToolProcedure::messageFolder(m_applicationDirectory), message);
    if (!written) {
        showErrorReport(this, written.explanation());
        return;
    }

    // The middleware's PIN dialog, if any, belongs to this window and has its own "Cancel";
    // a middleware that hangs leaves the window free to give up on it.
    WindowsStore::KeyOptions options;
    options.parentWindow = quintptr(winId());
    StoreWork work = startStoreCode(chosen.thumbprint, options, EdtSH->text(), EdtContr->text());
    WaitOptions waiting;
    waiting.text = QStringLiteral("Aguardando a chave do certificado no Windows (o programa do token pode estar "
                                  "pedindo o PIN)…");
    waiting.userAskedElsewhere = [threadId = work.threadId] {
        const DWORD id = threadId->load();
        return id != 0 && threadShowsAWindow(id);
    };
    const std::optional<CodeService::BindingCode> answer = waitForModule(this, std::move(work.code), waiting);
    if (!answer) {
        Memo->setPlainText(QStringLiteral("O Windows (ou o programa do token) não respondeu, e a espera foi "
                                          "cancelada: o Código de Vinculação não foi gerado."));
        return;
    }
    const CodeService::BindingCode &code = *answer;
    if (!code)
        return showNoCode(code.explanation(), code.details());
    showCode(code.value());
}

} // namespace Gui
