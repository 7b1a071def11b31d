#pragma once

#include "certificate/certificate_facts.h"
#include "token/token_certificate.h"

#include <QString>

namespace Gui {

// The certificate the user chose in the window: a PKCS #12 file, a certificate on a token, or
// one of the Windows user's store, this last described by its reference ("repositorio:" and
// its thumbprint) and its facts, which every system can hold. How it is signed with, what
// the check dialog checks against and what the password field asks all follow from it.
struct CertificateChoice
{
    enum class Kind { None, File, Token, Store };
    Kind kind = Kind::None;
    QString name;                          // as the window shows it; a file's as typed or chosen
    QString path;                          // File: absolute
    QString reference;                     // Store: "repositorio:" and the thumbprint
    Certificates::CertificateFacts facts;  // Token, Store: read without the key
    Tokens::TokenCertificate token;        // Token

    // A file named as the window shows it, read from folder when its name is relative.
    static CertificateChoice file(const QString &name, const QString &folder);
    static CertificateChoice onToken(const Tokens::TokenCertificate &certificate);
    static CertificateChoice inStore(const QString &name, const QString &reference,
                                     const Certificates::CertificateFacts &facts);

    // Its facts are known without its key or a password (a token's, the store's).
    bool knownWithoutKey() const { return kind == Kind::Token || kind == Kind::Store; }
};

// What the password field asks for the chosen certificate.
struct PasswordFieldState
{
    bool enabled = true;
    QString placeholder;
    QString toolTip;
};
PasswordFieldState passwordFieldFor(const CertificateChoice &choice);

// Said when a store certificate is chosen: no password of ours reaches its key.
QString storePinNote();

} // namespace Gui
