// Certificates of the Windows user's store, imported into the test's Wine prefix from the
// files make_store_certificates.sh made with the Linux openssl tool, and the codes their keys
// sign through the store: byte for byte Linux's. Wine keeps every imported key in one key
// container per prefix, so each row empties the store and its containers before importing.
//   GV_STORE_CERTIFICATES  the folder make_store_certificates.sh filled

#include "code_service/certificate_review.h"
#include "code_service/code_maker.h"
#include "code_service/store_and_tokens.h"
#include "code_service/store_key_source.h"
#include "support/store_fixture.h"
#include "wine_detection.h"
#include "windows_store/store_key.h"
#include "windows_store/store_listing.h"
#include "windows_store/system_error.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <windows.h>
#include <ncrypt.h>
#include <winerror.h>

using WindowsStore::StoreFailure;

Q_DECLARE_METATYPE(WindowsStore::StoreFailure)

namespace {

const QString softwareHouse = QStringLiteral("16716114000172");
const QString taxpayer = QStringLiteral("11222333000181");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Review { Clean, Warned, Blocked };

} // namespace

Q_DECLARE_METATYPE(Review)

class WindowsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void signsThroughTheStore_data();
    void signsThroughTheStore();
    void oldProviderSignsOnlyReopenedWithTheAesProvider();
    void anotherKeyInTheContainerGivesNoCode();
    void cngKeySignsAsLinuxDoes();
    void certificateOnATokenAndInTheStoreIsOfferedOnce();
    void systemErrorsAreSaidInPortuguese_data();
    void systemErrorsAreSaidInPortuguese();
    void referencesNameTheThumbprint_data();
    void referencesNameTheThumbprint();

private:
    QString casePath(const QString &name, const QString &file) const { return m_certificates.filePath(name + u'/' + file); }
    QByteArray thumbprintOf(const QString &name) const
    {
        return QByteArray::fromHex(readFile(casePath(name, QStringLiteral("thumbprint"))));
    }
    void import(const QString &name);

    QDir m_certificates;
};

void WindowsStoreTest::initTestCase()
{
    const QString folder = qEnvironmentVariable("GV_STORE_CERTIFICATES");
    QVERIFY2(!folder.isEmpty(), "GV_STORE_CERTIFICATES is not set");
    m_certificates = QDir(folder);
    QVERIFY2(m_certificates.exists(QStringLiteral("modern/code")), qPrintable(folder));
}

void WindowsStoreTest::init()
{
    const QString emptied = StoreFixture::emptyPersonalStore();
    QVERIFY2(emptied.isEmpty(), qPrintable(emptied));
    const WindowsStore::StoreListing listing = WindowsStore::listStoreCertificates();
    QVERIFY(listing);
    QVERIFY(listing->isEmpty());
}

void WindowsStoreTest::cleanupTestCase()
{
    StoreFixture::emptyPersonalStore();
}

void WindowsStoreTest::import(const QString &name)
{
    const QString pfx = casePath(name, QStringLiteral("certificate.pfx"));
    const QString problem = QFile::exists(pfx)
                                ? StoreFixture::importPkcs12(pfx, QString::fromUtf8(readFile(casePath(name, QStringLiteral("password")))))
                                : StoreFixture::addCertificateAlone(casePath(name, QStringLiteral("certificate.der")));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void WindowsStoreTest::signsThroughTheStore_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deleteKeyAfterImport");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<Review>("review");
    QTest::addColumn<StoreFailure>("opening");

    QTest::newRow("modern export (AES-256)") << "modern" << false << true << Review::Clean << StoreFailure::None;
    QTest::newRow("RC2-40 export") << "legacy" << false << true << Review::Clean << StoreFailure::None;
    QTest::newRow("certificate without its key") << "without-key" << false << false << Review::Clean
                                                 << StoreFailure::KeyNotOnThisComputer;
    QTest::newRow("expired") << "expired" << false << true << Review::Warned << StoreFailure::None;
    QTest::newRow("another company's") << "other-company" << false << true << Review::Warned << StoreFailure::None;
    QTest::newRow("the taxpayer's own") << "taxpayer-own" << false << true << Review::Blocked << StoreFailure::None;
    QTest::newRow("an authority's, with its key") << "authority" << false << false << Review::Clean
                                                 << StoreFailure::KeyRefused;
    QTest::newRow("key container deleted after import") << "modern" << true << true << Review::Clean
                                                       << StoreFailure::KeyNotOnThisComputer;
}

