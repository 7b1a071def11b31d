/*
 * Builds PKCS #12 files in memory with OpenSSL: certificates and keys become bags, bags become
 * safes, and the safes are joined, given a MAC, encoded as DER and written out. A second function
 * alters a certificate's end date and signs it again. Any failing step logs OpenSSL's error and
 * returns false; the handles free what was made so far.
 */
#include "pkcs12_assembler.h"

#include "certificate/openssl_handles.h"

#include <QDebug>
#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <memory>

namespace {

using Certificates::FreedWith;
using KeyHandle = Certificates::EvpPkeyHandle;
using CertificateHandle = Certificates::X509Handle;
using Certificates::Pkcs12Handle;
using TimeHandle = std::unique_ptr<ASN1_GENERALIZEDTIME, FreedWith<ASN1_GENERALIZEDTIME_free>>;

// Frees the bags along with the stack that holds them.
struct FreeBags
{
    void operator()(STACK_OF(PKCS12_SAFEBAG) *bags) const { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
};
struct FreeSafes
{
    void operator()(STACK_OF(PKCS7) *safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable file gives empty bytes, from which the reader gets nothing, so callers see a null
// handle in that case as well as for bad PEM.
template <typename Handle, typename Reader>
Handle readPem(const QString &path, Reader reader)
{
    const QByteArray pem = readFile(path);
    // The BIO reads straight from pem's memory without a copy, so pem has to outlive it.
    const std::unique_ptr<BIO, FreedWith<BIO_free>> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Handle(bio ? reader(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

KeyHandle readKey(const QString &path)
{
    return readPem<KeyHandle>(path, PEM_read_bio_PrivateKey);
}

CertificateHandle readCertificate(const QString &path)
{
    return readPem<CertificateHandle>(path, PEM_read_bio_X509);
}

// Returns false so that callers can report and leave in one statement. It shows the oldest queued
// error and empties the queue, so the next report does not show a stale one.
bool failed(const char *what)
{
    qWarning() << what << "failed:" << ERR_error_string(ERR_get_error(), nullptr);
    ERR_clear_error();
    return false;
}

} // namespace

bool assemblePkcs12(const QString &path, const QString &password, const Pkcs12Layout &layout)
{
    const QByteArray secret = password.toUtf8();
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeBags> certificateBags;
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeBags> keyBags;
    std::unique_ptr<STACK_OF(PKCS7), FreeSafes> safes;

    for (const QString &certPem : layout.certPems) {
        const CertificateHandle certificate = readCertificate(certPem);
        // PKCS12_add_cert makes the stack when the pointer is null and otherwise appends to it, so
        // the handle lends out its raw pointer. It takes it back before the result is checked, and
        // a failure frees the stack.
        STACK_OF(PKCS12_SAFEBAG) *bags = certificateBags.release();
        const bool added = certificate && PKCS12_add_cert(&bags, certificate.get());
        certificateBags.reset(bags);
        if (!added)
            return failed("adding a certificate");
    }
    for (const QString &keyPem : layout.keyPems) {
        const KeyHandle key = readKey(keyPem);
        STACK_OF(PKCS12_SAFEBAG) *bags = keyBags.release();
        const bool added = key
            && PKCS12_add_key(&bags, key.get(), 0, PKCS12_DEFAULT_ITER, NID_aes_256_cbc, secret.constData());
        keyBags.reset(bags);
        if (!added)
            return failed("adding a key");
    }
    STACK_OF(PKCS7) *rawSafes = nullptr;
    // An empty list adds no safe. Certificates are encrypted as a safe; the keys' safe gets -1, no
    // encryption, because each key was already encrypted in its own bag.
    const bool safesMade =
        (!certificateBags
         || PKCS12_add_safe(&rawSafes, certificateBags.get(), NID_aes_256_cbc, PKCS12_DEFAULT_ITER, secret.constData()))
        && (!keyBags || PKCS12_add_safe(&rawSafes, keyBags.get(), -1, 0, nullptr));
    // Taken over before the check, so a first safe is freed if the second fails.
    safes.reset(rawSafes);
    if (!safesMade)
        return failed("making the safes");

    const Pkcs12Handle pkcs12(PKCS12_add_safes(safes.get(), 0));
    if (!pkcs12)
        return failed("PKCS12_add_safes");
    if (layout.withMac
        && !PKCS12_set_mac(pkcs12.get(), secret.constData(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256()))
        return failed("PKCS12_set_mac");
    // The pointer leads into the PKCS #12 structure itself, so setting it changes the file to be
    // written, while the MAC value remains that of the usual count. Without a MAC there is no
    // count, and the call fails: claimedMacIterations needs withMac.
    if (layout.claimedMacIterations > 0) {
        const ASN1_INTEGER *iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, pkcs12.get());
        if (!iterations || !ASN1_INTEGER_set(const_cast<ASN1_INTEGER *>(iterations), layout.claimedMacIterations))
            return failed("rewriting the MAC iteration count");
    }
    // Starting from null makes i2d_PKCS12 allocate the buffer, which is released with OPENSSL_free
    // once QByteArray has its copy.
    unsigned char *der = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &der);
    if (length <= 0)
        return failed("i2d_PKCS12");
    const bool written = writeFile(path, QByteArray(reinterpret_cast<const char *>(der), length));
    OPENSSL_free(der);
    return written;
}

// The signature covers notAfter, so signing comes after the change. The key has to be the
// certificate's own for the result to verify as self-signed.
bool writeCertificateWithNotAfter(const QString &certPem, const QString &keyPem, const QByteArray &generalizedTime,
                                  const QString &outputPem)
{
    const CertificateHandle certificate = readCertificate(certPem);
    const KeyHandle key = readKey(keyPem);
    const TimeHandle notAfter(ASN1_GENERALIZEDTIME_new());
    if (!certificate || !key || !notAfter)
        return failed("reading the certificate and its key");
    // Set as a bare string: every setter that parses the time would refuse it.
    if (!ASN1_STRING_set(notAfter.get(), generalizedTime.constData(), int(generalizedTime.size()))
        || !X509_set1_notAfter(certificate.get(), notAfter.get())
        || !X509_sign(certificate.get(), key.get(), EVP_sha256()))
        return failed("changing notAfter");
    const std::unique_ptr<BIO, FreedWith<BIO_free>> bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), certificate.get()))
        return failed("writing the certificate");
    char *data = nullptr;
    // data points into memory that the BIO owns, so it is copied and written while bio is alive.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return writeFile(outputPem, QByteArray(data, length));
}
