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
class MessageDigester;
class SignatureOpener;
}

namespace CodeService {

// One thing wrong with a code, in the order the check finds them: its form first, then the
// key, then what was signed.
struct CodeFinding
{
    enum class Kind {
        // The code's form
        Empty,
        BlanksInside,      // blanks or line breaks inside; the rest is checked without them
        UrlSafeAlphabet,   // '-' and '_' for '+' and '/'; the rest is checked with them put back
        NotBase64,
        WrongLength,       // not the length of this key's codes: cut, or something added
        // The key
        OtherCertificate,  // does not open with this certificate's public key
        // What was signed, with this certificate's key
        OtherDigest,       // a digest other than SHA-256 (SHA-1, say)
        NoDigest,          // the bytes themselves were signed, without a DigestInfo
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

    bool matches() const { return findings.isEmpty(); }
    bool has(CodeFinding::Kind kind) const;
    // "Confere: ..." or "Não confere: ..." with every finding, in Portuguese.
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
// is wrong. Needs no private key and writes nothing. One thread at a time per checker.
class CodeChecker
{
public:
    explicit CodeChecker(const Certificates::CertificateFacts &facts);
    ~CodeChecker();
    CodeChecker(const CodeChecker &) = delete;
    CodeChecker &operator=(const CodeChecker &) = delete;

    // The code against the software house's and the taxpayer's CNPJs (14 digits each).
    // known, when given, names the taxpayer a code of another pair was made for.
    CodeCheckResult check(const QString &code, const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                          const KnownTaxpayers *known = nullptr);

private:
    std::unique_ptr<Certificates::SignatureOpener> m_opener;
    std::unique_ptr<Certificates::MessageDigester> m_sha256;
    int m_keyBits = 0;
};

// One code, once: a checker of its own.
CodeCheckResult checkCode(const Certificates::CertificateFacts &facts, const QString &code,
                          const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                          const KnownTaxpayers *known = nullptr);

} // namespace CodeService
