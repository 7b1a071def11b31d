#include "store_fixture.h"

#include <QFile>

#include <windows.h>
#include <wincrypt.h>

namespace StoreFixture {

namespace {

QString systemError(const char *step)
{
    return QStringLiteral("%1 failed: 0x%2").arg(QLatin1String(step)).arg(qulonglong(GetLastError()), 8, 16, QLatin1Char('0'));
}

// Writable; Wine writes a system store back when it is closed.
HCERTSTORE openPersonalStore()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
}

QString deleteKeyContainer(PCCERT_CONTEXT context)
{
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return {};
    QByteArray bytes(int(size), '\0');
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, bytes.data(), &size))
        return systemError("CertGetCertificateContextProperty");
    const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(bytes.constData());
    HCRYPTPROV unused = 0;
    if (!CryptAcquireContextW(&unused, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                              CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET))
        && GetLastError() != DWORD(NTE_BAD_KEYSET))
        return systemError("CryptAcquireContext(CRYPT_DELETEKEYSET)");
    return {};
}

// Writes the store's changes, and closes it. Wine keeps them in memory until told.
void commitAndClose(HCERTSTORE store)
{
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
}

} // namespace

QString emptyPersonalStore()
{
    HCERTSTORE store = openPersonalStore();
    if (!store)
        return systemError("CertOpenStore");
    QString problem;
    while (PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr)) {
        if (problem.isEmpty())
            problem = deleteKeyContainer(context);
        if (!CertDeleteCertificateFromStore(context)) {  // frees the context
            problem = systemError("CertDeleteCertificateFromStore");
            break;
        }
    }
    commitAndClose(store);
    return problem;
}

QString importPkcs12(const QString &path, const QString &password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    QByteArray contents = file.readAll();
    CRYPT_DATA_BLOB blob{DWORD(contents.size()), reinterpret_cast<BYTE *>(contents.data())};
    const std::wstring passwordText = password.toStdWString();
    HCERTSTORE imported = PFXImportCertStore(&blob, passwordText.c_str(), CRYPT_USER_KEYSET);
    if (!imported)
        return systemError("PFXImportCertStore");
    HCERTSTORE store = openPersonalStore();
    if (!store) {
        CertCloseStore(imported, 0);
        return systemError("CertOpenStore");
    }
    QString problem;
    int added = 0;
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(imported, context))) {
        if (!CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            problem = systemError("CertAddCertificateContextToStore");
        else
            ++added;
    }
    commitAndClose(store);
    CertCloseStore(imported, 0);
    if (problem.isEmpty() && added == 0)
        problem = QStringLiteral("%1 holds no certificate").arg(path);
    return problem;
}

QString addCertificateAlone(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    const QByteArray der = file.readAll();
    HCERTSTORE store = openPersonalStore();
    if (!store)
        return systemError("CertOpenStore");
    QString problem;
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.constData()),
                                          DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
        problem = systemError("CertAddEncodedCertificateToStore");
    commitAndClose(store);
    return problem;
}

QString deleteKeyOf(const QByteArray &thumbprint)
{
    HCERTSTORE store = openPersonalStore();
    if (!store)
        return systemError("CertOpenStore");
    QByteArray hash = thumbprint;
    CRYPT_HASH_BLOB blob{DWORD(hash.size()), reinterpret_cast<BYTE *>(hash.data())};
    PCCERT_CONTEXT context = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                        CERT_FIND_SHA1_HASH, &blob, nullptr);
    QString problem = context ? deleteKeyContainer(context) : QStringLiteral("no certificate with that thumbprint");
    if (context)
        CertFreeCertificateContext(context);
    CertCloseStore(store, 0);
    return problem;
}

} // namespace StoreFixture
