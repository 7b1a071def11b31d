// libFuzzer target for the checker of codes (built and run by scripts/fuzz code-check): a
// certificate and its RSA key are made once, in the process; each input gives the two CNPJs
// and either the code's text or a message the key signs (with SHA-256, SHA-1 or no digest)
// for a code, and the code is checked with and without a list of known taxpayers.
//
// Input: byte 0 chooses (bits 0-1: the text as it is, or signed with SHA-256, SHA-1, or
// without a digest; bit 2: with the list), bytes 1-14 the software house's CNPJ, 15-28 the
// taxpayer's, the rest the code's text or the message.
//
// Beyond not crashing, it checks what the checker promises:
// - two 14-digit CNPJs are always checked; anything else is refused as such;
// - "Confere" exactly when the independent verifier accepts the code for the two CNPJs;
// - a code that does not match says why, with a reason for each finding;
// - a taxpayer named from the list is one of the list's, and never "swapped" with itself.

#include "certificate/code_verification.h"
#include "certificate/der_certificate.h"
#include "code_service/code_check.h"
#include "core/binding_message.h"
#include "core/cnpj.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace CodeService;

namespace {

void fail(const char *promise)
{
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

struct Fixture
{
    EVP_PKEY *key = nullptr;
    Certificates::CertificateFacts facts;
    std::unique_ptr<KnownTaxpayers> known;
    std::unique_ptr<CodeChecker> checker;
};

const QString softwareHouse = QStringLiteral("12345678000195");
const QStringList listed = {QStringLiteral("61099008000141"), QStringLiteral("11222333000181"), softwareHouse};

// A self-signed certificate of an RSA-2048 key, with the software house's CNPJ in its CN.
Fixture makeFixture()
{
    Fixture fixture;
    fixture.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    X509 *certificate = X509_new();
    if (!fixture.key || !certificate)
        fail("the fixture's key could not be made");
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 365L * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("EMPRESA FUZZ:12345678000195"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, fixture.key);
    if (X509_sign(certificate, fixture.key, EVP_sha256()) <= 0)
        fail("the fixture's certificate could not be signed");
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    const std::optional<Certificates::DerCertificate> read =
        Certificates::readDerCertificate(QByteArray(reinterpret_cast<const char *>(der), length));
    OPENSSL_free(der);
    X509_free(certificate);
    if (!read)
        fail("the fixture's certificate could not be read");
    fixture.facts = read->facts;
    QList<QPair<QString, QString>> taxpayers;
    for (qsizetype i = 0; i < listed.size(); ++i)
        taxpayers.append({listed.at(i), QStringLiteral("linha %1").arg(i + 2)});
    fixture.known = std::make_unique<KnownTaxpayers>(softwareHouse, taxpayers);
    fixture.checker = std::make_unique<CodeChecker>(fixture.facts);
    return fixture;
}

Fixture &fixture()
{
    static Fixture made = makeFixture();
    return made;
}

// The key's signature of message: over its digest (named), or over the bytes themselves.
QString signedCode(const QByteArray &message, const EVP_MD *digest)
{
    QByteArray signature(512, '\0');
    size_t length = size_t(signature.size());
    if (digest) {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        const bool made = EVP_DigestSignInit(context, nullptr, digest, nullptr, fixture().key) == 1
            && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
                   == 1;
        EVP_MD_CTX_free(context);
        if (!made)
            fail("the fixture's key did not sign");
    } else {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(fixture().key, nullptr);
        const QByteArray bytes = message.left(245);  // what PKCS #1 v1.5 takes with a 2048-bit key
        const bool made = EVP_PKEY_sign_init(context) == 1
            && EVP_PKEY_sign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                             reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()))
                   == 1;
        EVP_PKEY_CTX_free(context);
        if (!made)
            fail("the fixture's key did not sign the bytes");
    }
    signature.resize(qsizetype(length));
    return Certificates::bindingCodeText(signature);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 29)
        return 0;
    const auto *bytes = reinterpret_cast<const char *>(data);
    const uint8_t mode = data[0];
    const QString sh = QString::fromLatin1(bytes + 1, 14);
    const QString tp = QString::fromLatin1(bytes + 15, 14);
    const QByteArray rest(bytes + 29, qsizetype(size - 29));
    QString code;
    switch (mode & 3) {
    case 0: code = QString::fromUtf8(rest); break;
    case 1: code = signedCode(rest, EVP_sha256()); break;
    case 2: code = signedCode(rest, EVP_sha1()); break;
    default: code = signedCode(rest, nullptr); break;
    }
    const KnownTaxpayers *known = (mode & 4) ? fixture().known.get() : nullptr;
    const CodeCheckResult checked = fixture().checker->check(code, sh, tp, known);

    const QByteArray message = Core::bindingMessage(sh, tp);
    if (message.isEmpty()) {
        if (checked || checked.cause() != CheckFailure::InvalidCnpj)
            fail("CNPJs that are not 14 digits taken");
        return 0;
    }
    if (!checked)
        fail("two 14-digit CNPJs and an RSA certificate not checked");
    const bool verified = Certificates::verifyBindingCode(fixture().facts.publicKeyDer, message, code);
    if (checked->matches() != verified)
        fail(verified ? "a code the verifier accepts not said to match" : "a code the verifier refuses said to match");
    if ((mode & 3) == 1 && rest == message && !checked->matches())
        fail("the key's own code of the two CNPJs not said to match");
    for (const CodeFinding &finding : checked->findings) {
        if (finding.text.isEmpty() && finding.kind != checked->findings.first().kind)
            continue;  // a detail may say nothing of its own
        if (finding.text.isEmpty())
            fail("a finding without a reason");
        if (finding.kind == CodeFinding::Kind::OtherTaxpayer) {
            bool fromList = false;
            for (const QString &cnpj : listed)
                fromList = fromList || finding.text.contains(Core::formatCnpj(cnpj));
            if (!known || !fromList)
                fail("another taxpayer named that is not the list's");
            if (finding.text.contains(Core::formatCnpj(sh)) && finding.text.contains(QLatin1String("ordem trocada")))
                fail("the software house's own row said to be swapped");
        }
    }
    if (!checked->matches() && !checked->text().startsWith(QStringLiteral("Não confere")))
        fail("a code that does not match not said so");
    return 0;
}
