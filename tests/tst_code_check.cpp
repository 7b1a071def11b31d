// Checking a code someone else made: every usual mistake is named, none of them passes, and
// the right code passes with each kind of certificate. The wrong codes are made here by the
// openssl tool, as people make them by hand; the right ones by our own signing.
#include "certificate/pkcs12_reader.h"
#include "certificate/public_certificate.h"
#include "code_service/code_check.h"
#include "code_service/code_maker.h"
#include "code_service/file_key.h"
#include "core/binding_message.h"

#include "certificate_factory.h"
#include "openssl_verifier.h"

#ifdef GV_WITH_SOFT_TOKENS
#include "soft_tokens.h"
#include "token/token_module.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace CodeService;
using Kind = CodeFinding::Kind;

// QTest stores table cells as QVariant, so Kind must be a known metatype before addColumn<Kind>
// and QFETCH can use it; QList<Kind> follows from it by itself. The macro has to stand outside any
// namespace, which is why it spells out the full name.
Q_DECLARE_METATYPE(CodeService::CodeFinding::Kind)

namespace {

// The CNPJs are kept as 14 bare digits, the form checkCode accepts. The message signed for a pair
// is the software house's digits followed by the taxpayer's, 28 in all, with nothing between or
// after them.
const QString softwareHouse = QStringLiteral("16716114000172");
const QString taxpayer = QStringLiteral("11222333000181");
const QString otherTaxpayer = QStringLiteral("61099008000141");
// One password serves both PKCS #12 files: initTestCase writes them with it, and the tests open
// them with it.
const QString password = QStringLiteral("senha-de-teste");

// Keeps the order and any repeats of the findings, so a QCOMPARE on the result is strict: a
// missing, extra or misplaced finding fails. CodeCheck::has() is used where the place of a finding
// does not matter.
QList<Kind> kindsOf(const CodeCheck &check)
{
    QList<Kind> kinds;
    for (const CodeFinding &finding : check.findings)
        kinds << finding.kind;
    return kinds;
}

} // namespace

// The keys, certificates and right code are made once in initTestCase and only read afterwards, so
// no test needs another to have run before it. QTest calls a _data slot just before the slot it
// serves, hence after initTestCase, and that is what lets the tables be built from m_rightCode and
// the keys.
class CodeCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rightCodeConfere();
    void mistakesAreNamed_data();
    void mistakesAreNamed();
    void formOfTheRightCode_data();
    void formOfTheRightCode();
    void agreesWithOpenssl_data();
    void agreesWithOpenssl();
    void rightCodeBesideAnAlteredOne_data();
    void rightCodeBesideAnAlteredOne();
    void anotherKeysCode();
    void bytesSignedWithoutADigest();
    void largerKey();
    void otherTaxpayerOfAList();
    void publicCertificateAlone_data();
    void publicCertificateAlone();
    void refusesWhatItCannotCheck();
#ifdef GV_WITH_SOFT_TOKENS
    void tokenCertificate();
#endif

private:
    // Made by the openssl tool: the Base64 of `openssl dgst -<digest> -sign key` over message.
    QString toolCode(const CertificateKey &key, const QByteArray &message, const QString &digest = QStringLiteral("sha256"));
    // Gives an empty string when the file does not open or no code is made, so callers notice a
    // failure through the length of the result.
    QString ownCode(const QString &pkcs12Path, const QString &tp = taxpayer);
    // Made by `openssl pkeyutl -sign` with PKCS #1 v1.5 padding over the bytes as they are.
    QString rawCode(const CertificateKey &key, const QByteArray &bytes);

    // The directory is deleted together with this object. The keyPem and certPem of the keys below
    // are paths of files made in it, so they are of use only while it lives.
    QTemporaryDir m_dir;
    CertificateKey m_key;
    // Same CNPJ as m_key but another key pair, so a code of this key differs from the right one by
    // the key alone.
    CertificateKey m_otherKey;
    // RSA-4096, with no CNPJ in its certificate. Its codes have 684 characters.
    CertificateKey m_bigKey;
    CertificateKey m_smallKey;        // RSA-1024, the software house's CNPJ
    CertificateKey m_ecKey;
    CertificateKey m_taxpayersKey;    // the taxpayer's own e-CNPJ
    CertificateKey m_authorityKey;    // an authority's certificate naming the software house's CNPJ
    CertificateKey m_otherCompanyKey;
    CertificateKey m_noCnpjKey;
    QString m_pkcs12;
    QString m_bigPkcs12;
    // What the certificate of m_key says, read out of the PKCS #12 file. It holds what checkCode
    // needs without the private key, and is kept after the opened file is gone.
    Certificates::CertificateFacts m_facts;
    // The reference code for softwareHouse and taxpayer, 344 characters. The tests damage copies
    // of it.
    QString m_rightCode;
};

// openssl dgst hashes the message itself, wraps the hash in a DigestInfo and pads it by PKCS #1
// v1.5 when the key is RSA; with an EC key the same command gives an ECDSA signature. If the tool
// fails the result is empty, which callers catch by checking the length or isEmpty().
QString CodeCheckTest::toolCode(const CertificateKey &key, const QByteArray &message, const QString &digest)
{
    const std::optional<QByteArray> signature =
        runOpenssl({QStringLiteral("dgst"), QLatin1Char('-') + digest, QStringLiteral("-sign"), key.keyPem}, message);
    return signature ? QString::fromLatin1(signature->toBase64()) : QString();
}

// pkeyutl neither hashes nor adds a DigestInfo here, so the caller decides exactly what lies under
// the padding. That allows encodings that dgst would not write. The padding takes 11 bytes at
// least, so a 2048-bit key has room for 245 bytes.
QString CodeCheckTest::rawCode(const CertificateKey &key, const QByteArray &bytes)
{
    const std::optional<QByteArray> signature =
        runOpenssl({"pkeyutl", "-sign", "-inkey", key.keyPem, "-pkeyopt", "rsa_padding_mode:pkcs1"}, bytes);
    return signature ? QString::fromLatin1(signature->toBase64()) : QString();
}

