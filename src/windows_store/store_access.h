#pragma once

// What the store's files share with each other, in Windows' own types.

#include "windows_store/store_certificate.h"

#include <QString>

#include <optional>

#include <windows.h>
#include <wincrypt.h>

namespace WindowsStore {

// The current user's personal store, open for reading while this lives.
struct PersonalStore
{
    HCERTSTORE handle = nullptr;
    unsigned long error = 0;  // why it could not be opened

    PersonalStore() = default;
    PersonalStore(const PersonalStore &) = delete;
    PersonalStore &operator=(const PersonalStore &) = delete;
    PersonalStore(PersonalStore &&other) noexcept : handle(other.handle), error(other.error) { other.handle = nullptr; }
    ~PersonalStore()
    {
        if (handle)
            CertCloseStore(handle, 0);
    }
};
PersonalStore openPersonalStore();

// Where Windows says the certificate's private key is.
struct KeyProviderInfo
{
    QString containerName;
    QString providerName;
    unsigned long flags = 0;
};
// Nothing when Windows links no private key to the certificate.
std::optional<KeyProviderInfo> keyProviderInfo(const CERT_CONTEXT *context);

// The certificate as offered for signing; nothing for an authority's certificate or one
// whose bytes are not a whole certificate.
std::optional<StoreCertificate> storeCertificateOf(const CERT_CONTEXT *context, const KeyProviderInfo &provider);

} // namespace WindowsStore
