#include "windows_store/store_access.h"

#include <QByteArray>

namespace WindowsStore {

PersonalStore openPersonalStore()
{
    PersonalStore store;
    store.handle = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                 CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"MY");
    if (!store.handle)
        store.error = GetLastError();
    return store;
}

std::optional<KeyProviderInfo> keyProviderInfo(const CERT_CONTEXT *context)
{
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) || size == 0)
        return std::nullopt;
    QByteArray bytes(int(size), '\0');
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, bytes.data(), &size))
        return std::nullopt;
    const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(bytes.constData());
    KeyProviderInfo provider;
    if (info->pwszContainerName)
        provider.containerName = QString::fromWCharArray(info->pwszContainerName);
    if (info->pwszProvName)
        provider.providerName = QString::fromWCharArray(info->pwszProvName);
    provider.flags = info->dwFlags;
    return provider;
}

} // namespace WindowsStore
