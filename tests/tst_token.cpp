/*
 * Lists the certificates on PKCS #11 tokens, opens their keys with a PIN, signs, and matches
 * certificates to pkcs11: URIs, checking the result or the failure of each step. Listings and
 * signatures run against software tokens filled once in initTestCase, whose labels, PINs and
 * serial the later tests rely on. PIN states, a module already initialised and calls that hang are
 * staged with a fake module, which is set up through settings and judged by its call log. A token
 * signature is compared byte for byte with the one the same key makes from a PKCS #12 file.
 */
#include "certificate/code_verification.h"
#include "certificate/pkcs12_reader.h"
#include "certificate_factory.h"
#include "file_bytes.h"
#include "soft_tokens.h"
#include "token/pkcs11_uri.h"
#include "token/token_certificate.h"
#include "token/token_module.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <chrono>

using namespace Tokens;
using namespace std::chrono_literals;

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");
// The first 14 digits are softwareHouse and the other 14 are the CNPJ of EMPRESA C. Token and file
// signatures must both be made over these same bytes to be comparable.
const QByteArray signedMessage = "1234567800019511222333000181";

// A key and its certificate naming cnpj as e-CNPJ certificates do, issued by issuer or
// self-signed.
CertificateKey makeCompanyKey(const QString &dir, const QString &name, const QString &cnpj,
                              const CertificateKey *issuer = nullptr)
{
    CertificateRequest request;
    request.commonName = name + ":" + cnpj;
    request.extensions = {"subjectAltName=otherName:2.16.76.1.3.3;UTF8:" + cnpj};
    request.issuer = issuer;
    return makeCertificate(dir, name, request);
}

// The signature the file path makes with the same key.
QByteArray fileSignature(const QString &dir, const CertificateKey &key)
{
    // baseName() stops at the first dot, so the .p12 is named after the key alone, and a later
    // call for the same key uses the same path.
    const QString pkcs12 = QDir(dir).filePath(QFileInfo(key.keyPem).baseName() + ".p12");
    // An empty result stands for failure here and when the PKCS #12 file does not open;
    // signingOnSoftwareTokens rules it out by checking the size first.
    if (!makePkcs12(key, pkcs12, {"senha"}))
        return {};
    const Certificates::OpenResult opened = Certificates::openPkcs12(pkcs12, "senha");
    return opened ? opened.value()->sign(signedMessage) : QByteArray();
}

// The module's answer, if it comes within half a minute; a module that hangs is left behind
// rather than hang the test.
template <typename T>
std::optional<T> answerWithin(TokenModule &module, std::future<T> answer)
{
    // The future is taken by value, so the caller gives it up. On a timeout abandon() has to come
    // before the return, because the caller then destroys the module, which must not wait for the
    // stuck call.
    if (answer.wait_for(30s) != std::future_status::ready) {
        module.abandon();
        return std::nullopt;
    }
    return answer.get();
}