void WindowsStoreTest::signsThroughTheStore()
{
    QFETCH(QString, name);
    QFETCH(bool, deleteKeyAfterImport);
    QFETCH(bool, offered);
    QFETCH(Review, review);
    QFETCH(StoreFailure, opening);

    import(name);
    const QByteArray thumbprint = thumbprintOf(name);
    QCOMPARE(thumbprint.size(), 20);
    if (deleteKeyAfterImport) {
        const QString deleted = StoreFixture::deleteKeyOf(thumbprint);
        QVERIFY2(deleted.isEmpty(), qPrintable(deleted));
    }

    // Offered: only a certificate with a key, that is not an authority's; the CA beside it in
    // the .pfx never.
    const WindowsStore::StoreListing listing = WindowsStore::listStoreCertificates();
    QVERIFY(listing);
    QCOMPARE(listing->size(), offered ? 1 : 0);
    if (offered) {
        const WindowsStore::StoreCertificate &listed = listing->first();
        QCOMPARE(listed.thumbprint, thumbprint);
        QCOMPARE(listed.keyPlace, QStringLiteral("Repositório do Windows"));
        QVERIFY(!listed.facts.cnpj.isEmpty());
        const CodeService::CertificateReview checked =
            CodeService::reviewForOneCode(listed.facts, softwareHouse, taxpayer);
        QCOMPARE(checked.blocked(), review == Review::Blocked);
        QCOMPARE(checked.hasWarnings(), review == Review::Warned);
    }

    WindowsStore::StoreKey::Opening opened = WindowsStore::StoreKey::open(thumbprint);
    QCOMPARE(opened.cause(), opening);
    if (!opened) {
        // Said in Portuguese by the store itself, with the system's words kept.
        const QString said = opened.explanation();
        QVERIFY(!said.isEmpty());
        if (opening == StoreFailure::KeyNotOnThisComputer) {
            QCOMPARE(said, WindowsStore::failureDescription(opening));
            QVERIFY2(said.contains(QStringLiteral("não está neste computador")), qPrintable(said));
        }
        return;
    }
    const CodeService::StoreKeySource key(std::move(opened.value()));
    const CodeService::BindingCode code = CodeService::CodeMaker(key).verifiedCode(softwareHouse, taxpayer);
    QVERIFY2(code, qPrintable(code.explanation() + u' ' + code.details()));
    QCOMPARE(code.value().toLatin1(), readFile(casePath(name, QStringLiteral("code"))));
}

void WindowsStoreTest::oldProviderSignsOnlyReopenedWithTheAesProvider()
{
    import(QStringLiteral("modern"));
    WindowsStore::KeyOptions withoutReopening;
    withoutReopening.reopenWithAesProvider = false;
    const WindowsStore::StoreKey::Opening refused =
        WindowsStore::StoreKey::open(thumbprintOf(QStringLiteral("modern")), withoutReopening);
    QCOMPARE(refused.cause(), StoreFailure::AlgorithmRefused);
    QVERIFY2(refused.details().contains(QStringLiteral("0x80090008")), qPrintable(refused.details()));  // NTE_BAD_ALGID

    WindowsStore::StoreKey::Opening reopened = WindowsStore::StoreKey::open(thumbprintOf(QStringLiteral("modern")));
    QVERIFY2(reopened, qPrintable(reopened.details()));
    QVERIFY(!reopened.value()->isCngKey());
    QVERIFY2(reopened.value()->keyRoute().contains(QStringLiteral("AES")), qPrintable(reopened.value()->keyRoute()));
    const WindowsStore::StoreKey::Signature signature =
        reopened.value()->sign((softwareHouse + taxpayer).toLatin1());
    QVERIFY(signature);
    QCOMPARE(signature.value().toBase64(), readFile(casePath(QStringLiteral("modern"), QStringLiteral("code"))));
}

