#include "certificate/pkcs12_reader.h"

#include "certificate/certificate_choice.h"
#include "certificate/certificate_file.h"
#include "certificate/facts_from_certificate.h"
#include "certificate/opened_certificate_private.h"
#include "certificate/openssl_context.h"
#include "certificate/openssl_errors.h"
#include "certificate/pkcs12_contents.h"
#include "certificate/rsa_operation.h"

#include "core/cnpj.h"

#include <QStringList>

#include <openssl/err.h>

namespace Certificates {

using Core::FailureCause;

namespace {

// A failure the cause alone says, in its own Portuguese sentence.
OpenResult failure(FailureCause cause, const QString &diagnostics)
{
    return OpenResult::failure(cause, Core::causeDescription(cause), diagnostics);
}

// d2i_PKCS12 alone leaves the structure without a library context, and the MAC check and the
// decryption would then fetch their algorithms from the process's default context, which has
// the legacy ciphers only when an openssl.cnf says so. Decoding into a structure that
// PKCS12_init_ex made for our context keeps the context, as the openssl tool does itself.
Pkcs12Handle decodePkcs12(const WipedBytes &file)
{
    PKCS12 *decoded = PKCS12_init_ex(NID_pkcs7_data, libraryContext(), nullptr);
    const auto *cursor = reinterpret_cast<const unsigned char *>(file.data());
    if (decoded && !d2i_PKCS12(&decoded, &cursor, file.size()))
        decoded = nullptr;  // freed by the failed decoding
    return Pkcs12Handle(decoded);
}

// The UTF-8 bytes of a password, each taken for a character of its own: what OpenSSL before
// 1.1.0 keyed PKCS #12 files with. The openssl tool falls back to it, so this does too.
WipedBytes bytesAsCharacters(const WipedBytes &utf8)
{
    int unicodeLength = 0;
    unsigned char *unicode = OPENSSL_asc2uni(utf8.data(), utf8.size(), nullptr, &unicodeLength);
    if (!unicode)
        return {};
    char *converted = OPENSSL_uni2utf8(unicode, unicodeLength);
    OPENSSL_clear_free(unicode, size_t(unicodeLength));
    if (!converted)
        return {};
    const size_t convertedLength = strlen(converted);
    WipedBytes bytes(QByteArray(converted, qsizetype(convertedLength)));
    OPENSSL_clear_free(converted, convertedLength);
    return bytes;
}

struct SettledPassword
{
    Pkcs12Password password;
    FailureCause cause = FailureCause::Unknown;  // None once a candidate was found right
    QString diagnostics;
};

// The MAC's iteration count; 1 when the file leaves it out, -1 when it cannot be read.
long macIterations(const PKCS12 *pkcs12)
{
    const ASN1_INTEGER *iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, pkcs12);
    return iterations ? ASN1_INTEGER_get(iterations) : 1;
}

// The form of the password the file's MAC was made with. An empty password may have been
// taken as absent or as empty, which PKCS #12 keys differently: both are tried, as
// PKCS12_parse does. A file without a MAC takes the password as given.
SettledPassword settlePassword(PKCS12 *pkcs12, const WipedBytes &utf8, const WipedBytes &olderForm)
{
    const Pkcs12Password given{utf8.data(), utf8.size()};
    if (!PKCS12_mac_present(pkcs12))
        return {given, FailureCause::None, {}};
    const long iterations = macIterations(pkcs12);
    if (iterations < 1 || iterations > maximumMacIterations)
        return {{}, FailureCause::NotPkcs12, QStringLiteral("MAC iteration count %1 out of range").arg(iterations)};

    std::vector<Pkcs12Password> candidates;
    if (utf8.isEmpty())
        candidates = {Pkcs12Password{nullptr, 0}, Pkcs12Password{"", 0}};
    else
        candidates = {given};
    const QByteArrayView older(olderForm.data(), olderForm.size());
    if (!older.isEmpty() && older != QByteArrayView(given.text, given.length))
        candidates.push_back({olderForm.data(), olderForm.size()});

    for (const Pkcs12Password &candidate : candidates) {
        if (PKCS12_verify_mac(pkcs12, candidate.text, candidate.length) == 1)
            return {candidate, FailureCause::None, {}};
        // A MAC that is merely different leaves no error; one that could not be computed does.
        if (ERR_peek_error() != 0)
            return {{}, FailureCause::NotPkcs12, takeOpenSslErrors().text};
    }
    return {{}, FailureCause::WrongPassword, QStringLiteral("a verificação do MAC do PKCS #12 falhou: a senha está errada?")};
}

// The certificate with the key's public half, or null.
X509 *certificateWithKey(const Pkcs12Contents &contents, const EVP_PKEY *key)
{
    for (const X509Handle &certificate : contents.certificates) {
        const QByteArray der = publicKeyDerOf(certificate.get());
        const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
        const EvpPkeyHandle publicKey(d2i_PUBKEY_ex(nullptr, &cursor, long(der.size()), libraryContext(), nullptr));
        if (publicKey && EVP_PKEY_eq(publicKey.get(), key) == 1) {
            ERR_clear_error();
            return certificate.get();
        }
    }
    ERR_clear_error();
    return nullptr;
}

// The first certificate that issued none of the others: the leaf, wherever the chain was put.
X509 *leafCertificate(const Pkcs12Contents &contents)
{
    const auto issuedAnother = [&contents](X509 *candidate) {
        for (const X509Handle &other : contents.certificates) {
            if (other.get() != candidate
                && X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(other.get())) == 0)
                return true;
        }
        return false;
    };
    for (const X509Handle &certificate : contents.certificates) {
        if (!issuedAnother(certificate.get()))
            return certificate.get();
    }
    return contents.certificates.front().get();
}

