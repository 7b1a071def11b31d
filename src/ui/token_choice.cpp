#include "ui/token_choice.h"

#include "token/token_module.h"
#include "ui/message_boxes.h"
#include "ui/module_wait.h"

#include <QMenu>
#include <QSettings>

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
    const std::optional<Tokens::CertificateListing> answer = waitForModule(m_window, module().listCertificates());
    if (!answer) {
        leaveModuleBehind();
        return Answer::ModuleDidNotAnswer;
    }
    const Tokens::CertificateListing &listing = *answer;
    if (!listing) {
        if (module().modulePath() != Tokens::TokenModule::defaultModulePath()) {
            QString text = listing.explanation();
            if (!listing.details().isEmpty())
                text += QStringLiteral("\n\n") + listing.details();
            showPlainMessage(m_window, text);
        }
        return Answer::NoTokenCertificate;
    }
    if (listing->isEmpty())
        return Answer::NoTokenCertificate;

    QMenu menu(anchor);
    menu.setObjectName(QStringLiteral("TokenMenu"));
    QAction *first = nullptr;  // the one chosen last time, else the first
    for (qsizetype i = 0; i < listing->size(); ++i) {
        QAction *action = menu.addAction(menuText(listing->at(i)));
        action->setData(int(i));
        if (!first || isRemembered(listing->at(i)))
            first = action;
    }
    menu.addSeparator();
    QAction *file = menu.addAction(QStringLiteral("Arquivo (A1)…"));
    menu.setActiveAction(first);
    QAction *picked = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())), first);
    if (!picked)
        return Answer::Cancelled;
    if (picked == file)
        return Answer::FileWanted;
    m_chosen = listing->at(picked->data().toInt());
    remember(*m_chosen);
    return Answer::TokenChosen;
}

} // namespace Gui