QString CodeCheckTest::ownCode(const QString &pkcs12Path, const QString &tp)
{
    Certificates::OpenResult opened = Certificates::openPkcs12(pkcs12Path, password);
    if (!opened)
        return {};
    // The opened key moves into FileKey, so opened holds nothing of use after this line.
    const FileKey key(std::move(opened.value()));
    const BindingCode code = CodeMaker(key).verifiedCode(softwareHouse, tp);
    return code ? code.value() : QString();
}

// QTest runs this before the first test, and a failure here keeps the tests from running at all.
// The steps depend on each other: keys first, then the PKCS #12 files made from them, then the
// facts and the right code read and signed from those files.
void CodeCheckTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeCompanyCertificate(m_dir.path(), QStringLiteral("sh"), softwareHouse);
    m_otherKey = makeCompanyCertificate(m_dir.path(), QStringLiteral("outra"), softwareHouse);
    m_bigKey = makeKey(m_dir.path(), QStringLiteral("grande"), 4096);
    QVERIFY(m_key.isValid() && m_otherKey.isValid() && m_bigKey.isValid());
    // Built by hand because makeCompanyCertificate takes no key size. The CNPJ goes into the
    // subject alternative name under 2.16.76.1.3.3, the ICP-Brasil identifier for it, so the short
    // key is what sets this certificate apart and not a missing CNPJ.
    CertificateRequest small;
    small.commonName = QStringLiteral("pequena:") + softwareHouse;
    small.bits = 1024;
    small.extensions << QStringLiteral("subjectAltName=otherName:2.16.76.1.3.3;UTF8:") + softwareHouse;
    m_smallKey = makeCertificate(m_dir.path(), QStringLiteral("pequena"), small);
    // A size of 0 asks makeKey for an EC key instead of an RSA one.
    m_ecKey = makeKey(m_dir.path(), QStringLiteral("curva"), 0);
    m_taxpayersKey = makeCompanyCertificate(m_dir.path(), QStringLiteral("contribuinte"), taxpayer);
    // It names the software house's own CNPJ, so when it is refused the reason can only be its
    // role: CA:TRUE, with a key usage of signing certificates and revocation lists.
    CertificateRequest authority;
    authority.commonName = QStringLiteral("AC Teste:") + softwareHouse;
    authority.extensions << QStringLiteral("subjectAltName=otherName:2.16.76.1.3.3;UTF8:") + softwareHouse
                         << QStringLiteral("basicConstraints=critical,CA:TRUE")
                         << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign");
    m_authorityKey = makeCertificate(m_dir.path(), QStringLiteral("autoridade"), authority);
    m_otherCompanyKey = makeCompanyCertificate(m_dir.path(), QStringLiteral("outra-empresa"), otherTaxpayer);
    m_noCnpjKey = makeKey(m_dir.path(), QStringLiteral("sem-cnpj"), 2048);
    QVERIFY(m_smallKey.isValid() && m_ecKey.isValid() && m_taxpayersKey.isValid() && m_authorityKey.isValid()
            && m_otherCompanyKey.isValid() && m_noCnpjKey.isValid());
    m_pkcs12 = m_dir.filePath(QStringLiteral("sh.p12"));
    m_bigPkcs12 = m_dir.filePath(QStringLiteral("grande.p12"));
    QVERIFY(makePkcs12(m_key, m_pkcs12, {password}));
    QVERIFY(makePkcs12(m_bigKey, m_bigPkcs12, {password}));
    Certificates::OpenResult opened = Certificates::openPkcs12(m_pkcs12, password);
    QVERIFY(opened);
    m_facts = opened.value()->facts();
    m_rightCode = ownCode(m_pkcs12);
    // An RSA signature is as long as the key: 2048 bits are 256 bytes. Base64 turns 255 of them
    // into 340 characters and the last one into two characters and "==", which makes 344.
    QCOMPARE(m_rightCode.size(), 344);
    // The openssl tool confirms the code before anything is built on it. Otherwise the signing and
    // the checking code could share one mistake and still agree.
    QVERIFY(verifyBindingCode(m_rightCode, Core::bindingMessage(softwareHouse, taxpayer), m_key.certPem).verified);
}

void CodeCheckTest::rightCodeConfere()
{
    // Two questions are kept apart throughout: the result itself is true when the check could be
    // made, and matches() tells whether the code is right. A wrong code is still a successful
    // check.
    const CodeCheckResult checked = checkCode(m_facts, m_rightCode, softwareHouse, taxpayer);
    QVERIFY(checked);
    QVERIFY2(checked->matches(), qPrintable(checked->text()));
    QVERIFY(checked->text().startsWith(QLatin1String("Confere")));
    // The code made by hand the right way confere too, and with a line end after it (as
    // copied from a terminal) as well: blanks around a code are no part of it.
    const QString byHand = toolCode(m_key, Core::bindingMessage(softwareHouse, taxpayer));
    QCOMPARE(byHand, m_rightCode);  // PKCS #1 v1.5 is deterministic
    QVERIFY(checkCode(m_facts, QStringLiteral("  %1\r\n").arg(byHand), softwareHouse, taxpayer)->matches());
    // The same code for another pair, or the pair swapped in the question, does not.
    QVERIFY(!checkCode(m_facts, m_rightCode, softwareHouse, otherTaxpayer)->matches());
    // The pair is ordered: swapping the two CNPJs gives other 28 digits, and so another digest.
    QVERIFY(!checkCode(m_facts, m_rightCode, taxpayer, softwareHouse)->matches());
}