void WindowsStoreTest::anotherKeyInTheContainerGivesNoCode()
{
    // Wine's second import puts its key in the first one's container: the first certificate
    // then points at a key that is not its own. The code it signs is never handed out.
    import(QStringLiteral("modern"));
    import(QStringLiteral("legacy"));
    if (!runningUnderWine())
        QSKIP("Windows keeps each import's key in a container of its own");
    WindowsStore::StoreKey::Opening opened = WindowsStore::StoreKey::open(thumbprintOf(QStringLiteral("modern")));
    QVERIFY2(opened, qPrintable(opened.details()));
    const WindowsStore::StoreKey::Signature raw = opened.value()->sign((softwareHouse + taxpayer).toLatin1());
    QVERIFY(raw);
    QVERIFY(raw.value().toBase64() != readFile(casePath(QStringLiteral("modern"), QStringLiteral("code"))));
    const CodeService::StoreKeySource key(std::move(opened.value()));
    const CodeService::BindingCode code = CodeService::CodeMaker(key).verifiedCode(softwareHouse, taxpayer);
    QCOMPARE(code.cause(), CodeService::SigningFailure::CodeDoesNotMatchCertificate);
    QVERIFY(code.explanation().contains(QStringLiteral("não é a dele")));
}

void WindowsStoreTest::cngKeySignsAsLinuxDoes()
{
    // Wine's store never hands out a CNG key; its key storage provider does sign, with the
    // modern case's key imported into it here.
    const QByteArray pem = readFile(casePath(QStringLiteral("modern"), QStringLiteral("key.pem")));
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    QVERIFY(pkey);
    const auto component = [pkey](const char *name) {
        BIGNUM *number = nullptr;
        EVP_PKEY_get_bn_param(pkey, name, &number);
        QByteArray bytes(BN_num_bytes(number), '\0');
        BN_bn2bin(number, reinterpret_cast<unsigned char *>(bytes.data()));
        BN_free(number);
        return bytes;
    };
    const QByteArray exponent = component(OSSL_PKEY_PARAM_RSA_E);
    const QByteArray modulus = component(OSSL_PKEY_PARAM_RSA_N);
    const QByteArray prime1 = component(OSSL_PKEY_PARAM_RSA_FACTOR1);
    const QByteArray prime2 = component(OSSL_PKEY_PARAM_RSA_FACTOR2);
    EVP_PKEY_free(pkey);
    BCRYPT_RSAKEY_BLOB header{BCRYPT_RSAPRIVATE_MAGIC, ULONG(modulus.size() * 8), ULONG(exponent.size()),
                              ULONG(modulus.size()), ULONG(prime1.size()), ULONG(prime2.size())};
    QByteArray blob(reinterpret_cast<const char *>(&header), sizeof header);
    blob += exponent + modulus + prime1 + prime2;

    NCRYPT_PROV_HANDLE provider = 0;
    if (NCryptOpenStorageProvider(&provider, MS_KEY_STORAGE_PROVIDER, 0) != ERROR_SUCCESS)
        QSKIP("no CNG key storage provider here");
    NCRYPT_KEY_HANDLE key = 0;
    const SECURITY_STATUS imported =
        NCryptImportKey(provider, 0, BCRYPT_RSAPRIVATE_BLOB, nullptr, &key, reinterpret_cast<BYTE *>(blob.data()),
                        DWORD(blob.size()), 0);
    NCryptFreeObject(provider);
    QCOMPARE(quint32(imported), quint32(ERROR_SUCCESS));
    const WindowsStore::StoreKey::Signature signature =
        WindowsStore::signWithCngKey(quintptr(key), (softwareHouse + taxpayer).toLatin1());
    NCryptFreeObject(key);
    QVERIFY2(signature, qPrintable(signature.details()));
    QCOMPARE(signature.value().toBase64(), readFile(casePath(QStringLiteral("modern"), QStringLiteral("code"))));
}

void WindowsStoreTest::certificateOnATokenAndInTheStoreIsOfferedOnce()
{
    import(QStringLiteral("modern"));
    const WindowsStore::StoreListing inStore = WindowsStore::listStoreCertificates();
    QVERIFY(inStore);
    QCOMPARE(inStore->size(), 1);
    Tokens::TokenCertificate sameOnAToken;
    sameOnAToken.der = inStore->first().der;
    sameOnAToken.label = QStringLiteral("same");
    Tokens::TokenCertificate onlyOnAToken;
    onlyOnAToken.der = readFile(casePath(QStringLiteral("without-key"), QStringLiteral("certificate.der")));
    onlyOnAToken.label = QStringLiteral("only on the token");
    QVERIFY(!onlyOnAToken.der.isEmpty());

    const QList<Tokens::TokenCertificate> offered =
        CodeService::tokensNotInStore({sameOnAToken, onlyOnAToken}, inStore.value());
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.first().label, onlyOnAToken.label);
}

