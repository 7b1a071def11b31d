#include "windows_store/store_key.h"

#include "windows_store/store_access.h"
#include "windows_store/store_listing.h"
#include "windows_store/system_error.h"

#include <QCryptographicHash>
#include <QScopeGuard>

#include <algorithm>

#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

namespace WindowsStore {

struct StoreKey::Handles
{
    StoreCertificate certificate;
    PCCERT_CONTEXT context = nullptr;
    NCRYPT_KEY_HANDLE cngKey = 0;
    HCRYPTPROV provider = 0;  // a CryptoAPI key: its provider, and which of its key pairs
    DWORD keySpec = 0;
    bool releaseProvider = false;
    QString route;

    ~Handles()
    {
        if (cngKey)
            NCryptFreeObject(cngKey);
        if (provider && releaseProvider)
            CryptReleaseContext(provider, 0);
        if (context)
            CertFreeCertificateContext(context);
    }
};

namespace {

using Opening = StoreKey::Opening;

Opening failed(StoreFailure failure, unsigned long error, const QString &step)
{
    return storeFailure<Opening>(failure, QStringLiteral("%1: %2").arg(step, systemErrorText(error)));
}

Opening failedWithSystemError(const QString &step)
{
    const unsigned long error = GetLastError();
    return failed(failureFromError(error), error, step);
}

QString providerParameter(HCRYPTPROV provider, DWORD parameter)
{
    DWORD size = 0;
    if (!CryptGetProvParam(provider, parameter, nullptr, &size, 0) || size == 0)
        return {};
    QByteArray bytes(int(size), '\0');
    if (!CryptGetProvParam(provider, parameter, reinterpret_cast<BYTE *>(bytes.data()), &size, 0))
        return {};
    return QString::fromLocal8Bit(bytes.constData());  // the provider's ANSI text, ended by its NUL
}

// Which key pair of the container signs. Windows gives AT_KEYEXCHANGE or AT_SIGNATURE; a
// provider that gives neither is asked which it holds.
DWORD keyPairOf(HCRYPTPROV provider, DWORD given)
{
    if (given == AT_KEYEXCHANGE || given == AT_SIGNATURE)
        return given;
    for (const DWORD keyPair : {DWORD(AT_KEYEXCHANGE), DWORD(AT_SIGNATURE)}) {
        HCRYPTKEY key = 0;
        if (CryptGetUserKey(provider, keyPair, &key)) {
            CryptDestroyKey(key);
            return keyPair;
        }
    }
    return AT_KEYEXCHANGE;
}

bool hashesWithSha256(HCRYPTPROV provider, unsigned long *error)
{
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        *error = GetLastError();
        return false;
    }
    CryptDestroyHash(hash);
    return true;
}

// The key's new route, said for the diagnostics.
using Reopening = Core::Result<QString, StoreFailure>;

// Microsoft's old software providers know no SHA-256; the AES provider opens the same
// container (the key stays where it is) and signs with it.
Reopening reopenWithAesProvider(StoreKey::Handles &handles, const KeyProviderInfo &info, unsigned long refusal,
                                bool allowed)
{
    const auto failed = [](unsigned long error, const QString &step) {
        return storeFailure<Reopening>(StoreFailure::AlgorithmRefused,
                                       QStringLiteral("%1: %2").arg(step, systemErrorText(error)));
    };
    const QString providerName = providerParameter(handles.provider, PP_NAME);
    if (!allowed || !isMicrosoftSoftwareProvider(providerName))
        return failed(refusal,
                      QStringLiteral("SHA-256 em %1").arg(providerName.isEmpty() ? info.providerName : providerName));
    QString container = info.containerName;
    if (container.isEmpty())
        container = providerParameter(handles.provider, PP_CONTAINER);
    HCRYPTPROV aes = 0;
    const std::wstring containerName = container.toStdWString();
    if (!CryptAcquireContextW(&aes, containerName.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              info.flags & CRYPT_MACHINE_KEYSET)) {
        const unsigned long error = GetLastError();
        return failed(error, QStringLiteral("SHA-256 recusado por %1; o provedor AES não abriu a chave").arg(providerName));
    }
    unsigned long error = 0;
    if (!hashesWithSha256(aes, &error)) {
        CryptReleaseContext(aes, 0);
        return failed(error, QStringLiteral("SHA-256 no provedor AES"));
    }
    if (handles.releaseProvider)
        CryptReleaseContext(handles.provider, 0);
    handles.provider = aes;
    handles.releaseProvider = true;
    handles.keySpec = keyPairOf(aes, handles.keySpec);
    return Reopening::success(QStringLiteral("%1, reaberta pelo provedor AES do Windows").arg(providerName));
}

} // namespace

StoreKey::Signature signWithCngKey(quintptr keyHandle, const QByteArray &message)
{
    const auto key = NCRYPT_KEY_HANDLE(keyHandle);
    QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    DWORD size = 0;
    SECURITY_STATUS status = NCryptSignHash(key, &padding, reinterpret_cast<BYTE *>(digest.data()), DWORD(digest.size()),
                                            nullptr, 0, &size, BCRYPT_PAD_PKCS1);
    QByteArray signature;
    if (status == ERROR_SUCCESS) {
        signature.resize(int(size));
        status = NCryptSignHash(key, &padding, reinterpret_cast<BYTE *>(digest.data()), DWORD(digest.size()),
                                reinterpret_cast<BYTE *>(signature.data()), size, &size, BCRYPT_PAD_PKCS1);
    }
    if (status != ERROR_SUCCESS)
        return storeFailure<StoreKey::Signature>(
            failureFromError(static_cast<unsigned long>(status)),
            QStringLiteral("NCryptSignHash: %1").arg(systemErrorText(static_cast<unsigned long>(status))));
    signature.resize(int(size));
    return StoreKey::Signature::success(signature);
}