// Gives the first certificate on the token with that label, or null when there is none. The
// pointer leads into the listing, so the listing must be kept in a variable for as long as the
// pointer is used.
const TokenCertificate *findOnToken(const CertificateListing &listing, const QString &tokenLabel)
{
    for (const TokenCertificate &certificate : listing.value()) {
        if (certificate.tokenLabel == tokenLabel)
            return &certificate;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of its _data slot. The tokens made in initTestCase stay for the whole run, so a test that adds
// one changes what later listings return.
class TokenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listingShowsEachSigningCertificateOnce();
    void signingOnSoftwareTokens_data();
    void signingOnSoftwareTokens();
    void modulesThatCannotBeUsed_data();
    void modulesThatCannotBeUsed();
    void pinStatesOfAFakeToken_data();
    void pinStatesOfAFakeToken();
    void moduleInitialisedByAnotherIsLeftInitialised();
    void moduleThatNeverAnswersIsLeftBehind_data();
    void moduleThatNeverAnswersIsLeftBehind();
    void uriNamesCertificates_data();
    void uriNamesCertificates();
    // Last: it adds tokens the listings above do not expect.
    void renewedCertificateComesFirst_data();
    void renewedCertificateComesFirst();

private:
    // Holds the keys, certificates, PKCS #12 files and the pipe. It is declared before m_tokens,
    // so it is destroyed after it.
    QTemporaryDir m_work;
    std::unique_ptr<SoftTokens> m_tokens;
    CertificateKey m_issuer;
    CertificateKey m_keyA;  // on "Token A", beside its issuer's certificate
    CertificateKey m_keyB;  // on "Token B", asks for the PIN at every signature
    CertificateKey m_keyC;  // its certificate alone on "Token Sem Chave"
    // Known only once addToken has made the token, so the URI rows write SERIAL and the test puts
    // this value in its place.
    QString m_serialA;
};

// Builds what the other tests share: four keys with certificates and four software tokens. A check
// that fails here keeps Qt Test from running the tests at all, so they need not check the shared
// keys again.
void TokenTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_tokens = std::make_unique<SoftTokens>();
    QVERIFY(m_tokens->isValid());
    const QString dir = m_work.path();
    CertificateRequest authority;
    authority.commonName = "AC de Teste";
    // Marks this as an authority whose key may only sign certificates. The listing is expected to
    // leave it out although it lies on Token A.
    authority.extensions = {"basicConstraints=critical,CA:true", "keyUsage=critical,keyCertSign"};
    m_issuer = makeCertificate(dir, "ac", authority);
    m_keyA = makeCompanyKey(dir, "EMPRESA A", softwareHouse, &m_issuer);
    m_keyB = makeCompanyKey(dir, "EMPRESA B", "61099008000141");
    m_keyC = makeCompanyKey(dir, "EMPRESA C", "11222333000181");
    for (const CertificateKey *key : {&m_issuer, &m_keyA, &m_keyB, &m_keyC})
        QVERIFY(key->isValid());
    // The fake module's certificate setting is given the DER file, while the software tokens take
    // the PEM one.
    QVERIFY(runOpenssl({"x509", "-in", m_keyA.certPem, "-outform", "DER", "-out", m_keyA.certPem + ".der"}));

    m_serialA = m_tokens->addToken("Token A", "1234");
    QVERIFY(!m_serialA.isEmpty());
    // The key and its certificate carry the same id, 01, which pairs them on the token. Token B
    // uses 01 as well, so an id alone does not tell the two certificates apart.
    QVERIFY(m_tokens->addKey("Token A", "1234", m_keyA.keyPem, "\x01"));
    QVERIFY(m_tokens->addCertificate("Token A", m_keyA.certPem, "\x01", "Certificado A"));
    QVERIFY(m_tokens->addCertificate("Token A", m_issuer.certPem, "\x02", "AC"));
    QVERIFY(!m_tokens->addToken("Token B", "5678").isEmpty());
    // The last argument makes this the key that wants the PIN again for each signature.
    QVERIFY(m_tokens->addKey("Token B", "5678", m_keyB.keyPem, "\x01", true));
    QVERIFY(m_tokens->addCertificate("Token B", m_keyB.certPem, "\x01", "Certificado B"));
    // Stays empty, so the listing has to cope with a token that holds nothing.
    QVERIFY(!m_tokens->addToken("Token Vazio", "4321").isEmpty());
    QVERIFY(!m_tokens->addToken("Token Sem Chave", "1111").isEmpty());
    QVERIFY(m_tokens->addCertificate("Token Sem Chave", m_keyC.certPem, "\x07", "Certificado C"));
    // mkfifo returns 0 on success. Nothing ever opens the pipe for writing, so a plain open for
    // reading would block; modulesThatCannotBeUsed depends on that.
    QCOMPARE(mkfifo(QFile::encodeName(m_work.filePath("pipe.so")).constData(), 0600), 0);
}

