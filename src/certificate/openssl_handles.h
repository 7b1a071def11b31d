#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace Certificates {

// Owners of OpenSSL objects, each freed by its own function.
template <auto freeFunction>
struct FreedWith
{
    template <typename T>
    void operator()(T *object) const { freeFunction(object); }
};

using EvpPkeyHandle = std::unique_ptr<EVP_PKEY, FreedWith<EVP_PKEY_free>>;
using X509Handle = std::unique_ptr<X509, FreedWith<X509_free>>;
using Pkcs12Handle = std::unique_ptr<PKCS12, FreedWith<PKCS12_free>>;
using EvpPkeyCtxHandle = std::unique_ptr<EVP_PKEY_CTX, FreedWith<EVP_PKEY_CTX_free>>;
using EvpMdHandle = std::unique_ptr<EVP_MD, FreedWith<EVP_MD_free>>;

} // namespace Certificates