// Each row signs a wrong message, or the right one with a wrong digest, using the right key.
// "reason" must be the first finding, "alsoNamed" lists kinds that must turn up as well, and
// "rejection" is a number the text has to quote.
void CodeCheckTest::mistakesAreNamed_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<Kind>("reason");
    QTest::addColumn<QList<Kind>>("alsoNamed");
    QTest::addColumn<QString>("rejection");

    const QByteArray sh = softwareHouse.toLatin1();
    const QByteArray tp = taxpayer.toLatin1();
    // Punctuation makes each CNPJ 18 characters long instead of 14. The three rows using these
    // cover both punctuated and either one alone, since a check that tried only "both" would miss
    // the mixed cases.
    const QByteArray shDots = "16.716.114/0001-72";
    const QByteArray tpDots = "11.222.333/0001-81";
    const QString sha256 = QStringLiteral("sha256");
    const QString cnpjs = QStringLiteral("13004");
    QTest::newRow("ordem trocada") << tp + sh << sha256 << Kind::SwappedOrder << QList<Kind>{} << cnpjs;
    QTest::newRow("os dois pontuados") << shDots + tpDots << sha256 << Kind::Punctuated << QList<Kind>{} << cnpjs;
    QTest::newRow("só a software house pontuada") << shDots + tp << sha256 << Kind::Punctuated << QList<Kind>{} << cnpjs;
    QTest::newRow("só o contribuinte pontuado") << sh + tpDots << sha256 << Kind::Punctuated << QList<Kind>{} << cnpjs;
    // One extra byte at the end changes the whole digest, so a message with a line end has to be
    // recognised as a case of its own.
    QTest::newRow("LF do echo") << sh + tp + "\n" << sha256 << Kind::LineEnd << QList<Kind>{} << cnpjs;
    QTest::newRow("CRLF") << sh + tp + "\r\n" << sha256 << Kind::LineEnd << QList<Kind>{} << cnpjs;
    QTest::newRow("espaço entre") << sh + " " + tp << sha256 << Kind::Blanks << QList<Kind>{} << cnpjs;
    QTest::newRow("espaço no fim") << sh + tp + " " << sha256 << Kind::Blanks << QList<Kind>{} << cnpjs;
    // In a Windows pipe, the blank typed before "|" becomes part of what echo writes, and CR LF
    // follows it. The line end must be named first and the blank beside it.
    QTest::newRow("echo do Windows") << sh + tp + " \r\n" << sha256 << Kind::LineEnd << QList<Kind>{Kind::Blanks}
                                     << cnpjs;
    // Three mistakes at once: the check must find the combination, not just single slips, and put
    // the swapped order ahead of the other two.
    QTest::newRow("trocada, pontuada e LF") << tpDots + shDots + "\n" << sha256 << Kind::SwappedOrder
                                            << QList<Kind>{Kind::Punctuated, Kind::LineEnd} << cnpjs;
    QTest::newRow("só a software house") << sh << sha256 << Kind::OneCnpjOnly << QList<Kind>{} << cnpjs;
    QTest::newRow("só o contribuinte com LF") << tp + "\n" << sha256 << Kind::OneCnpjOnly
                                               << QList<Kind>{Kind::LineEnd} << cnpjs;
    // The message is right and only the hash differs. The code is still 344 characters long, so
    // its length gives nothing away.
    QTest::newRow("SHA-1") << sh + tp << QStringLiteral("sha1") << Kind::OtherDigest << QList<Kind>{} << cnpjs;
    QTest::newRow("SHA-1 com LF") << sh + tp + "\n" << QStringLiteral("sha1") << Kind::OtherDigest
                                  << QList<Kind>{Kind::LineEnd} << cnpjs;
    // The key is the right one but the signed pair is none of the forms looked for. No list of
    // taxpayers is passed in this test, so the other CNPJ cannot be named; otherTaxpayerOfAList
    // covers the case where it can.
    QTest::newRow("outro par") << sh + otherTaxpayer.toLatin1() << sha256 << Kind::UnknownMessage << QList<Kind>{}
                               << cnpjs;
}

void CodeCheckTest::mistakesAreNamed()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, digest);
    QFETCH(Kind, reason);
    QFETCH(QList<Kind>, alsoNamed);
    QFETCH(QString, rejection);

    const QString code = toolCode(m_key, message, digest);
    // The length depends on the key and not on the message or digest, so 344 holds for every row.
    // An empty string from a failed tool stops here rather than being judged as a code.
    QCOMPARE(code.size(), 344);
    // The tool itself says it is no code of these CNPJs.
    QVERIFY(!verifyBindingCode(code, Core::bindingMessage(softwareHouse, taxpayer), m_key.certPem).verified);

    const CodeCheckResult checked = checkCode(m_facts, code, softwareHouse, taxpayer);
    QVERIFY(checked);
    QVERIFY(!checked->matches());
    const QString text = checked->text();
    QVERIFY2(text.startsWith(QStringLiteral("Não confere.")), qPrintable(text));
    // The first finding is fixed because it is the main reason given to the user. The kinds in
    // alsoNamed may follow in any order.
    QCOMPARE(checked->findings.first().kind, reason);
    for (const Kind kind : alsoNamed)
        QVERIFY2(checked->has(kind), qPrintable(text));
    QVERIFY2(text.contains(rejection), qPrintable(text));
    qInfo().noquote() << text;
}

