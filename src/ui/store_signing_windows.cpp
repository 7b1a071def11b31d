// A certificate of the Windows user's store, signed in the process with the key Windows keeps for it.
#include "ui/store_signing.h"

#include "code_service/code_maker.h"
#include "code_service/store_key_source.h"
#include "ui/module_wait.h"
#include "windows_store/store_certificate.h"
#include "windows_store/store_key.h"

#include <QWidget>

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

} // namespace

std::optional<CodeService::BindingCode> storeCode(QWidget *window, const QString &reference,
                                                  const QString &softwareHouseCnpj, const QString &taxpayerCnpj)
{
    const std::optional<QByteArray> thumbprint = WindowsStore::thumbprintFromReference(reference);
    if (!thumbprint)
        return CodeService::BindingCode::failure(CodeService::SigningFailure::KeyRefused,
                                                 QStringLiteral("O certificado do repositório do Windows não foi "
                                                                "encontrado."));
    // The middleware's PIN dialog, if any, belongs to this window and has its own "Cancel";
    // a middleware that hangs leaves the window free to give up on it.
    WindowsStore::KeyOptions options;
    options.parentWindow = quintptr(window->winId());
    StoreWork work = startStoreCode(*thumbprint, options, softwareHouseCnpj, taxpayerCnpj);
    WaitOptions waiting;
    waiting.text = QStringLiteral("Aguardando a chave do certificado no Windows (o programa do token pode estar "
                                  "pedindo o PIN)…");
    waiting.userAskedElsewhere = [threadId = work.threadId] {
        const DWORD id = threadId->load();
        return id != 0 && threadShowsAWindow(id);
    };
    return waitForModule(window, std::move(work.code), waiting);
}

} // namespace Gui
