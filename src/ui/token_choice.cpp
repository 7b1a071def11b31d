#include "ui/token_choice.h"

#include "token/token_module.h"
#include "ui/message_boxes.h"
#include "ui/module_wait.h"

#include <QMenu>
#include <QSettings>

#ifdef Q_OS_WIN
#include "code_service/store_and_tokens.h"
#include "windows_store/store_listing.h"
#endif

namespace Gui {

namespace {

// A choice is remembered by the token's serial and the certificate's CKA_ID and
// fingerprint, never by slot number, which changes from one module to another.
const QString rememberedSerial = QStringLiteral("token/serial");
const QString rememberedId = QStringLiteral("token/id");
const QString rememberedFingerprint = QStringLiteral("token/fingerprint");

bool isRemembered(const Tokens::TokenCertificate &certificate)
{
    const QSettings settings;
    return settings.value(rememberedSerial).toString() == certificate.tokenSerial
        && QByteArray::fromHex(settings.value(rememberedId).toByteArray()) == certificate.id
        && QByteArray::fromHex(settings.value(rememberedFingerprint).toByteArray()) == certificate.fingerprint;
}

void remember(const Tokens::TokenCertificate &certificate)
{
    QSettings settings;
    settings.setValue(rememberedSerial, certificate.tokenSerial);
    settings.setValue(rememberedId, certificate.id.toHex());
    settings.setValue(rememberedFingerprint, certificate.fingerprint.toHex());
}

QString menuText(const Tokens::TokenCertificate &certificate)
{
    const QString state = Tokens::pinStateSummary(certificate.pinState);
    return Tokens::displayName(certificate) + (state.isEmpty() ? QString() : QStringLiteral(" — ") + state);
}

#ifdef Q_OS_WIN
// A certificate of the store is remembered by its SHA-1 thumbprint, as Windows names it.
const QString rememberedThumbprint = QStringLiteral("repositorio/sha1");

bool isRemembered(const WindowsStore::StoreCertificate &certificate)
{
    return QByteArray::fromHex(QSettings().value(rememberedThumbprint).toByteArray()) == certificate.thumbprint;
}

void remember(const WindowsStore::StoreCertificate &certificate)
{
    QSettings settings;
    settings.setValue(rememberedThumbprint, certificate.thumbprint.toHex());
    // The store's choice is the last one now, not a token's.
    settings.remove(rememberedSerial);
    settings.remove(rememberedId);
    settings.remove(rememberedFingerprint);
}

// What the store offers; nothing when it cannot be read, as on a system without it.
QList<WindowsStore::StoreCertificate> storeCertificates()
{
    const WindowsStore::StoreListing listing = WindowsStore::listStoreCertificates();
    return listing ? listing.value() : QList<WindowsStore::StoreCertificate>();
}
#endif

} // namespace

TokenChoice::TokenChoice(QWidget *window) : m_window(window)
{
}

TokenChoice::~TokenChoice() = default;

Tokens::TokenModule &TokenChoice::module()
{
    if (!m_module)
        m_module = std::make_unique<Tokens::TokenModule>(Tokens::TokenModule::configuredModulePath());
    return *m_module;
}

void TokenChoice::leaveModuleBehind()
{
    if (!m_module)
        return;
    m_module->abandon();
    m_module.reset();
}

TokenChoice::Answer TokenChoice::offer(QWidget *anchor)
{
    m_chosen.reset();
#ifdef Q_OS_WIN
    m_chosenInStore.reset();
    const QList<WindowsStore::StoreCertificate> inStore = storeCertificates();
#endif
    const std::optional<Tokens::CertificateListing> answer = waitForModule(m_window, module().listCertificates());
    if (!answer) {
        leaveModuleBehind();
        return Answer::ModuleDidNotAnswer;
    }
    const Tokens::CertificateListing &listing = *answer;
    QList<Tokens::TokenCertificate> onTokens;
    if (!listing) {
        if (module().modulePath() != Tokens::TokenModule::defaultModulePath()) {
            QString text = listing.explanation();
            if (!listing.details().isEmpty())
                text += QStringLiteral("\n\n") + listing.details();
            showPlainMessage(m_window, text);
        }
    } else {
        onTokens = listing.value();
    }

    QMenu menu(anchor);
    menu.setObjectName(QStringLiteral("TokenMenu"));
    QAction *first = nullptr;  // the one chosen last time, else the first
#ifdef Q_OS_WIN
    for (qsizetype i = 0; i < inStore.size(); ++i) {
        QAction *action = menu.addAction(WindowsStore::displayName(inStore.at(i)));
        action->setData(QStringLiteral("repositorio:%1").arg(i));
        if (!first || isRemembered(inStore.at(i)))
            first = action;
    }
    onTokens = CodeService::tokensNotInStore(onTokens, inStore);
#endif
    for (qsizetype i = 0; i < onTokens.size(); ++i) {
        QAction *action = menu.addAction(menuText(onTokens.at(i)));
        action->setData(int(i));
        if (!first || isRemembered(onTokens.at(i)))
            first = action;
    }
    if (!first)
        return Answer::NoTokenCertificate;
    menu.addSeparator();
    QAction *file = menu.addAction(QStringLiteral("Arquivo (A1)…"));
    menu.setActiveAction(first);
    QAction *picked = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())), first);
    if (!picked)
        return Answer::Cancelled;
    if (picked == file)
        return Answer::FileWanted;
#ifdef Q_OS_WIN
    if (picked->data().typeId() == QMetaType::QString) {
        m_chosenInStore = inStore.at(picked->data().toString().section(u':', 1).toInt());
        remember(*m_chosenInStore);
        return Answer::StoreChosen;
    }
#endif
    m_chosen = onTokens.at(picked->data().toInt());
    remember(*m_chosen);
#ifdef Q_OS_WIN
    QSettings().remove(rememberedThumbprint);
#endif
    return Answer::TokenChosen;
}

} // namespace Gui
