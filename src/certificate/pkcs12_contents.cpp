#include "certificate/pkcs12_contents.h"

#include "certificate/openssl_context.h"
#include "certificate/openssl_errors.h"

#include <openssl/pkcs7.h>

#include <memory>

namespace Certificates {

using Core::FailureCause;

namespace {

struct FreeSafes
{
    void operator()(STACK_OF(PKCS7) *safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};
struct FreeBags
{
    void operator()(STACK_OF(PKCS12_SAFEBAG) *bags) const { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
};
using Pkcs8Handle = std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreedWith<PKCS8_PRIV_KEY_INFO_free>>;

class BagReader
{
public:
    BagReader(Pkcs12Password password, Pkcs12Contents &contents)
        : m_password(password), m_contents(contents)
    {
    }

    bool readSafe(PKCS7 *safe)
    {
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeBags> bags;
        if (PKCS7_type_is_data(safe)) {
            bags.reset(PKCS12_unpack_p7data(safe));
            if (!bags)
                return fail(FailureCause::NotPkcs12);
        } else if (PKCS7_type_is_encrypted(safe)) {
            bags.reset(PKCS12_unpack_p7encdata(safe, m_password.text, m_password.length));
            if (!bags)
                return failDecrypting();
        } else {
            return true;  // signed or enveloped contents: no tool makes them, none reads them
        }
        return readBags(bags.get());
    }

private:
    bool readBags(const STACK_OF(PKCS12_SAFEBAG) *bags)
    {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
            if (!readBag(sk_PKCS12_SAFEBAG_value(bags, i)))
                return false;
        }
        return true;
    }

    bool readBag(const PKCS12_SAFEBAG *bag)
    {
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            return readKey(PKCS12_SAFEBAG_get0_p8inf(bag));
        case NID_pkcs8ShroudedKeyBag: {
            if (m_contents.keys.size() >= maximumPkcs12Keys)
                return fail(FailureCause::NotPkcs12, QStringLiteral("mais de %1 chaves privadas").arg(maximumPkcs12Keys));
            const Pkcs8Handle decrypted(PKCS12_decrypt_skey_ex(bag, m_password.text, m_password.length,
                                                               libraryContext(), nullptr));
            return decrypted ? readKey(decrypted.get()) : failDecrypting();
        }
        case NID_certBag: {
            if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                return true;  // an SDSI certificate or the like
            X509Handle certificate(PKCS12_SAFEBAG_get1_cert(bag));
            if (!certificate)
                return fail(FailureCause::NotPkcs12);
            m_contents.certificates.push_back(std::move(certificate));
            return true;
        }
        case NID_safeContentsBag:
            return readBags(PKCS12_SAFEBAG_get0_safes(bag));
        default:
            return true;  // CRLs, secrets: nothing to do with signing
        }
    }

    bool readKey(const PKCS8_PRIV_KEY_INFO *keyInfo)
    {
        if (m_contents.keys.size() >= maximumPkcs12Keys)
            return fail(FailureCause::NotPkcs12, QStringLiteral("mais de %1 chaves privadas").arg(maximumPkcs12Keys));
        EvpPkeyHandle key(EVP_PKCS82PKEY_ex(keyInfo, libraryContext(), nullptr));
        if (!key)
            return fail(FailureCause::NotPkcs12);
        m_contents.keys.push_back(std::move(key));
        return true;
    }

    // Once the MAC has been checked a failure to decrypt still means another password: files
    // whose parts have passwords of their own, or no MAC at all.
    bool failDecrypting()
    {
        const OpenSslErrors errors = takeOpenSslErrors();
        return fail(errors.algorithmUnsupported ? FailureCause::LegacyCipherUnavailable : FailureCause::WrongPassword,
                    errors.text);
    }

    bool fail(FailureCause cause, const QString &diagnostics = {})
    {
        m_contents.cause = cause;
        m_contents.diagnostics = diagnostics.isEmpty() ? takeOpenSslErrors().text : diagnostics;
        return false;
    }

    Pkcs12Password m_password;
    Pkcs12Contents &m_contents;
};

} // namespace

Pkcs12Contents readPkcs12Contents(const PKCS12 *pkcs12, Pkcs12Password password)
{
    Pkcs12Contents contents;
    const std::unique_ptr<STACK_OF(PKCS7), FreeSafes> safes(PKCS12_unpack_authsafes(pkcs12));
    if (!safes) {
        contents.cause = FailureCause::NotPkcs12;
        contents.diagnostics = takeOpenSslErrors().text;
        return contents;
    }
    BagReader reader(password, contents);
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        if (!reader.readSafe(sk_PKCS7_value(safes.get(), i))) {
            contents.keys.clear();
            contents.certificates.clear();
            return contents;
        }
    }
    contents.cause = FailureCause::None;
    return contents;
}

} // namespace Certificates