void TokenTest::listingShowsEachSigningCertificateOnce()
{
    // No PIN is given anywhere in this test: listing has to work without a login.
    TokenModule module(SoftTokens::modulePath());
    const CertificateListing listing = module.listCertificates().get();
    QCOMPARE(listing.cause(), TokenFailure::None);

    QStringList labels;
    for (const TokenCertificate &certificate : listing.value())
        labels << certificate.tokenLabel + "/" + certificate.label;
    // Sorted so that the comparison does not depend on the order in which the slots are read.
    // Comparing the whole list also catches a certificate listed twice.
    labels.sort();
    // The issuer's certificate beside A is no certificate to sign with; the empty token has none.
    QCOMPARE(labels, QStringList({"Token A/Certificado A", "Token B/Certificado B", "Token Sem Chave/Certificado C"}));

    const TokenCertificate *a = findOnToken(listing, "Token A");
    QVERIFY(a);
    QCOMPARE(a->tokenSerial, m_serialA);
    QCOMPARE(a->id, QByteArray("\x01"));
    QCOMPARE(a->facts.cnpj, softwareHouse);
    QCOMPARE(a->facts.subjectCommonName, "EMPRESA A:" + softwareHouse);
    QCOMPARE(a->facts.issuerCommonName, "AC de Teste");
    QVERIFY(a->facts.notBefore.isValid() && a->facts.notAfter > a->facts.notBefore);
    QCOMPARE(a->facts.keyType, "RSA");
    // 2048 bits make a signature of 2048 / 8 = 256 bytes, the size signingOnSoftwareTokens
    // expects.
    QCOMPARE(a->facts.keyBits, 2048);
    QVERIFY(!a->pinState.locked && !a->pinState.finalTry && !a->pinState.pinPad);
    // The name shown must carry the CNPJ with its punctuation, 12345678000195 as
    // 12.345.678/0001-95, and the token's label.
    QVERIFY2(displayName(*a).contains("12.345.678/0001-95") && displayName(*a).contains("Token A"),
             qPrintable(displayName(*a)));
}

void TokenTest::signingOnSoftwareTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<TokenFailure>("failure");
    QTest::addColumn<QString>("message");  // a part of what the user reads

    // The message stays empty in the rows that succeed, since the test reads it only after a
    // failure.
    QTest::newRow("right PIN") << "Token A" << "1234" << TokenFailure::None << "";
    QTest::newRow("key that asks for the PIN at every signature") << "Token B" << "5678" << TokenFailure::None << "";
    QTest::newRow("wrong PIN") << "Token A" << "0000" << TokenFailure::WrongPin << "PIN incorreto";
    // 1234 opens Token A but Token B was made with 5678, so the PIN is judged by the token the
    // certificate is on.
    QTest::newRow("another token's PIN") << "Token B" << "1234" << TokenFailure::WrongPin << "PIN incorreto";
    QTest::newRow("no PIN") << "Token A" << "" << TokenFailure::PinMissing << "Digite o PIN";
    // 1111 is the right PIN for this token, so the failure can come only from the missing key. The
    // certificate is still listed, and the lack shows when the key is opened.
    QTest::newRow("certificate without its key") << "Token Sem Chave" << "1111" << TokenFailure::KeyNotFound
                                                 << "chave privada";
}