// Damages done to the text of a code rather than to what was signed. "kinds" is the full list of
// findings in order, and "restConfere" says whether the code would be right once its writing is
// put in order.
void CodeCheckTest::formOfTheRightCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<Kind>>("kinds");
    QTest::addColumn<bool>("restConfere");
    QTest::addColumn<QString>("said");

    const QString right = m_rightCode;
    QString wrapped = right;
    // The breaks go in from the back, at 256, 192, 128 and 64, so that one insertion does not
    // shift the places still to come.
    for (int at = 256; at > 0; at -= 64)
        wrapped.insert(at, u'\n');  // openssl enc -base64 without -A
    // The URL-safe alphabet differs from the standard one in two characters, "-" for "+" and "_"
    // for "/". The same bytes are meant, so the rest of the code still confere.
    QString urlSafe = right;
    urlSafe.replace(u'+', u'-').replace(u'/', u'_');
    QTest::newRow("vazio") << QString() << QList<Kind>{Kind::Empty} << false << QString();
    QTest::newRow("só espaços") << QStringLiteral(" \n ") << QList<Kind>{Kind::Empty} << false << QString();
    QTest::newRow("quebrado em linhas de 64") << wrapped << QList<Kind>{Kind::BlanksInside} << true << QString();
    QTest::newRow("espaço no meio") << right.left(100) + u' ' + right.mid(100) << QList<Kind>{Kind::BlanksInside}
                                    << true << QString();
    QTest::newRow("alfabeto de URL") << urlSafe << QList<Kind>{Kind::UrlSafeAlphabet} << true << QString();
    QTest::newRow("343 caracteres") << right.left(343) << QList<Kind>{Kind::WrongLength} << false << QString();
    // 688 characters: every one is valid, but the length is that of no single code for this key.
    QTest::newRow("colado duas vezes") << right + right << QList<Kind>{Kind::WrongLength} << false << QString();
    QTest::newRow("lixo") << QStringLiteral("código!") << QList<Kind>{Kind::NotBase64} << false << QString();
    QTest::newRow("lixo com espaços") << QStringLiteral("não é um código")
                                      << QList<Kind>{Kind::BlanksInside, Kind::NotBase64} << false << QString();
    // The "=" replaces the first character, so the length stays 344 and only its place is wrong.
    // Positions in the text count from 1.
    QTest::newRow("preenchimento fora do lugar") << QStringLiteral("=") + right.mid(1)
                                                 << QList<Kind>{Kind::NotBase64} << false
                                                 << QStringLiteral("fora do lugar (posição 1)");
    QTest::newRow("'=' no meio") << right.left(100) + u'=' + right.mid(101) << QList<Kind>{Kind::NotBase64} << false
                                 << QStringLiteral("fora do lugar (posição 101)");
    // The right code ends with one character and "==": four of its bits are padding, zero.
    QVERIFY(right.endsWith(QLatin1String("==")));
    QString typoBeforePadding = right;
    // Index 341 is the 342nd character, the last before "==". With four zero bits at its end it
    // can only be A, Q, g or w, and the next character sets the lowest of them: A (000000) becomes
    // B (000001). A lenient decoder would drop those bits and return the right signature, yet the
    // text was altered.
    typoBeforePadding[341] = QChar(typoBeforePadding.at(341).unicode() + 1);
    QTest::newRow("letra trocada antes do ==") << typoBeforePadding << QList<Kind>{Kind::Altered} << false
                                               << QStringLiteral("posição 342), o último antes do '='");
    // Still 344 valid characters, but without "==" they decode to 258 bytes where a 2048-bit
    // signature has 256.
    QTest::newRow("preenchimento trocado por letras") << right.left(342) + QStringLiteral("AA")
                                                      << QList<Kind>{Kind::Altered} << false
                                                      << QStringLiteral("termina com 0 '='");
    // Positions as typed, blanks counted; control characters shown as escapes.
    QTest::newRow("NUL depois de espaços") << right.left(10) + QStringLiteral("     ") + right.mid(10, 10) + QChar(0)
                                                  + right.mid(20)
                                           << QList<Kind>{Kind::BlanksInside, Kind::NotBase64} << false
                                           << QStringLiteral("'\\0' (posição 26)");
    // Inserted after 30 characters, so it is the 31st. It is not printable, so the text has to
    // show it as an escape.
    QTest::newRow("ESC") << right.left(30) + QChar(0x1b) + right.mid(30) << QList<Kind>{Kind::NotBase64} << false
                         << QStringLiteral("'\\x1b' (posição 31)");
    // 172 is also the length of a whole code from a 1024-bit key: 128 bytes, which end in one "=".
    // This piece has no "=", so the explanation must be a cut copy and not a smaller key.
    QTest::newRow("172 caracteres cortados, sem o preenchimento de uma chave de 1024 bits")
        << right.left(172) << QList<Kind>{Kind::WrongLength} << false << QStringLiteral("cortado ao ser copiado");
    // Upper case leaves digits, "+", "/" and "==" as they are, so the result is still well-formed
    // Base64 of 256 bytes. What gives it away is that it has no lower-case letter.
    QTest::newRow("todo em maiúsculas") << right.toUpper() << QList<Kind>{Kind::Altered} << false
                                        << QStringLiteral("todo em letras maiúsculas");
    QString caseSwapped = right;
    // Characters that are not letters go through toUpper() unchanged, so here too the text stays
    // valid Base64 of the right length.
    for (QChar &c : caseSwapped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    QTest::newRow("maiúsculas e minúsculas trocadas") << caseSwapped << QList<Kind>{Kind::Altered} << false
                                                      << QStringLiteral("maiúsculas e minúsculas trocadas");
    QString oneTypo = right;
    // Choosing between A and B makes sure the character really changes. The result is well-formed,
    // and with the public key alone it looks just like a code from another key, so the text has to
    // offer both explanations.
    oneTypo[200] = oneTypo.at(200) == u'A' ? u'B' : u'A';
    QTest::newRow("um caractere trocado") << oneTypo << QList<Kind>{Kind::OtherCertificate} << false
                                          << QStringLiteral("outro certificado, ou alterado depois de feito");
    // 256 bytes give the 344 characters expected, and a number starting with 0x5a is below a
    // 2048-bit modulus, whose top bit is set. Neither length nor range excludes it; only opening
    // it with the key does.
    QTest::newRow("Base64 de outra coisa")
        << QString::fromLatin1(QByteArray(256, '\x5a').toBase64()) << QList<Kind>{Kind::OtherCertificate} << false << QString();
}