namespace {

StoreKey::Signature signWithCryptoApi(HCRYPTPROV provider, DWORD keySpec, const QByteArray &message)
{
    const auto refused = [](const QString &step) {
        const unsigned long error = GetLastError();
        return storeFailure<StoreKey::Signature>(failureFromError(error),
                                                 QStringLiteral("%1: %2").arg(step, systemErrorText(error)));
    };
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash))
        return refused(QStringLiteral("CryptCreateHash"));
    const auto destroy = qScopeGuard([hash] { CryptDestroyHash(hash); });
    if (!CryptHashData(hash, reinterpret_cast<const BYTE *>(message.constData()), DWORD(message.size()), 0))
        return refused(QStringLiteral("CryptHashData"));
    DWORD size = 0;
    if (!CryptSignHashW(hash, keySpec, nullptr, 0, nullptr, &size))
        return refused(QStringLiteral("CryptSignHash"));
    QByteArray signature(int(size), '\0');
    if (!CryptSignHashW(hash, keySpec, nullptr, 0, reinterpret_cast<BYTE *>(signature.data()), &size))
        return refused(QStringLiteral("CryptSignHash"));
    signature.resize(int(size));
    // CryptoAPI gives the signature least significant byte first.
    std::reverse(signature.begin(), signature.end());
    return StoreKey::Signature::success(signature);
}

} // namespace

StoreKey::StoreKey(std::unique_ptr<Handles> handles) : d(std::move(handles))
{
}

StoreKey::~StoreKey() = default;

const StoreCertificate &StoreKey::certificate() const
{
    return d->certificate;
}

bool StoreKey::isCngKey() const
{
    return d->cngKey != 0;
}

QString StoreKey::keyRoute() const
{
    return d->route;
}

StoreKey::Opening StoreKey::open(const QByteArray &thumbprint, const KeyOptions &options)
{
    const PersonalStore store = openPersonalStore();
    if (!store.handle)
        return failed(StoreFailure::StoreNotOpened, store.error, QStringLiteral("CertOpenStore(MY)"));
    QByteArray hash = thumbprint;
    CRYPT_HASH_BLOB blob{DWORD(hash.size()), reinterpret_cast<BYTE *>(hash.data())};
    auto handles = std::make_unique<Handles>();
    handles->context =
        CertFindCertificateInStore(store.handle, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob,
                                   nullptr);
    if (!handles->context)
        return storeFailure<Opening>(StoreFailure::CertificateNotFound);
    const std::optional<KeyProviderInfo> info = keyProviderInfo(handles->context);
    if (!info)
        return storeFailure<Opening>(StoreFailure::KeyNotOnThisComputer,
                                     QStringLiteral("o certificado não tem chave privada associada "
                                                    "(CERT_KEY_PROV_INFO_PROP_ID)"));
    const std::optional<StoreCertificate> certificate = storeCertificateOf(handles->context, *info);
    if (!certificate)
        return Opening::failure(StoreFailure::KeyRefused,
                                QStringLiteral("Este certificado do repositório não assina códigos: ele não pôde ser "
                                               "lido, ou é de uma autoridade certificadora."));
    handles->certificate = *certificate;
    handles->route = info->providerName;

    // A CNG key where there is one; the middleware's PIN dialog, if any, belongs to the window.
    HWND window = reinterpret_cast<HWND>(options.parentWindow);
    DWORD flags = CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG;
    if (window)
        flags |= CRYPT_ACQUIRE_WINDOW_HANDLE_FLAG;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    BOOL callerFrees = FALSE;
    if (!CryptAcquireCertificatePrivateKey(handles->context, flags, window ? &window : nullptr, &key, &keySpec,
                                           &callerFrees))
        return failedWithSystemError(QStringLiteral("CryptAcquireCertificatePrivateKey (%1)").arg(info->providerName));
    if (keySpec == CERT_NCRYPT_KEY_SPEC) {
        handles->cngKey = key;  // always the caller's to free, without the cache flag
        return Opening::success(std::unique_ptr<StoreKey>(new StoreKey(std::move(handles))));
    }
    handles->provider = key;
    handles->releaseProvider = callerFrees;
    handles->keySpec = keyPairOf(key, keySpec);
    unsigned long refusal = 0;
    if (hashesWithSha256(key, &refusal))
        return Opening::success(std::unique_ptr<StoreKey>(new StoreKey(std::move(handles))));
    if (failureFromError(refusal) != StoreFailure::AlgorithmRefused)
        return failed(failureFromError(refusal), refusal, QStringLiteral("CryptCreateHash(SHA-256)"));
    const Reopening reopened = reopenWithAesProvider(*handles, *info, refusal, options.reopenWithAesProvider);
    if (!reopened)
        return Opening::failure(reopened);
    handles->route = reopened.value();
    return Opening::success(std::unique_ptr<StoreKey>(new StoreKey(std::move(handles))));
}

StoreKey::Signature StoreKey::sign(const QByteArray &message)
{
    if (d->cngKey)
        return signWithCngKey(quintptr(d->cngKey), message);
    return signWithCryptoApi(d->provider, d->keySpec, message);
}

} // namespace WindowsStore