void TokenTest::signingOnSoftwareTokens()
{
    QFETCH(QString, token);
    QFETCH(QString, pin);
    QFETCH(TokenFailure, failure);
    QFETCH(QString, message);

    TokenModule module(SoftTokens::modulePath());
    const CertificateListing listing = module.listCertificates().get();
    const TokenCertificate *chosen = findOnToken(listing, token);
    QVERIFY(chosen);
    // Asking for the status must succeed in every row, also for the token that has no key, before
    // any PIN is tried.
    QCOMPARE(module.status(*chosen).get().cause(), TokenFailure::None);

    TokenModule::KeyOpening opening = module.openKey(*chosen, pin).get();
    QCOMPARE(opening.cause(), failure);
    // A failed opening converts to false and holds no key, so the test ends here after checking
    // the text; going on would use a key that is not there.
    if (failure != TokenFailure::None) {
        QVERIFY(!opening);
        const QString text = opening.explanation();
        QVERIFY2(text.contains(message), qPrintable(text));
        return;
    }
    QVERIFY(opening);
    // Only rows for Token A and Token B get this far, as the Token Sem Chave row expects a
    // failure.
    const CertificateKey &key = token == "Token A" ? m_keyA : m_keyB;
    const QByteArray expected = fileSignature(m_work.path(), key);
    // Also rejects the empty array fileSignature gives on failure, which would otherwise be a
    // confusing thing to compare with.
    QCOMPARE(expected.size(), 256);
    // Twice: a key that asks for the PIN at every signature gets it each time.
    for (int round = 0; round < 2; ++round) {
        const TokenSignature signature = opening.value()->sign(signedMessage).get();
        QVERIFY2(signature.succeeded(), qPrintable(signature.details()));
        // RSA PKCS #1 v1.5 signatures have no random part, so the same key and message give equal
        // bytes from the token and the file, and in both rounds.
        QCOMPARE(signature.value(), expected);
        // Checks the signature against the public key the listing reported, which ties the listed
        // certificate to the key that was opened.
        QVERIFY(Certificates::verifyBindingCode(chosen->facts.publicKeyDer, signedMessage,
                                                Certificates::bindingCodeText(signature.value())));
    }
}

void TokenTest::modulesThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("modulePath");  // %1: the work folder
    QTest::addColumn<TokenFailure>("failure");
    QTest::addColumn<QString>("diagnostics");  // a part of the loader's words

    QTest::newRow("path that does not exist") << "%1/nao-existe.so" << TokenFailure::NoModule << "no such file";
    QTest::newRow("file that is no library") << "%1/EMPRESA A.cert.pem" << TokenFailure::ModuleNotLoadable
                                             << "EMPRESA A.cert.pem";
    // The diagnostics are left empty because contains("") is true for any text, so this row checks
    // the cause but not the loader's words.
    QTest::newRow("library that is no module") << QString(GV_SOFT_TOKEN_MAKER) << TokenFailure::ModuleNotLoadable
                                               << "";
    // The loader would wait for ever on a pipe; a folder or a device holds no module either.
    QTest::newRow("named pipe") << "%1/pipe.so" << TokenFailure::ModuleNotAFile << "not a regular file";
    QTest::newRow("device") << "/dev/zero" << TokenFailure::ModuleNotAFile << "not a regular file";
    QTest::newRow("folder") << "%1" << TokenFailure::ModuleNotAFile << "a directory";
}

void TokenTest::modulesThatCannotBeUsed()
{
    QFETCH(QString, modulePath);
    QFETCH(TokenFailure, failure);
    QFETCH(QString, diagnostics);

    // arg() prints a warning when the string has no %1, as in the rows with a fixed path, so it is
    // called only where there is a place to fill.
    const QString path = modulePath.contains("%1") ? modulePath.arg(m_work.path()) : modulePath;
    TokenModule module(path);
    // Waits with a limit because a module path that blocks, such as the pipe, would otherwise stop
    // the whole run.
    const std::optional<CertificateListing> answer = answerWithin(module, module.listCertificates());
    QVERIFY2(answer, "the module did not answer");
    const CertificateListing &listing = *answer;
    QCOMPARE(listing.cause(), failure);
    QVERIFY(!listing.succeeded());  // no certificates offered
    QVERIFY2(listing.details().contains(diagnostics), qPrintable(listing.details()));
    QVERIFY(listing.explanation().contains(path));
}

