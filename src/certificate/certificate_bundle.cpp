#include "certificate/certificate_bundle.h"

#include "certificate/openssl_context.h"
#include "certificate/openssl_errors.h"
#include "certificate/openssl_handles.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <memory>

namespace Certificates {

namespace {

using BioHandle = std::unique_ptr<BIO, FreedWith<BIO_free>>;
using Pkcs7Handle = std::unique_ptr<PKCS7, FreedWith<PKCS7_free>>;

// What the file holds, as OpenSSL decoded it, before anything is read from a certificate.
struct Decoded
{
    std::vector<X509Handle> certificates;
    bool damaged = false;  // a PEM block or a DER structure that did not decode
    QString details;
};

bool isPem(const QByteArray &contents)
{
    return contents.contains("-----BEGIN ");
}

// The bytes as one whole DER certificate; nothing when they are not, or are more.
X509Handle wholeDerCertificate(const unsigned char *der, long length, bool trusted = false)
{
    X509Handle certificate(X509_new_ex(libraryContext(), nullptr));
    X509 *decoded = certificate.get();
    const unsigned char *cursor = der;
    if (!certificate || !(trusted ? d2i_X509_AUX(&decoded, &cursor, length) : d2i_X509(&decoded, &cursor, length))
        || cursor != der + length)
        return nullptr;
    return certificate;
}

// The bytes as one whole DER PKCS #7 structure; nothing when they are not, or are more.
Pkcs7Handle wholeDerPkcs7(const unsigned char *der, long length)
{
    const unsigned char *cursor = der;
    Pkcs7Handle bundle(d2i_PKCS7(nullptr, &cursor, length));
    if (!bundle || cursor != der + length)
        return nullptr;
    return bundle;
}

// The certificates a signed PKCS #7 carries; none for another type (data, enveloped).
void takeCertificates(const PKCS7 *bundle, std::vector<X509Handle> &into)
{
    if (!PKCS7_type_is_signed(bundle) || !bundle->d.sign)
        return;
    const STACK_OF(X509) *certificates = bundle->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509 *certificate = sk_X509_value(certificates, i);
        if (certificate && X509_up_ref(certificate) == 1)
            into.emplace_back(certificate);
    }
}

void decodeDer(const QByteArray &contents, Decoded &decoded)
{
    const auto *der = reinterpret_cast<const unsigned char *>(contents.constData());
    const long length = long(contents.size());
    if (X509Handle certificate = wholeDerCertificate(der, length)) {
        decoded.certificates.push_back(std::move(certificate));
        return;
    }
    if (const Pkcs7Handle bundle = wholeDerPkcs7(der, length))
        takeCertificates(bundle.get(), decoded.certificates);
}

// Every PEM block of certificates or of PKCS #7 bundles; blocks of other kinds (a key, a
// request) are passed over.
void decodePem(const QByteArray &contents, Decoded &decoded)
{
    const BioHandle input(BIO_new_mem_buf(contents.constData(), int(contents.size())));
    if (!input)
        return;
    for (;;) {
        char *name = nullptr;
        char *header = nullptr;
        unsigned char *data = nullptr;
        long length = 0;
        if (PEM_read_bio(input.get(), &name, &header, &data, &length) != 1) {
            const unsigned long error = ERR_peek_last_error();
            if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE)
                ERR_clear_error();  // no further block: the end
            else
                decoded.damaged = true;
            break;
        }
        const QByteArray kind(name);
        OPENSSL_free(name);
        OPENSSL_free(header);
        if (kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD || kind == PEM_STRING_X509_TRUSTED) {
            X509Handle certificate = wholeDerCertificate(data, length, kind == PEM_STRING_X509_TRUSTED);
            if (certificate)
                decoded.certificates.push_back(std::move(certificate));
            else
                decoded.damaged = true;
        } else if (kind == PEM_STRING_PKCS7 || kind == PEM_STRING_PKCS7_SIGNED) {
            if (const Pkcs7Handle bundle = wholeDerPkcs7(data, length))
                takeCertificates(bundle.get(), decoded.certificates);
            else
                decoded.damaged = true;
        }
        OPENSSL_free(data);
        if (decoded.damaged)
            break;
    }
}

Decoded decode(const QByteArray &contents)
{
    ERR_clear_error();
    Decoded decoded;
    if (isPem(contents))
        decodePem(contents, decoded);
    else
        decodeDer(contents, decoded);
    decoded.details = takeOpenSslErrors().text;
    return decoded;
}

bool sameCertificate(const DerCertificate &a, const DerCertificate &b)
{
    return a.facts.publicKeyDer == b.facts.publicKeyDer && a.subjectNameDer == b.subjectNameDer
        && a.issuerNameDer == b.issuerNameDer;
}

} // namespace

bool holdsCertificatesOnly(const QByteArray &contents)
{
    return !contents.isEmpty() && !decode(contents).certificates.empty();
}

CertificateBundle readCertificateBundle(const QByteArray &contents)
{
    const Decoded decoded = decode(contents);
    if (decoded.damaged)
        return CertificateBundle::failure(
            Core::FailureCause::NotPkcs12,
            QStringLiteral("O arquivo tem um bloco PEM danificado: não é um certificado X.509 nem um PKCS #7 válido."),
            decoded.details);
    std::vector<DerCertificate> read;
    int keysUnreadable = 0;
    for (const X509Handle &certificate : decoded.certificates) {
        DerProblem problem = DerProblem::None;
        std::optional<DerCertificate> one = readX509Certificate(certificate.get(), &problem);
        if (!one) {
            ++keysUnreadable;
            continue;
        }
        bool repeated = false;
        for (const DerCertificate &earlier : read)
            repeated = repeated || sameCertificate(earlier, *one);
        if (!repeated)
            read.push_back(std::move(*one));
    }
    if (!read.empty())
        return CertificateBundle::success(std::move(read));
    if (keysUnreadable > 0)
        return CertificateBundle::failure(
            Core::FailureCause::KeyNotRsa,
            QStringLiteral("A chave pública do certificado é de um algoritmo que o OpenSSL não conhece: nenhum "
                           "Código de Vinculação pode ser conferido com ela."),
            QStringLiteral("a chave pública não pôde ser decodificada (X509_get0_pubkey)"));
    return CertificateBundle::failure(
        Core::FailureCause::NotPkcs12,
        QStringLiteral("O arquivo escolhido não é um certificado X.509 (PEM ou DER: .cer, .crt, .pem, .der), "
                       "um PKCS #7 (.p7b) nem um PKCS #12 (p12 / pfx) válido."),
        decoded.details.isEmpty() ? QStringLiteral("o arquivo não tem nenhum certificado") : decoded.details);
}

} // namespace Certificates