void CodeCheckTest::formOfTheRightCode()
{
    QFETCH(QString, code);
    QFETCH(QList<Kind>, kinds);
    QFETCH(bool, restConfere);
    QFETCH(QString, said);
    // Without a "+" or "/" in the right code, the row with the URL alphabet would hold the right
    // code unchanged and prove nothing.
    QVERIFY(m_rightCode.contains(u'+') || m_rightCode.contains(u'/'));

    const CodeCheckResult checked = checkCode(m_facts, code, softwareHouse, taxpayer);
    QVERIFY(checked);
    QVERIFY(!checked->matches());
    QCOMPARE(kindsOf(checked.value()), kinds);
    const QString text = checked->text();
    QCOMPARE(text.contains(QLatin1String("Fora isso, confere")), restConfere);
    // Rows whose first finding is OtherCertificate hold well-formed codes, and their text must not
    // quote 13003. In the other rows the fault is in the writing, and the number must be there.
    const bool formRejection = kinds.first() != Kind::OtherCertificate;
    QCOMPARE(text.contains(QLatin1String("13003")), formRejection);
    QVERIFY2(text.contains(said), qPrintable(text));
    qInfo().noquote() << text;
}

// Codes made by the openssl tool in every way people make them, each checked against a
// certificate read alone (no private key): the check says "Confere" exactly when
// `openssl dgst -sha256 -verify` takes the code with that certificate's key and signing with
// the certificate is not refused.
void CodeCheckTest::agreesWithOpenssl_data()
{
    // A row carries its own certificate and taxpayer, so one test body covers other keys, other
    // key sizes and refused certificates. "reason" lists the leading findings in order and stays
    // empty where the code confere.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("certificate");     // a PEM file, read as a public certificate
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<bool>("signingRefused");     // the certificate (or the pair) blocks signing
    QTest::addColumn<QList<Kind>>("reason");      // the first finding when it does not confere
    QTest::addColumn<QString>("said");

    const QByteArray right = Core::bindingMessage(softwareHouse, taxpayer);
    const QByteArray digest = QCryptographicHash::hash(right, QCryptographicHash::Sha256);
    const QByteArray oid = QByteArray::fromHex("0609608648016503040201");
    // DigestInfos put together by hand, byte by byte.
    const QByteArray canonical = QByteArray::fromHex("3031300d") + oid + QByteArray::fromHex("05000420") + digest;
    // The NULL after the algorithm is left out. The lengths shrink by its two bytes: the inner one
    // from 13 (0x0d) to 11 (0x0b), the outer one from 49 (0x31) to 47 (0x2f). If they did not
    // match, the row would test broken DER instead of a different encoding.
    const QByteArray noParameters = QByteArray::fromHex("302f300b") + oid + QByteArray::fromHex("0420") + digest;
    // A three-byte INTEGER takes the place of the two-byte NULL, so both lengths are one more than
    // in the canonical form: 14 (0x0e) and 50 (0x32).
    const QByteArray integerZero = QByteArray::fromHex("3032300e") + oid + QByteArray::fromHex("0201000420") + digest;
    // Same content, but the three lengths are written in two bytes (0x81 and the value) where one
    // would do. BER allows this and DER does not. The outer length is 3 + 13 + 3 + 32 = 51 (0x33).
    const QByteArray longForm =
        QByteArray::fromHex("30813330810d") + oid + QByteArray::fromHex("0500048120") + digest;
    const QString sh = m_key.certPem;
    // PSS pads with a random salt, so this code differs from run to run while keeping the length
    // of 344. It is the right key and digest under the wrong padding.
    const QString pss = [&] {
        const std::optional<QByteArray> signature =
            runOpenssl({"dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss", "-sign", m_key.keyPem}, right);
        return signature ? QString::fromLatin1(signature->toBase64()) : QString();
    }();
    const QString ec = toolCode(m_ecKey, right);
    const QString rightCode = toolCode(m_key, right);
    // The last argument defaults to the usual taxpayer; only the row where the taxpayer is the
    // software house itself replaces it. The cells must be streamed in the order of the addColumn
    // calls above.
    const auto row = [](const char *name, const QString &code, const QString &certificate, bool refused,
                        QList<Kind> reason, const QString &said, const QString &tp = taxpayer) {
        QTest::newRow(name) << code << certificate << tp << refused << reason << said;
    };
    row("certo", rightCode, sh, false, {}, QStringLiteral("Confere"));
    row("DigestInfo montado à mão como o openssl dgst o faz", rawCode(m_key, canonical), sh, false, {},
        QStringLiteral("Confere"));
    row("DigestInfo sem os parâmetros NULL", rawCode(m_key, noParameters), sh, false, {Kind::NonCanonicalDigestInfo},
        QStringLiteral("deixados de fora"));
    row("DigestInfo com INTEGER 0 no lugar de NULL", rawCode(m_key, integerZero), sh, false,
        {Kind::NonCanonicalDigestInfo}, QStringLiteral("INTEGER em vez de NULL"));
    row("DigestInfo com comprimentos na forma longa", rawCode(m_key, longForm), sh, false,
        {Kind::NonCanonicalDigestInfo}, QStringLiteral("DER"));
    // Only the 32 bytes of the digest lie under the padding, with nothing to say which hash made
    // them.
    row("resumo SHA-256 assinado sem DigestInfo", rawCode(m_key, digest), sh, false, {Kind::RawDigest},
        QStringLiteral("resumo SHA-256 dos 28 dígitos certos sozinho"));
    // Two mistakes together, in this order: how it was signed comes before what was signed.
    row("resumo da ordem trocada sem DigestInfo",
        rawCode(m_key, QCryptographicHash::hash(Core::bindingMessage(taxpayer, softwareHouse),
                                                QCryptographicHash::Sha256)),
        sh, false, {Kind::RawDigest, Kind::SwappedOrder}, QStringLiteral("ordem trocada"));
    row("os 28 dígitos assinados sem resumo", rawCode(m_key, right), sh, false, {Kind::NoDigest},
        QStringLiteral("como estavam"));
    row("RSA-PSS", pss, sh, false, {Kind::RsaPss}, QStringLiteral("RSA-PSS"));
    row("SHA-1", toolCode(m_key, right, QStringLiteral("sha1")), sh, false, {Kind::OtherDigest},
        QStringLiteral("SHA-1"));
    row("ordem trocada", toolCode(m_key, Core::bindingMessage(taxpayer, softwareHouse)), sh, false,
        {Kind::SwappedOrder}, QStringLiteral("ordem trocada"));
    // Both certificates name the same CNPJ, so the verdict has to come from the key and not from
    // the name in the certificate.
    row("outra chave do mesmo CNPJ", toolCode(m_otherKey, right), sh, false, {Kind::OtherCertificate},
        QStringLiteral("outro certificado"));
    row("chave de 1024 bits", toolCode(m_smallKey, right), sh, false, {Kind::WrongLength},
        QStringLiteral("chave RSA de 1024 bits"));
    // 4096 bits are 512 bytes, hence 684 characters against the 344 expected. The length alone is
    // enough to name the size of the other key.
    row("chave de 4096 bits", toolCode(m_bigKey, right), sh, false, {Kind::WrongLength},
        QStringLiteral("chave RSA de 4096 bits"));
    // An ECDSA signature is two numbers in DER, far shorter than 256 bytes, so it shows up as a
    // wrong length first.
    row("chave EC", ec, sh, false, {Kind::WrongLength}, QStringLiteral("ECDSA"));
    row("código de 2048 bits contra um certificado de 4096", rightCode, m_bigKey.certPem, false,
        {Kind::WrongLength}, QStringLiteral("chave RSA de 2048 bits"));
    // Certificates signing refuses, or only questions.
    row("o próprio certificado de 1024 bits", toolCode(m_smallKey, right), m_smallKey.certPem, false, {},
        QStringLiteral("Aviso: A chave RSA do certificado tem 1024 bits"));
    row("o próprio certificado de 4096 bits, sem CNPJ", toolCode(m_bigKey, right), m_bigKey.certPem, false, {},
        QStringLiteral("4096 bits"));
    row("certificado sem CNPJ", toolCode(m_noCnpjKey, right), m_noCnpjKey.certPem, false, {},
        QStringLiteral("Confere"));
    // Another company's certificate brings only a warning: the signature is right for its key, so
    // the code still confere.
    row("certificado de outra empresa", toolCode(m_otherCompanyKey, right), m_otherCompanyKey.certPem, false, {},
        QStringLiteral("Aviso: O certificado escolhido é do CNPJ 61.099.008/0001-41"));
    // The tool accepts this code, since the signature is good. It is the certificate that may not
    // sign for this taxpayer, so the expected verdict is the opposite of the tool's.
    row("certificado do contribuinte", toolCode(m_taxpayersKey, right), m_taxpayersKey.certPem, true,
        {Kind::CertificateRefused}, QStringLiteral("é do contribuinte"));
    row("certificado de uma autoridade certificadora", toolCode(m_authorityKey, right), m_authorityKey.certPem, true,
        {Kind::CertificateRefused}, QStringLiteral("autoridade certificadora"));
    // The message is the same CNPJ twice, and the last argument makes both the tool and the check
    // ask about that same pair.
    row("contribuinte igual à software house",
        toolCode(m_key, Core::bindingMessage(softwareHouse, softwareHouse)), sh, true, {Kind::CertificateRefused},
        QStringLiteral("o da própria software house"), softwareHouse);
}