// A key with what is known of it: its certificate's facts, when the file has its certificate.
struct KeyAndCertificate
{
    EVP_PKEY *key = nullptr;
    CertificateFacts facts;
};

using KeyChoice = Core::Result<KeyAndCertificate>;

KeyChoice keyChosen(KeyAndCertificate chosen, size_t among, const QString &why)
{
    chosen.facts.choiceNote = QStringLiteral("O arquivo tem %1 chaves privadas; foi usada a do certificado %2, %3.")
                                  .arg(among)
                                  .arg(certificateName(chosen.facts), why);
    return KeyChoice::success(std::move(chosen));
}

KeyChoice keysAmbiguous(const std::vector<KeyAndCertificate> &candidates, size_t among,
                        const QString &softwareHouseCnpj)
{
    QStringList names;
    for (const KeyAndCertificate &candidate : candidates)
        names << certificateName(candidate.facts);
    const QString which =
        candidates.empty()
            ? QStringLiteral("nenhuma é de um certificado que o arquivo traz")
            : candidates.size() == 1
            ? QStringLiteral("uma delas é de um certificado que pode ser o da software house: %1")
                  .arg(names.join(QStringLiteral("; ")))
            : QStringLiteral("%1 delas são de certificados que podem ser o da software house: %2")
                  .arg(candidates.size())
                  .arg(names.join(QStringLiteral("; ")));
    const QString how = softwareHouseCnpj.isEmpty() || candidates.empty()
                            ? QStringLiteral("Exporte um arquivo só com o certificado da software house e a sua "
                                             "chave.")
                            : QStringLiteral("Exporte um arquivo só com o certificado da software house (CNPJ %1) e "
                                             "a sua chave.")
                                  .arg(Core::formatCnpj(softwareHouseCnpj));
    return KeyChoice::failure(FailureCause::Unknown,
                              QStringLiteral("O arquivo tem %1 chaves privadas e %2: não é possível saber qual usar. %3")
                                  .arg(among)
                                  .arg(which, how),
                              QStringLiteral("%1 chaves privadas no arquivo").arg(among));
}

// The key that signs. A file's one key is its key, whatever certificate comes with it (the
// checks say when it is not that certificate's). Of several, the one whose certificate has
// the software house's CNPJ, else the only one whose certificate has a CNPJ, else the only
// one with a certificate at all; never the first because it is first.
KeyChoice chooseKey(const Pkcs12Contents &contents, const QString &softwareHouseCnpj)
{
    if (contents.keys.size() == 1) {
        EVP_PKEY *key = contents.keys.front().get();
        X509 *own = certificateWithKey(contents, key);
        X509 *certificate = own ? own : leafCertificate(contents);
        return KeyChoice::success({key, factsFromCertificate(certificate, key, own != nullptr)});
    }
    std::vector<KeyAndCertificate> paired;
    for (const EvpPkeyHandle &key : contents.keys) {
        if (X509 *certificate = certificateWithKey(contents, key.get()))
            paired.push_back({key.get(), factsFromCertificate(certificate, key.get(), true)});
    }
    const size_t among = contents.keys.size();
    const auto having = [&paired](const auto &holds) {
        std::vector<KeyAndCertificate> found;
        for (const KeyAndCertificate &candidate : paired) {
            if (holds(candidate.facts))
                found.push_back(candidate);
        }
        return found;
    };
    if (!softwareHouseCnpj.isEmpty()) {
        const std::vector<KeyAndCertificate> ofSoftwareHouse =
            having([&](const CertificateFacts &facts) { return facts.cnpj == softwareHouseCnpj; });
        if (ofSoftwareHouse.size() == 1)
            return keyChosen(ofSoftwareHouse.front(), among, QStringLiteral("que tem o CNPJ da software house"));
        if (ofSoftwareHouse.size() > 1)
            return keysAmbiguous(ofSoftwareHouse, among, softwareHouseCnpj);
    }
    const std::vector<KeyAndCertificate> withCnpj =
        having([](const CertificateFacts &facts) { return !facts.cnpj.isEmpty(); });
    if (withCnpj.size() == 1)
        return keyChosen(withCnpj.front(), among, QStringLiteral("o único com CNPJ"));
    if (withCnpj.empty() && paired.size() == 1)
        return keyChosen(paired.front(), among, QStringLiteral("a única que tem o seu certificado no arquivo"));
    return keysAmbiguous(withCnpj.empty() ? paired : withCnpj, among, softwareHouseCnpj);
}

