#pragma once

#include "certificate/certificate_facts.h"
#include "code_service/known_taxpayers.h"
#include "core/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Certificates {
class CodeVerifier;
class MessageDigester;
class SignatureOpener;
}

namespace CodeService {

class KeySource;

// One thing wrong with a code, in the order the check finds them: its form first, then the
// key, then what was signed.
struct CodeFinding
{
    enum class Kind {
        // The certificate: what the checks before signing block, as the device refuses its codes
        CertificateRefused,
        // The code's form
        Empty,
        BlanksInside,      // blanks or line breaks inside; the rest is checked without them
        UrlSafeAlphabet,   // '-' and '_' for '+' and '/'; the rest is checked with them put back
        NotBase64,
        WrongLength,       // not the length of this key's codes: another key's, cut, or something added
        Altered,           // changed after it was made: a character, the case of its letters, its padding
        // The key
        OtherCertificate,  // does not open with this certificate's public key
        RsaPss,            // an RSA-PSS signature of this key, not PKCS #1 v1.5
        // What was signed, with this certificate's key
        OtherDigest,       // a digest other than SHA-256 (SHA-1, say)
        NoDigest,          // the bytes themselves were signed, without a DigestInfo
        RawDigest,         // the SHA-256 digest signed alone, without its DigestInfo
        NonCanonicalDigestInfo,  // the right digest, in a DigestInfo the device does not take byte for byte
        SwappedOrder,      // the taxpayer's CNPJ before the software house's
        Punctuated,        // a CNPJ written as 12.345.678/0001-95
        Blanks,            // a blank or another separator between or around the CNPJs
        LineEnd,           // a line end after the digits (LF, CRLF): what echo adds
        OneCnpjOnly,       // one of the CNPJs alone
        OtherTaxpayer,     // the software house's CNPJ with another taxpayer's, one of a list
        UnknownMessage,    // something else: another pair of CNPJs, most likely
    };
    Kind kind;
    QString text;             // in Portuguese, one sentence or more
    QString deviceRejection;  // the rejection the device answers it with, or empty
};

// What checking a code found: nothing when it is the certificate's signature of the two CNPJs.
struct CodeCheck
{
    QList<CodeFinding> findings;  // the first is the reason; those after it detail what was signed
    QString confirmation;         // what a code that matches is, in Portuguese
    QStringList warnings;         // what signing only questions about the certificate, said beside it

    bool matches() const { return findings.isEmpty(); }
    bool has(CodeFinding::Kind kind) const;
    bool certificateRefused() const { return has(CodeFinding::Kind::CertificateRefused); }
    // "Confere: ..." (with the certificate's warnings) or "Não confere: ..." with every finding, in Portuguese.
    QString text() const;
};

// Why a code could not be checked at all.
enum class CheckFailure {
    None,
    InvalidCnpj,         // a CNPJ that is not 14 digits
    CertificateNotRsa,   // no RSA public key to open codes with
};

using CodeCheckResult = Core::Result<CodeCheck, CheckFailure>;

// Checks codes someone made against one certificate's public key, and says exactly why one
// is wrong; the certificate is reviewed as signing reviews it. Needs no private key and writes
// nothing; with the certificate's private key (rightCodeKey, which must outlive the checker)
// a code that does not open is set beside the right one. One thread at a time per checker.
class CodeChecker
{
public:
    explicit CodeChecker(const Certificates::CertificateFacts &facts, const KeySource *rightCodeKey = nullptr);
    ~CodeChecker();
    CodeChecker(const CodeChecker &) = delete;
    CodeChecker &operator=(const CodeChecker &) = delete;

    // The code against the software house's and the taxpayer's CNPJs (14 digits each).
    // known, when given, names the taxpayer a code of another pair was made for.
    CodeCheckResult check(const QString &code, const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                          const KnownTaxpayers *known = nullptr);

private:
    struct Unopened;
    void explainUnopened(const Unopened &unopened, QList<CodeFinding> &findings);
    bool opensWithCaseSwapped(const QString &code);
    bool explainSignedWithoutDigestInfo(const QByteArray &block, const QByteArray &message,
                                        QList<CodeFinding> &findings);

    Certificates::CertificateFacts m_facts;
    const KeySource *m_rightCodeKey = nullptr;
    std::unique_ptr<Certificates::SignatureOpener> m_opener;
    std::unique_ptr<Certificates::MessageDigester> m_sha256;
    std::unique_ptr<Certificates::CodeVerifier> m_verifier;
    int m_keyBits = 0;
};

// One code, once: a checker of its own.
CodeCheckResult checkCode(const Certificates::CertificateFacts &facts, const QString &code,
                          const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                          const KnownTaxpayers *known = nullptr, const KeySource *rightCodeKey = nullptr);

} // namespace CodeService