void TokenTest::pinStatesOfAFakeToken_data()
{
    QTest::addColumn<QStringList>("config");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("warning");        // before the try, a part of it
    QTest::addColumn<TokenFailure>("failure");
    QTest::addColumn<QString>("message");        // after, a part of it
    QTest::addColumn<QStringList>("calls");      // the module's log of logins, logouts, closings

    // The rows are built before the path of the key is put in; the test replaces %1 with the PEM
    // file of m_keyA.
    const QString key = "key=%1";
    // The PIN is the right one, yet no call may be logged: a locked token has to be refused from
    // its flags, before C_Login.
    QTest::newRow("locked: no try at all")
        << QStringList{"flags=locked", "pin=1234", key} << "1234" << "" << TokenFailure::PinLocked
        << "nenhuma tentativa foi feita" << QStringList{};
    // After a failed C_Login there is no C_Logout, but the session is still closed.
    QTest::newRow("final try, wrong PIN: locked after")
        << QStringList{"flags=finalTry", "pin=1234", key} << "9999" << "única tentativa" << TokenFailure::WrongPin
        << "agora está bloqueado" << QStringList{"C_OpenSession", "C_Login user=1 pin", "C_CloseSession"};
    QTest::newRow("count low, wrong PIN")
        << QStringList{"flags=countLow", "pin=1234", key} << "9999" << "poucas antes do bloqueio"
        << TokenFailure::WrongPin << "Restam poucas tentativas"
        << QStringList{"C_OpenSession", "C_Login user=1 pin", "C_CloseSession"};
    QTest::newRow("count low, right PIN signs")
        << QStringList{"flags=countLow", "pin=1234", key} << "1234" << "poucas antes do bloqueio" << TokenFailure::None
        << "" << QStringList{"C_OpenSession", "C_Login user=1 pin", "C_Logout", "C_CloseSession"};
    // The PIN is empty here as in the "no PIN" row for Token A, but with a PIN pad that is no
    // error: C_Login is called without one.
    QTest::newRow("PIN pad: the reader asks for it")
        << QStringList{"flags=pinPad", key} << "" << "" << TokenFailure::None << ""
        << QStringList{"C_OpenSession", "C_Login user=1 no-pin", "C_Logout", "C_CloseSession"};
    // The same token seen through two slots must give one certificate, which the size check in the
    // test confirms, and one login.
    QTest::newRow("one token in two slots: one login")
        << QStringList{"slots=2", "pin=1234", key} << "1234" << "" << TokenFailure::None << ""
        << QStringList{"C_OpenSession", "C_Login user=1 pin", "C_Logout", "C_CloseSession"};
    QTest::newRow("removed at login")
        << QStringList{"login=removed", "pin=1234", key} << "1234" << "" << TokenFailure::TokenRemoved << "removido"
        << QStringList{"C_OpenSession", "C_Login user=1 pin", "C_CloseSession"};
    // A missing mechanism has to be found before the login, so no PIN try is spent although the
    // PIN is right.
    QTest::newRow("no RSA PKCS #1 v1.5") << QStringList{"mechanism=none", "pin=1234", key} << "1234" << ""
                                         << TokenFailure::MechanismNotSupported << "CKM_RSA_PKCS" << QStringList{};
}

void TokenTest::pinStatesOfAFakeToken()
{
    QFETCH(QStringList, config);
    QFETCH(QString, pin);
    QFETCH(QString, warning);
    QFETCH(TokenFailure, failure);
    QFETCH(QString, message);
    QFETCH(QStringList, calls);

    config.replaceInStrings("%1", m_keyA.keyPem);
    // The << appends to config itself and passes it on. The call returns the path of the log, or
    // an empty string when the setup failed.
    const QString log = configureFakeToken(m_work.path(), config << "certificate=" + m_keyA.certPem + ".der");
    QVERIFY(!log.isEmpty());
    {
        // The module lives in an inner scope because its destruction is what writes C_Finalize;
        // the log is read only after that.
        TokenModule module(GV_FAKE_PKCS11_MODULE);
        const CertificateListing listing = module.listCertificates().get();
        QCOMPARE(listing.value().size(), 1);
        const TokenCertificate chosen = listing.value().first();
        const TokenStatus status = module.status(chosen).get();
        QCOMPARE(status.cause(), TokenFailure::None);
        const QString before = warningBeforeTry(status.value());
        // A row without a warning demands that there be none at all, rather than accepting
        // whatever text comes.
        QVERIFY2(warning.isEmpty() ? before.isEmpty() : before.contains(warning), qPrintable(before));

        TokenModule::KeyOpening opening = module.openKey(chosen, pin).get();
        QCOMPARE(opening.cause(), failure);
        if (failure == TokenFailure::None) {
            const TokenSignature signature = opening.value()->sign(signedMessage).get();
            QCOMPARE(signature.value(), fileSignature(m_work.path(), m_keyA));
            // Dropping the key ends its login, which is the C_Logout the successful rows expect in
            // the log.
            opening.value().reset();
        } else {
            const QString text = opening.explanation();
            QVERIFY2(text.contains(message), qPrintable(text));
        }
    }
    QStringList logged = QString::fromUtf8(readFileBytes(log)).split('\n', Qt::SkipEmptyParts);
    // takeLast() also removes the line, so C_Finalize need not appear in the rows. It has to be
    // the very last call logged.
    QCOMPARE(logged.takeLast(), "C_Finalize");
    // Every session opened, for the listing or the login, was closed, whatever the outcome.
    QCOMPARE(logged.filter("C_OpenSession").size(), logged.count("C_CloseSession"));
    // Listing opens and closes sessions of its own; what matters is from the login on.
    logged.removeIf([](const QString &line) { return line.startsWith("C_OpenSession") || line == "C_CloseSession"; });
    QStringList expected = calls;
    // The same filter is applied to the row, so its session lines serve the reader only. A right
    // PIN leaves "C_Login user=1 pin" and "C_Logout" to compare.
    expected.removeIf([](const QString &line) { return line.startsWith("C_OpenSession") || line == "C_CloseSession"; });
    QCOMPARE(logged, expected);
}

