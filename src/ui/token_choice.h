#pragma once

#include "ui/certificate_choice.h"

#include <memory>

class QWidget;

namespace Tokens {
class TokenModule;
}

namespace Gui {

// The certificates the window offers beside a file, and the one chosen: those on tokens and,
// on Windows, those of the user's certificate store. The module is loaded at the first offer
// and kept while the window lives, or until the user gives up waiting for it: it is then
// left behind, and the next use loads it anew.
class TokenChoice
{
public:
    enum class Answer {
        NoTokenCertificate,  // nothing to offer: the file dialog, as without tokens
        Chosen,              // a token's or the store's certificate
        FileWanted,          // "Arquivo (A1)…"
        Cancelled,
        ModuleDidNotAnswer,  // the user gave up waiting for the listing; the module is left behind
    };

    explicit TokenChoice(QWidget *window);
    ~TokenChoice();

    // Lists the certificates (the store's and the tokens', a certificate reached both ways
    // once; valid before expired, newest first, each with its validity) and, when there is
    // one, asks under anchor which to use, the last one chosen highlighted unless it has
    // expired beside a valid one of the same CNPJ. A module the user named that cannot be
    // used is said so; p11-kit's proxy missing is not, as a system without tokens needs none.
    Answer offer(QWidget *anchor);

    // The certificate chosen at the last offer; Kind::None when none was.
    const CertificateChoice &chosen() const { return m_chosen; }
    const std::shared_ptr<Tokens::TokenModule> &module();
    // For a module the user gave up waiting for, which may never answer: nothing waits for
    // it any more, here or when the window goes (see TokenModule::abandon). The choice stays.
    void leaveModuleBehind();

private:
    QWidget *m_window;
    std::shared_ptr<Tokens::TokenModule> m_module;
    CertificateChoice m_chosen;
};

} // namespace Gui