void CodeCheckTest::agreesWithOpenssl()
{
    QFETCH(QString, code);
    QFETCH(QString, certificate);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(bool, signingRefused);
    QFETCH(QList<Kind>, reason);
    QFETCH(QString, said);
    QVERIFY(!code.isEmpty());
    // Only codes in standard Base64: the tool's decoder reads other text leniently.
    QCOMPARE(QString::fromLatin1(QByteArray::fromBase64(code.toLatin1()).toBase64()), code);

    const VerificationOutcome tool =
        verifyBindingCode(code, Core::bindingMessage(softwareHouse, taxpayerCnpj), certificate);
    const Certificates::PublicCertificate read = Certificates::readPublicCertificateFile(certificate);
    QVERIFY2(read, qPrintable(read.details()));
    // The certificate was read alone, so no private key can be claimed for it; the check that
    // follows works from public data.
    QVERIFY(!read->privateKeyMatches);
    const CodeCheckResult checked = checkCode(read.value(), code, softwareHouse, taxpayerCnpj);
    QVERIFY(checked);
    const QString text = checked->text();
    qInfo().noquote() << tool.details << "|" << text;
    // The rule this test is for, held in both directions: the check may neither accept what the
    // tool rejects nor reject what it accepts, except where the row says signing is refused.
    QCOMPARE(checked->matches(), tool.verified && !signingRefused);
    QCOMPARE(text.startsWith(QLatin1String("Confere")), checked->matches());
    // value(i) yields a default finding past the end of the list, where at(i) would abort the run.
    // Findings after the listed ones are allowed.
    for (qsizetype i = 0; i < reason.size(); ++i)
        QVERIFY2(checked->findings.value(i).kind == reason.at(i), qPrintable(text));
    QVERIFY2(text.contains(said), qPrintable(text));
}

void CodeCheckTest::rightCodeBesideAnAlteredOne_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Kind>("reason");
    QTest::addColumn<QString>("said");

    const QString right = m_rightCode;
    QString oneTypo = right;
    // The original character is kept because the text must quote both: the one in the right code
    // and the one typed in its place.
    const QChar was = right.at(200);
    oneTypo[200] = was == u'A' ? u'B' : u'A';
    // Typed in lines of 64, as openssl enc -base64 writes: the 201st character is the 204th typed.
    QString wrapped = oneTypo;
    for (int at = 256; at > 0; at -= 64)
        wrapped.insert(at, u'\n');
    QTest::newRow("um caractere trocado") << oneTypo << Kind::Altered
                                          << QStringLiteral("tem '%1' na posição 201, onde este tem '%2'")
                                                 .arg(was, oneTypo.at(200));
    // Index 200 is the 201st character, and the breaks after 64, 128 and 192 come before it, so
    // the text must say 204. A position counted without the breaks would send the user to the
    // wrong place.
    QTest::newRow("um caractere trocado, em linhas") << wrapped << Kind::Altered
                                                     << QStringLiteral("na posição 204");
    qsizetype letter = 150;
    // Digits, "+" and "/" have no case to swap, so the search moves on from 150 to the first
    // letter.
    while (!right.at(letter).isLetter())
        ++letter;
    QString oneCase = right;
    oneCase[letter] = right.at(letter).isUpper() ? right.at(letter).toLower() : right.at(letter).toUpper();
    QTest::newRow("uma letra com a caixa trocada") << oneCase << Kind::Altered
                                                   << QStringLiteral("posição %1").arg(letter + 1)
                                                          + QStringLiteral(", onde este tem '%1' (a mesma letra")
                                                                .arg(oneCase.at(letter));
    // A code from another key differs from the right one nearly everywhere, which is how it can be
    // told from a typing slip.
    QTest::newRow("código de outra chave") << toolCode(m_otherKey, Core::bindingMessage(softwareHouse, taxpayer))
                                           << Kind::OtherCertificate << QStringLiteral("este foi feito com outro certificado");
}