// When the module reports that it is initialised already, the listing must still work, but
// destroying TokenModule must not call C_Finalize, since that would end the module for whoever
// initialised it.
void TokenTest::moduleInitialisedByAnotherIsLeftInitialised()
{
    const QString log =
        configureFakeToken(m_work.path(), {"already-initialized=1", "certificate=" + m_keyA.certPem + ".der"});
    QVERIFY(!log.isEmpty());
    {
        TokenModule module(GV_FAKE_PKCS11_MODULE);
        QCOMPARE(module.listCertificates().get().value().size(), 1);
    }
    QVERIFY(!readFileBytes(log).contains("C_Finalize"));
}

void TokenTest::moduleThatNeverAnswersIsLeftBehind_data()
{
    QTest::addColumn<QString>("call");  // the one that hangs

    QTest::newRow("listing") << "C_GetSlotList";
    QTest::newRow("signing, a key logged in") << "C_Sign";
}

void TokenTest::moduleThatNeverAnswersIsLeftBehind()
{
    QFETCH(QString, call);

    QTemporaryDir dir;
    // Makes the named call block until release(). Each row has a folder of its own, so its log and
    // settings do not mix with those of the other tests.
    const HangingFakeCall hang(dir.path(), call);
    const QString log = configureFakeToken(
        dir.path(), hang.settings() << "pin=1234" << "key=" + m_keyA.keyPem << "certificate=" + m_keyA.certPem + ".der");
    QVERIFY(!log.isEmpty());
    // Held by pointer so that the module can be destroyed in the middle of the test, while its
    // call is still blocked.
    auto module = std::make_unique<TokenModule>(GV_FAKE_PKCS11_MODULE);
    std::future<CertificateListing> listing = module->listCertificates();
    std::unique_ptr<TokenKey> key;
    std::future<TokenSignature> signature;
    // In the signing row C_GetSlotList does not hang, so the listing is taken at once to open the
    // key. A future can be read only once, so the end of the test reads a different one in each
    // row.
    if (call == "C_Sign") {
        const CertificateListing listed = listing.get();
        QCOMPARE(listed.value().size(), 1);
        key = module->openKey(listed.value().first(), "1234").get().value();
        QVERIFY(key);
        signature = key->sign(signedMessage);
    }
    // The call must be inside the module before it is abandoned; otherwise the test could pass
    // without anything being stuck.
    QTRY_VERIFY_WITH_TIMEOUT(hang.hasStarted(), 30000);

    // abandon() comes before the two resets, for it is what lets the key and the module be
    // destroyed without waiting.
    module->abandon();
    key.reset();  // neither waits for the call that hangs
    module.reset();
    QVERIFY(TokenModule::anyLeftBehind());

    // Answering late, the module finds what it uses where it was; the key's logout, asked for
    // as the key went, comes after the signature; the module is never finalised.
    QVERIFY(hang.release());
    if (call == "C_Sign") {
        QCOMPARE(signature.wait_for(30s), std::future_status::ready);
        QCOMPARE(signature.get().value(), fileSignature(m_work.path(), m_keyA));
        // The logout is done after the signature has been handed over, so the log is polled
        // instead of being read once.
        QTRY_VERIFY_WITH_TIMEOUT(readFileBytes(log).contains("C_Logout"), 30000);
    } else {
        QCOMPARE(listing.wait_for(30s), std::future_status::ready);
        QCOMPARE(listing.get().value().size(), 1);
    }
    QVERIFY(!readFileBytes(log).contains("C_Finalize"));
}