// The codes as Windows' own headers name them, not as our table spells them.
void WindowsStoreTest::systemErrorsAreSaidInPortuguese_data()
{
    QTest::addColumn<quint32>("error");
    QTest::addColumn<StoreFailure>("failure");
    QTest::addColumn<QString>("said");
    QTest::newRow("key container missing") << quint32(NTE_BAD_KEYSET) << StoreFailure::KeyNotOnThisComputer
                                           << "não está neste computador";
    QTest::newRow("no key property") << quint32(CRYPT_E_NO_KEY_PROPERTY) << StoreFailure::KeyNotOnThisComputer
                                     << "não está neste computador";
    QTest::newRow("card removed") << quint32(SCARD_W_REMOVED_CARD) << StoreFailure::TokenRemoved << "não está conectado";
    QTest::newRow("no card") << quint32(SCARD_E_NO_SMARTCARD) << StoreFailure::TokenRemoved << "não está conectado";
    QTest::newRow("PIN dialog cancelled") << quint32(SCARD_W_CANCELLED_BY_USER) << StoreFailure::PinCancelled
                                          << "foi cancelada";
    QTest::newRow("cancelled, as an HRESULT") << quint32(HRESULT_FROM_WIN32(ERROR_CANCELLED))
                                              << StoreFailure::PinCancelled << "foi cancelada";
    QTest::newRow("wrong PIN") << quint32(SCARD_W_WRONG_CHV) << StoreFailure::WrongPin << "não foi tentado de novo";
    QTest::newRow("PIN locked") << quint32(SCARD_W_CHV_BLOCKED) << StoreFailure::PinLocked << "bloqueado";
    QTest::newRow("algorithm refused") << quint32(NTE_BAD_ALGID) << StoreFailure::AlgorithmRefused
                                       << "mesmo pelo provedor AES";
    QTest::newRow("anything else") << quint32(NTE_FAIL) << StoreFailure::KeyRefused << "não assinou";
}

void WindowsStoreTest::systemErrorsAreSaidInPortuguese()
{
    QFETCH(quint32, error);
    QFETCH(StoreFailure, failure);
    QFETCH(QString, said);
    QCOMPARE(WindowsStore::failureFromError(error), failure);
    QVERIFY2(WindowsStore::failureDescription(failure).contains(said), qPrintable(WindowsStore::failureDescription(failure)));
    QVERIFY(WindowsStore::systemErrorText(error).contains(QStringLiteral("0x%1").arg(error, 8, 16, QLatin1Char('0'))));
}

void WindowsStoreTest::referencesNameTheThumbprint_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("valid");
    const QString hex = QStringLiteral("c431a255f2cfcdc206199186555b4712eaa83f9a");
    QTest::newRow("as listed") << (QStringLiteral("repositorio:") + hex) << true;
    QTest::newRow("upper case, copied with spaces")
        << QStringLiteral("REPOSITORIO:C4 31 A2 55 F2 CF CD C2 06 19 91 86 55 5B 47 12 EA A8 3F 9A") << true;
    QTest::newRow("with Windows' invisible mark") << (QStringLiteral("repositorio:") + QChar(0x200E) + hex) << true;
    QTest::newRow("one digit short") << (QStringLiteral("repositorio:") + hex.chopped(1)) << false;
    QTest::newRow("not hexadecimal") << (QStringLiteral("repositorio:") + hex.chopped(1) + u'g') << false;
    QTest::newRow("Arabic-Indic digit") << (QStringLiteral("repositorio:") + hex.chopped(1) + QChar(0x0661)) << false;
    QTest::newRow("a file") << QStringLiteral("C:\\certificados\\empresa.pfx") << false;
}

void WindowsStoreTest::referencesNameTheThumbprint()
{
    QFETCH(QString, reference);
    QFETCH(bool, valid);
    const std::optional<QByteArray> thumbprint = WindowsStore::thumbprintFromReference(reference);
    QCOMPARE(thumbprint.has_value(), valid);
    if (valid)
        QCOMPARE(WindowsStore::storeReference(*thumbprint),
                 QStringLiteral("repositorio:c431a255f2cfcdc206199186555b4712eaa83f9a"));
}

QTEST_GUILESS_MAIN(WindowsStoreTest)
#include "tst_windows_store.moc"