// With the private key at hand the right code can be made again, and PKCS #1 v1.5 gives the same
// bytes each time. The two texts can then be compared character by character, which settles what
// the public key alone leaves open.
void CodeCheckTest::rightCodeBesideAnAlteredOne()
{
    QFETCH(QString, code);
    QFETCH(Kind, reason);
    QFETCH(QString, said);
    Certificates::OpenResult opened = Certificates::openPkcs12(m_pkcs12, password);
    QVERIFY(opened);
    const FileKey key(std::move(opened.value()));
    // The nullptr stands for the list of known taxpayers, which this test does not use. The key is
    // passed by address and must outlive the call.
    const CodeCheckResult checked = checkCode(m_facts, code, softwareHouse, taxpayer, nullptr, &key);
    QVERIFY(checked);
    const QString text = checked->text();
    qInfo().noquote() << text;
    // Last and not first, because in the row typed in lines the blanks inside may be named before
    // it.
    QCOMPARE(checked->findings.last().kind, reason);
    QVERIFY2(text.contains(said), qPrintable(text));
    // With the public key alone, the two cannot be told apart, and both are said.
    const CodeCheckResult alone = checkCode(m_facts, code, softwareHouse, taxpayer);
    QCOMPARE(kindsOf(alone.value()).last(), Kind::OtherCertificate);
    QVERIFY2(alone->text().contains(QLatin1String("outro certificado, ou alterado depois de feito")),
             qPrintable(alone->text()));
}

void CodeCheckTest::anotherKeysCode()
{
    const QString code = toolCode(m_otherKey, Core::bindingMessage(softwareHouse, taxpayer));
    // Shows that the code is good under its own certificate, so the finding below is about the
    // certificate chosen and not about a bad signature.
    QVERIFY(verifyBindingCode(code, Core::bindingMessage(softwareHouse, taxpayer), m_otherKey.certPem).verified);
    const CodeCheckResult checked = checkCode(m_facts, code, softwareHouse, taxpayer);
    QVERIFY(checked);
    QCOMPARE(kindsOf(checked.value()), QList<Kind>{Kind::OtherCertificate});
    QVERIFY(checked->text().contains(QLatin1String("outro certificado")));
    QVERIFY(checked->text().contains(QLatin1String("6004")));
}

void CodeCheckTest::bytesSignedWithoutADigest()
{
    // `openssl pkeyutl -sign` over the digits themselves: PKCS #1 v1.5 padding, no DigestInfo.
    const std::optional<QByteArray> raw =
        runOpenssl({"pkeyutl", "-sign", "-inkey", m_key.keyPem}, Core::bindingMessage(softwareHouse, taxpayer) + '\n');
    QVERIFY(raw);
    const CodeCheckResult checked =
        checkCode(m_facts, QString::fromLatin1(raw->toBase64()), softwareHouse, taxpayer);
    // Both findings matter: the 28 digits and the line end were signed as they stood, 29 bytes in
    // all, and the line end must still be recognised without any digest.
    QCOMPARE(kindsOf(checked.value()), (QList<Kind>{Kind::NoDigest, Kind::LineEnd}));
    QVERIFY2(checked->text().contains(QLatin1String("13004")), qPrintable(checked->text()));
}

// Makes sure that nothing in the check is tied to 2048 bits. The expected length has to come from
// the certificate: 512 bytes, 684 characters.
void CodeCheckTest::largerKey()
{
    Certificates::OpenResult opened = Certificates::openPkcs12(m_bigPkcs12, password);
    QVERIFY(opened);
    const Certificates::CertificateFacts facts = opened.value()->facts();
    const QString code = ownCode(m_bigPkcs12);
    QCOMPARE(code.size(), 684);
    QVERIFY(verifyBindingCode(code, Core::bindingMessage(softwareHouse, taxpayer), m_bigKey.certPem).verified);
    QVERIFY2(checkCode(facts, code, softwareHouse, taxpayer)->matches(),
             qPrintable(checkCode(facts, code, softwareHouse, taxpayer)->text()));
    // A 2048-bit key's code against this certificate: the length says it first.
    const CodeCheckResult small = checkCode(facts, m_rightCode, softwareHouse, taxpayer);
    QCOMPARE(kindsOf(small.value()), QList<Kind>{Kind::WrongLength});
    // The text must give the length this certificate calls for, not just say that the length is
    // wrong.
    QVERIFY(small->text().contains(QLatin1String("684")));
    const QString swapped = toolCode(m_bigKey, Core::bindingMessage(taxpayer, softwareHouse));
    QCOMPARE(checkCode(facts, swapped, softwareHouse, taxpayer)->findings.first().kind, Kind::SwappedOrder);
}