void TokenTest::uriNamesCertificates_data()
{
    QTest::addColumn<QString>("uri");  // SERIAL: Token A's serial
    QTest::addColumn<QString>("error");  // a part of it, or empty
    QTest::addColumn<QStringList>("matches");  // token labels of the certificates named

    const QStringList all = {"Token A", "Token B", "Token Sem Chave"};
    QTest::newRow("the scheme alone names every one") << "pkcs11:" << "" << all;
    QTest::newRow("token label, escaped blank") << "pkcs11:token=Token%20B" << "" << QStringList{"Token B"};
    // 01 is the id on both Token A and Token B, so it takes the serial to narrow the result to
    // one: attributes given together must all match.
    QTest::newRow("serial and id") << "pkcs11:serial=SERIAL;id=%01;type=cert" << "" << QStringList{"Token A"};
    QTest::newRow("object label") << "pkcs11:object=Certificado%20C" << "" << QStringList{"Token Sem Chave"};
    // The ids on the tokens are 01, 01 and 07. A URI that matches nothing is still well formed, so
    // the error stays empty.
    QTest::newRow("an id no certificate has") << "pkcs11:id=%09" << "" << QStringList{};
    QTest::newRow("another program's attribute is ignored") << "pkcs11:token=Token%20A;x-vendor=1" << ""
                                                            << QStringList{"Token A"};
    QTest::newRow("module-path in the query") << "pkcs11:token=Token%20A?module-path=/x/y.so" << ""
                                              << QStringList{"Token A"};
    QTest::newRow("PIN in the URI") << "pkcs11:token=Token%20A?pin-value=1234" << "PIN não pode vir" << QStringList{};
    QTest::newRow("PIN from a file") << "pkcs11:token=Token%20A?pin-source=file:/p" << "PIN não pode vir"
                                     << QStringList{};
    // Unlike x-vendor above, an unknown name without such a prefix is an error, and the text must
    // name it.
    QTest::newRow("unknown attribute") << "pkcs11:slot-id=3" << "slot-id" << QStringList{};
    QTest::newRow("attribute twice") << "pkcs11:token=A;token=B" << "duas vezes" << QStringList{};
    // An escape needs two hexadecimal digits after the percent sign, and %2 has only one.
    QTest::newRow("stray percent") << "pkcs11:token=A%2" << "malformado" << QStringList{};
    QTest::newRow("a key of another type") << "pkcs11:type=secret-key" << "type=cert" << QStringList{};
}