// Whether the private key signs what its public half verifies: a key whose public half is
// right and whose private half was damaged would make codes that verify with nothing. One
// signature over a fixed message names such a key at opening for a fraction of a
// millisecond, where the library's full key-pair check (both primes tested) costs tens of
// milliseconds; a damage the signature does not show (a CRT part the library recomputes
// around) makes right codes all the same. Keys that are not RSA are taken as they are: the
// checks after opening say what is wrong with them.
bool keyIsWhole(const EVP_PKEY *key)
{
    RsaOperation signer(key, RsaOperation::Kind::Sign);
    if (!signer.isReady())
        return true;
    static const QByteArray probe = QByteArrayLiteral("gerador-vinculacao: chave inteira?");
    RsaOperation verifier(key, RsaOperation::Kind::Verify);
    const QByteArray signature = signer.sign(probe);
    return verifier.isReady() && !signature.isEmpty() && verifier.verify(probe, signature);
}

OpenResult openBytes(const WipedBytes &file, const WipedBytes &password, const QString &softwareHouseCnpj)
{
    const Pkcs12Handle pkcs12 = decodePkcs12(file);
    if (!pkcs12)
        return failure(FailureCause::NotPkcs12, takeOpenSslErrors().text);

    const WipedBytes olderForm = bytesAsCharacters(password);
    const SettledPassword settled = settlePassword(pkcs12.get(), password, olderForm);
    if (settled.cause != FailureCause::None)
        return failure(settled.cause, settled.diagnostics);

    Pkcs12Contents contents = readPkcs12Contents(pkcs12.get(), settled.password);
    if (contents.cause != FailureCause::None)
        return failure(contents.cause, contents.diagnostics);
    if (contents.keys.empty())
        return failure(FailureCause::NoPrivateKey, QStringLiteral("o arquivo não tem nenhuma chave privada"));
    if (contents.certificates.empty())
        return failure(FailureCause::NotPkcs12, QStringLiteral("o arquivo tem uma chave privada, mas nenhum certificado"));

    KeyChoice chosen = chooseKey(contents, softwareHouseCnpj);
    if (!chosen)
        return OpenResult::failure(chosen);
    if (!keyIsWhole(chosen.value().key))
        return OpenResult::failure(FailureCause::NotPkcs12,
                                   QStringLiteral("A chave privada do arquivo está danificada: as suas partes não "
                                                  "formam um par. Exporte o certificado com a chave novamente."),
                                   QStringLiteral("a assinatura de teste feita com a chave privada não confere com a "
                                                  "sua parte pública (RSA PKCS #1 v1.5, SHA-256)"));
    auto opened = std::make_unique<OpenedCertificate::Private>();
    opened->facts = std::move(chosen.value().facts);
    for (EvpPkeyHandle &key : contents.keys) {
        if (key.get() == chosen.value().key)
            opened->key = std::move(key);
    }
    return OpenResult::success(std::make_unique<OpenedCertificate>(std::move(opened)));
}

} // namespace

OpenResult openPkcs12(const QString &path, const QString &password, const QString &softwareHouseCnpj)
{
    ERR_clear_error();  // what is left over from others would be taken for ours
    const CertificateFileContents file = readCertificateFile(path);
    if (file.cause != FailureCause::None)
        return failure(file.cause, file.diagnostics);
    OpenResult result = openBytes(file.bytes, WipedBytes(password.toUtf8()), softwareHouseCnpj);
    ERR_clear_error();
    return result;
}

} // namespace Certificates