void CodeCheckTest::otherTaxpayerOfAList()
{
    // Each taxpayer comes with a label saying where it stands in the user's list, which the text
    // repeats so that the row can be found.
    const KnownTaxpayers known(softwareHouse, {{taxpayer, QStringLiteral("linha 2")},
                                               {otherTaxpayer, QStringLiteral("linha 3")}});
    const QString forOther = ownCode(m_pkcs12, otherTaxpayer);
    const CodeCheckResult checked = checkCode(m_facts, forOther, softwareHouse, taxpayer, &known);
    // The list turns an unknown message into a named one: the same code without it gives
    // UnknownMessage, as the end of this test shows.
    QCOMPARE(kindsOf(checked.value()), QList<Kind>{Kind::OtherTaxpayer});
    QVERIFY2(checked->text().contains(QLatin1String("61.099.008/0001-41 (linha 3)")), qPrintable(checked->text()));
    // Its own row confere; without the list, it is another pair.
    QVERIFY(checkCode(m_facts, forOther, softwareHouse, otherTaxpayer, &known)->matches());
    QCOMPARE(kindsOf(checkCode(m_facts, forOther, softwareHouse, taxpayer).value()),
             QList<Kind>{Kind::UnknownMessage});
}

void CodeCheckTest::publicCertificateAlone_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("PEM") << QStringLiteral("PEM");
    QTest::newRow("DER") << QStringLiteral("DER");
}

// The certificate alone must do as well as the PKCS #12 file: same public key, same CNPJ and same
// verdicts, whether it is written as PEM or DER.
void CodeCheckTest::publicCertificateAlone()
{
    QFETCH(QString, format);
    const QString path = m_dir.filePath(QStringLiteral("sh.") + format.toLower());
    QVERIFY(runOpenssl({QStringLiteral("x509"), QStringLiteral("-in"), m_key.certPem, QStringLiteral("-outform"), format,
                        QStringLiteral("-out"), path}));
    QVERIFY(Certificates::looksLikePublicCertificate(path));
    const Certificates::PublicCertificate read = Certificates::readPublicCertificateFile(path);
    QVERIFY2(read, qPrintable(read.details()));
    // Compared as DER bytes, so that the two ways of reading a certificate give exactly the same
    // key to the check.
    QCOMPARE(read->publicKeyDer, m_facts.publicKeyDer);
    QCOMPARE(read->cnpj, softwareHouse);
    QCOMPARE(read->keyBits, 2048);
    QVERIFY(checkCode(read.value(), m_rightCode, softwareHouse, taxpayer)->matches());
    QCOMPARE(checkCode(read.value(), toolCode(m_key, Core::bindingMessage(taxpayer, softwareHouse)), softwareHouse,
                       taxpayer)
                 ->findings.first()
                 .kind,
             Kind::SwappedOrder);
}

// Failures are told apart by their cause: a file of the wrong kind, a missing file, a malformed
// CNPJ and a key that is not RSA. In these cases there is no verdict at all, which is not the same
// as a code that does not confere.
void CodeCheckTest::refusesWhatItCannotCheck()
{
    // A PKCS #12 file is no certificate alone, and is not taken for one.
    QVERIFY(!Certificates::looksLikePublicCertificate(m_pkcs12));
    const Certificates::PublicCertificate notOne = Certificates::readPublicCertificateFile(m_pkcs12);
    QVERIFY(!notOne);
    QVERIFY(!notOne.explanation().isEmpty());
    QCOMPARE(Certificates::readPublicCertificateFile(m_dir.filePath(QStringLiteral("nada.cer"))).cause(),
             Core::FailureCause::FileNotFound);
    // CNPJs that are not 14 digits, and an EC certificate, are no question to answer.
    QCOMPARE(checkCode(m_facts, m_rightCode, QStringLiteral("123"), taxpayer).cause(), CheckFailure::InvalidCnpj);
    const CertificateKey ec = makeKey(m_dir.path(), QStringLiteral("ec"), 0);
    QVERIFY(ec.isValid());
    const Certificates::PublicCertificate ecFacts = Certificates::readPublicCertificateFile(ec.certPem);
    // Reading an EC certificate succeeds; it is the check that turns it down, because it deals
    // with RSA signatures.
    QVERIFY(ecFacts);
    QCOMPARE(checkCode(ecFacts.value(), m_rightCode, softwareHouse, taxpayer).cause(), CheckFailure::CertificateNotRsa);
}

#ifdef GV_WITH_SOFT_TOKENS
// The facts may also come from a certificate on a token, and must then lead to the same verdicts
// as those read from a file.
void CodeCheckTest::tokenCertificate()
{
    SoftTokens tokens;
    QVERIFY(tokens.isValid());
    QVERIFY(!tokens.addToken(QStringLiteral("Token"), QStringLiteral("1234")).isEmpty());
    // The key and the certificate get the same identifier, "\x01", which is how PKCS #11 pairs the
    // two objects on a token.
    QVERIFY(tokens.addKey(QStringLiteral("Token"), QStringLiteral("1234"), m_key.keyPem, "\x01"));
    QVERIFY(tokens.addCertificate(QStringLiteral("Token"), m_key.certPem, "\x01", QStringLiteral("Certificado")));
    // The certificate as the token lists it, without its PIN.
    Tokens::TokenModule module(SoftTokens::modulePath());
    // The listing is delivered through a future, and get() waits for it.
    const Tokens::CertificateListing listing = module.listCertificates().get();
    QVERIFY(listing);
    QCOMPARE(listing->size(), 1);
    // A reference into listing, so listing has to stay alive for as long as facts is used.
    const Certificates::CertificateFacts &facts = listing->first().facts;
    QVERIFY(checkCode(facts, m_rightCode, softwareHouse, taxpayer)->matches());
    const QString lineEnd = toolCode(m_key, Core::bindingMessage(softwareHouse, taxpayer) + '\n');
    QCOMPARE(checkCode(facts, lineEnd, softwareHouse, taxpayer)->findings.first().kind, Kind::LineEnd);
    QCOMPARE(kindsOf(checkCode(facts, toolCode(m_otherKey, Core::bindingMessage(softwareHouse, taxpayer)),
                               softwareHouse, taxpayer)
                         .value()),
             QList<Kind>{Kind::OtherCertificate});
}
#endif

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// below because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_GUILESS_MAIN(CodeCheckTest)
#include "tst_code_check.moc"