void TokenTest::uriNamesCertificates()
{
    QFETCH(QString, uri);
    QFETCH(QString, error);
    QFETCH(QStringList, matches);

    TokenModule module(SoftTokens::modulePath());
    const CertificateListing listing = module.listCertificates().get();
    // Counts the certificates put on in initTestCase: one each on Token A, Token B and Token Sem
    // Chave. A test run earlier that added another would break this.
    QCOMPARE(listing.value().size(), 3);

    const Pkcs11Uri parsed = parsePkcs11Uri(QString(uri).replace("SERIAL", m_serialA));
    QVERIFY2(error.isEmpty() ? parsed.error.isEmpty() : parsed.error.contains(error), qPrintable(parsed.error));
    // A refused URI is not matched against anything, so the matches of the error rows are left
    // empty and unread.
    if (!error.isEmpty())
        return;
    QStringList named;
    for (const TokenCertificate &certificate : listing.value()) {
        if (uriMatches(parsed, certificate))
            named << certificate.tokenLabel;
        // The URI the program shows for a certificate names it and no other.
        const Pkcs11Uri own = parsePkcs11Uri(certificateUri(certificate, "/módulo/x.so"));
        QVERIFY2(own.error.isEmpty(), qPrintable(own.error));
        // The path has a letter outside ASCII, so this also shows that escaping and parsing give
        // back the same text.
        QCOMPARE(own.modulePath, "/módulo/x.so");
        // Compares addresses, so each certificate must match its own URI and fail those of the
        // other two, even where ids are equal.
        for (const TokenCertificate &other : listing.value())
            QCOMPARE(uriMatches(own, other), &other == &certificate);
    }
    named.sort();
    QCOMPARE(named, matches);
}


void TokenTest::renewedCertificateComesFirst_data()
{
    QTest::addColumn<QStringList>("written");   // the certificates as they are put on the token
    QTest::addColumn<QStringList>("listed");    // as the listing gives them

    // Names say the validity: "vencido" ended a year ago, "renovado" and "longo" are valid
    // now, "longo" for longer.
    QTest::newRow("expired written first") << QStringList{"vencido", "renovado"} << QStringList{"renovado", "vencido"};
    QTest::newRow("renewal written first") << QStringList{"renovado", "vencido"} << QStringList{"renovado", "vencido"};
    // "longo" ends in three years and "renovado" in 200 days, so neither the order of writing nor
    // validity alone gives the expected order.
    QTest::newRow("two valid: the later end first") << QStringList{"renovado", "longo", "vencido"}
                                                    << QStringList{"longo", "renovado", "vencido"};
}

// A token keeps the expired certificate of a CNPJ beside its renewal, in whatever order it
// was written: the renewal is listed first, the newest of the valid ones before the others.
void TokenTest::renewedCertificateComesFirst()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, listed);

    // Read once, so that all the periods are counted from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QHash<QString, std::pair<QDateTime, QDateTime>> validity = {
        {"vencido", {now.addYears(-2), now.addYears(-1)}},
        {"renovado", {now.addYears(-1), now.addDays(200)}},
        {"longo", {now.addDays(-10), now.addYears(3)}},
    };
    // PKCS #11 gives a token label 32 bytes. The longest row name is cut to "Renovado two valid:
    // the later en", and the three labels still differ.
    const QString token = QStringLiteral("Renovado %1").arg(QTest::currentDataTag()).left(32);
    QVERIFY(!m_tokens->addToken(token, "2468").isEmpty());
    // Each certificate is made once, for the first row that writes it: the rows differ in
    // the order alone.
    static QHash<QString, CertificateKey> made;
    const QString dir = m_work.filePath("dated");
    QVERIFY(QDir().mkpath(dir));
    char id = 1;
    for (const QString &name : written) {
        if (!made.contains(name))
            made.insert(name, makeCompanyCertificateValidBetween(dir, name, softwareHouse,
                                                                 validity[name].first, validity[name].second));
        const CertificateKey key = made.value(name);
        QVERIFY(key.isValid());
        // The ids run 1, 2, 3 in the order of writing. No key goes on these tokens, as listing
        // does not need one.
        QVERIFY(m_tokens->addCertificate(token, key.certPem, QByteArray(1, id++), name));
    }

    TokenModule module(SoftTokens::modulePath());
    const CertificateListing listing = module.listCertificates().get();
    QCOMPARE(listing.cause(), TokenFailure::None);
    QStringList order;
    for (const TokenCertificate &certificate : listing.value()) {
        // Tokens from initTestCase and from the earlier rows are listed too, so only this row's
        // token is looked at. The labels are not sorted, since their order is what is tested.
        if (certificate.tokenLabel == token)
            order << certificate.label;
    }
    QCOMPARE(order, listed);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TokenTest)
#include "tst_token.moc"
