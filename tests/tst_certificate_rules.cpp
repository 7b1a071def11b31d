/*
 * Runs a table of certificate and CNPJ cases through the signing checks and compares the findings,
 * in order, with those each row names. A row starts from one certificate that raises nothing and
 * changes a few facts, so whatever is found comes from that change or from the CNPJ pair passed
 * with it. Findings become "Level Kind" strings before comparison, so a failure prints readable
 * names, and their Portuguese texts are searched for required fragments. A second, smaller table
 * covers the split used for a list of taxpayers, where one check looks at the certificate once and
 * another runs for each taxpayer. The current date is a fixed constant handed to the checks that
 * need one, so results do not depend on the day the tests run.
 */
#include "certificate_rules/certificate_rules.h"

#include <QTest>
#include <QTimeZone>

using namespace Certificates;

namespace {

// One finding as the table states it: "Level Kind", and pieces of text it must contain.
struct Expected
{
    // Compared whole with levelName, one space and kindName joined together, so a misspelt name
    // here fails the row.
    QString finding;
    // Matched case-sensitively as substrings of the finding's text. An empty list still requires
    // the text not to be blank.
    QStringList mentions;
};

// Every validity row is laid out around this date. Moving it shifts the boundaries: 30 days on is
// 9 April 2026, the last day that still counts as expiring soon.
const QDate today(2026, 3, 10);
const QString softwareHouse = QStringLiteral("61099008000141");
const QString taxpayer = QStringLiteral("16716114000172");
const QString otherCompany = QStringLiteral("11222333000181");
// Same first eight characters as softwareHouse but 0002 instead of 0001 after them, which is what
// makes it another branch of one company and not another company.
const QString softwareHouseBranch = QStringLiteral("61099008000222");
// For 123456780001 the modulo 11 sums are 222 and 237, with remainders 2 and 6, so the check
// digits would be 95. The 00 at the end is therefore wrong.
const QString wrongDigits = QStringLiteral("12345678000100");
// The digits before the last two give 98 as check digits, so 00 is wrong here too. It is a second
// value so that a row can have both CNPJs wrong without making them equal.
const QString otherWrongDigits = QStringLiteral("98765432000100");
const QString alphanumeric = QStringLiteral("12ABC34501DE35");
const QString otherAlphanumeric = QStringLiteral("PC3D315K000193");

// The zone is stated explicitly because the rules compare UTC dates. A QDateTime in local time
// could fall on another day depending on the machine.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Brasília time, three hours behind UTC: late evening there is already the next UTC day.
QDateTime brasilia(int year, int month, int day, int hour)
{
    // A fixed offset in seconds east of UTC, so negative for Brasília. It needs no time zone
    // database and knows no daylight saving: 22:00 on 9 March becomes 01:00 UTC on 10 March.
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone(-3 * 3600));
}

// The software house's own RSA-2048 certificate, valid well around today: nothing to say.
CertificateFacts goodCertificate()
{
    // issuesCertificates is not set here, so the rows that expect no findings also rely on its
    // default not marking an authority.
    CertificateFacts facts;
    facts.cnpj = softwareHouse;
    facts.subjectCommonName = QStringLiteral("SOFTWARE HOUSE LTDA:") + softwareHouse;
    facts.issuerCommonName = QStringLiteral("AC TESTE");
    facts.notBefore = utc(2025, 6, 1);
    facts.notAfter = utc(2027, 6, 1);
    facts.keyType = QStringLiteral("RSA");
    facts.keyBits = 2048;
    facts.privateKeyMatches = true;
    return facts;
}

// Change is any callable taking a CertificateFacts reference. It edits a fresh copy, so no row can
// affect another. The lambdas can name the constants above without capturing them, since those are
// not local variables.
template <typename Change>
CertificateFacts certificate(Change change)
{
    CertificateFacts facts = goodCertificate();
    change(facts);
    return facts;
}

// The switch has no default, which lets the compiler warn when a level is added and not named
// here. A value that gets past it becomes "?", which matches no row and so fails the comparison.
QString levelName(FindingLevel level)
{
    switch (level) {
    case FindingLevel::Warning: return QStringLiteral("Warning");
    case FindingLevel::Block: return QStringLiteral("Block");
    }
    return QStringLiteral("?");
}

// Built like levelName. A new kind needs a case here before a row can expect it by name.
QString kindName(FindingKind kind)
{
    switch (kind) {
    case FindingKind::TaxpayerCertificate: return QStringLiteral("TaxpayerCertificate");
    case FindingKind::OtherCompany: return QStringLiteral("OtherCompany");
    case FindingKind::SameCompanyOtherBranch: return QStringLiteral("SameCompanyOtherBranch");
    case FindingKind::Expired: return QStringLiteral("Expired");
    case FindingKind::NotYetValid: return QStringLiteral("NotYetValid");
    case FindingKind::ExpiresSoon: return QStringLiteral("ExpiresSoon");
    case FindingKind::ValidityUnreadable: return QStringLiteral("ValidityUnreadable");
    case FindingKind::KeyNotRsa2048: return QStringLiteral("KeyNotRsa2048");
    case FindingKind::KeyNotRsa: return QStringLiteral("KeyNotRsa");
    case FindingKind::KeyMismatch: return QStringLiteral("KeyMismatch");
    case FindingKind::RsaPss: return QStringLiteral("RsaPss");
    case FindingKind::SoftwareHouseCheckDigits: return QStringLiteral("SoftwareHouseCheckDigits");
    case FindingKind::TaxpayerCheckDigits: return QStringLiteral("TaxpayerCheckDigits");
    case FindingKind::CertificateAuthority: return QStringLiteral("CertificateAuthority");
    case FindingKind::TaxpayerIsSoftwareHouse: return QStringLiteral("TaxpayerIsSoftwareHouse");
    case FindingKind::AlphanumericCnpj: return QStringLiteral("AlphanumericCnpj");
    }
    return QStringLiteral("?");
}

} // namespace

// QTest keeps column values in type-erased storage and needs these types known to the meta-type
// system. The macro has to stand at global scope, and declaring Expected also lets Qt handle
// QList<Expected>.
Q_DECLARE_METATYPE(Certificates::CertificateFacts)
Q_DECLARE_METATYPE(Expected)

class CertificateRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs private slots as tests and pairs a test with its table by the _data suffix, so
    // renaming one means renaming the other.
    void findings_data();
    void findings();
    void listChecks_data();
    void listChecks();
};

void CertificateRulesTest::findings_data()
{
    // Each row streams its values in this column order and with exactly these types, and
    // findings() fetches them by these names. The certificate's own CNPJ lives inside facts, apart
    // from the two CNPJs that are to be signed.
    QTest::addColumn<CertificateFacts>("facts");
    QTest::addColumn<QString>("softwareHouseCnpj");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<QList<Expected>>("expected");

    // Inputs are bare 14-character strings, while the messages must show them punctuated.
    const QString shownSoftwareHouse = QStringLiteral("61.099.008/0001-41");
    const QString shownTaxpayer = QStringLiteral("16.716.114/0001-72");

    // Whose certificate it is.
    QTest::newRow("software house's own certificate") << goodCertificate() << softwareHouse << taxpayer
                                                      << QList<Expected>{};
    // The certificate's CNPJ equals the taxpayer's here as well, yet only the equality of the pair
    // is expected, not a TaxpayerCertificate finding beside it.
    QTest::newRow("software house is its own taxpayer")
        << goodCertificate() << softwareHouse << softwareHouse
        << QList<Expected>{{"Block TaxpayerIsSoftwareHouse", {"própria software house", shownSoftwareHouse}}};
    // Without a CNPJ there is nothing to compare, so ownership is neither confirmed nor
    // questioned.
    QTest::newRow("no CNPJ in the certificate")
        << certificate([](CertificateFacts &f) { f.cnpj.clear(); }) << softwareHouse << taxpayer << QList<Expected>{};
    QTest::newRow("taxpayer's certificate")
        << certificate([](CertificateFacts &f) { f.cnpj = taxpayer; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Block TaxpayerCertificate", {shownTaxpayer, shownSoftwareHouse}}};
    QTest::newRow("another company's certificate")
        << certificate([](CertificateFacts &f) { f.cnpj = otherCompany; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning OtherCompany", {"11.222.333/0001-81", shownSoftwareHouse}}};
    // The shared first eight characters select this finding in place of OtherCompany, and the text
    // has to mention the head office ("matriz").
    QTest::newRow("another branch of the software house")
        << certificate([](CertificateFacts &f) { f.cnpj = softwareHouseBranch; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning SameCompanyOtherBranch", {"61.099.008/0002-22", shownSoftwareHouse, "matriz"}}};
    // The certificate matches both descriptions, taxpayer and other branch. The taxpayer match
    // must win, because it blocks while the branch finding would only warn.
    QTest::newRow("taxpayer's certificate, taxpayer a branch of the software house")
        << certificate([](CertificateFacts &f) { f.cnpj = softwareHouseBranch; }) << softwareHouse
        << softwareHouseBranch
        << QList<Expected>{{"Block TaxpayerCertificate", {"61.099.008/0002-22", shownSoftwareHouse}}};

    // Validity, in UTC dates against today.
    QTest::newRow("expired at the end of yesterday")
        << certificate([](CertificateFacts &f) { f.notAfter = utc(2026, 3, 9, 23, 59, 59); }) << softwareHouse
        << taxpayer << QList<Expected>{{"Warning Expired", {"09/03/2026"}}};
    // Midnight at the start of today has passed by most clocks, but whole dates are compared, so
    // the certificate still counts for the day and the text says "hoje".
    QTest::newRow("expires at the start of today")
        << certificate([](CertificateFacts &f) { f.notAfter = utc(2026, 3, 10); }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning ExpiresSoon", {"10/03/2026", "hoje"}}};
    QTest::newRow("expires tomorrow")
        << certificate([](CertificateFacts &f) { f.notAfter = utc(2026, 3, 11, 12); }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning ExpiresSoon", {"11/03/2026", "amanhã"}}};
    // Paired with the next row, which ends one second later. 23:59:59 on 9 April is 30 dates away
    // and warns, while 00:00 on 10 April is 31 and does not, so dates are counted and not elapsed
    // hours.
    QTest::newRow("expires in exactly 30 days")
        << certificate([](CertificateFacts &f) { f.notAfter = utc(2026, 4, 9, 23, 59, 59); }) << softwareHouse
        << taxpayer << QList<Expected>{{"Warning ExpiresSoon", {"09/04/2026", "30 dias"}}};
    QTest::newRow("expires in 31 days")
        << certificate([](CertificateFacts &f) { f.notAfter = utc(2026, 4, 10); }) << softwareHouse << taxpayer
        << QList<Expected>{};
    QTest::newRow("valid from tomorrow")
        << certificate([](CertificateFacts &f) { f.notBefore = utc(2026, 3, 11); }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning NotYetValid", {"11/03/2026"}}};
    // The start lies hours ahead at nearly any moment of today, but its date is today's, so it
    // counts as already valid.
    QTest::newRow("valid from late today")
        << certificate([](CertificateFacts &f) { f.notBefore = utc(2026, 3, 10, 23, 59, 59); }) << softwareHouse
        << taxpayer << QList<Expected>{};
    // 22:00 on 9 March at three hours behind UTC is 01:00 on 10 March. Reading the local date
    // instead would give Expired with 09/03/2026.
    QTest::newRow("end given in Brasília time, already today in UTC")
        << certificate([](CertificateFacts &f) { f.notAfter = brasilia(2026, 3, 9, 22); }) << softwareHouse
        << taxpayer << QList<Expected>{{"Warning ExpiresSoon", {"10/03/2026"}}};
    // The same shift at the other end: 22:00 on 10 March becomes 01:00 UTC on 11 March, so the
    // start is tomorrow.
    QTest::newRow("start given in Brasília time, already tomorrow in UTC")
        << certificate([](CertificateFacts &f) { f.notBefore = brasilia(2026, 3, 10, 22); }) << softwareHouse
        << taxpayer << QList<Expected>{{"Warning NotYetValid", {"11/03/2026"}}};
    // An invalid QDateTime stands for a date that could not be read. It must give its own finding
    // and not be taken for an expired or open-ended certificate.
    QTest::newRow("end date unreadable")
        << certificate([](CertificateFacts &f) { f.notAfter = QDateTime(); }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning ValidityUnreadable", {}}};
    // One unreadable date must not hide what the other one proves, and the expiry is listed ahead
    // of the unreadable date.
    QTest::newRow("start date unreadable, end date passed")
        << certificate([](CertificateFacts &f) {
               f.notBefore = QDateTime();
               f.notAfter = utc(2026, 1, 31);
           })
        << softwareHouse << taxpayer
        << QList<Expected>{{"Warning Expired", {"31/01/2026"}}, {"Warning ValidityUnreadable", {}}};

    // The key: its type, its size (the length of the code), whether it is the certificate's.
    QTest::newRow("RSA-1024 key: 172 characters")
        << certificate([](CertificateFacts &f) { f.keyBits = 1024; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning KeyNotRsa2048", {"1024", "172 caracteres", "344 caracteres"}}};
    // Code lengths follow from Base64 of a signature as long as the key: 3072 bits are 384 bytes,
    // or 128 groups of three, giving 512 characters. For 2048 bits, 256 bytes round up to 86
    // groups and 344 characters.
    QTest::newRow("RSA-3072 key: 512 characters")
        << certificate([](CertificateFacts &f) { f.keyBits = 3072; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning KeyNotRsa2048", {"3072", "512 caracteres"}}};
    // A size of zero means unknown. The text speaks of the size ("tamanho") and still gives the
    // expected 344 characters.
    QTest::newRow("RSA key of unreadable size")
        << certificate([](CertificateFacts &f) { f.keyBits = 0; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning KeyNotRsa2048", {"tamanho", "344 caracteres"}}};
    // The size stays at 2048, so the block comes from the key type alone.
    QTest::newRow("RSA-PSS key")
        << certificate([](CertificateFacts &f) { f.keyType = QStringLiteral("RSA-PSS"); }) << softwareHouse
        << taxpayer << QList<Expected>{{"Block RsaPss", {"RSA-PSS"}}};
    // With 256 bits the size also differs from 2048, but the size rule applies to RSA keys, so a
    // single finding is expected.
    QTest::newRow("EC key")
        << certificate([](CertificateFacts &f) {
               f.keyType = QStringLiteral("EC");
               f.keyBits = 256;
           })
        << softwareHouse << taxpayer << QList<Expected>{{"Block KeyNotRsa", {"EC", "RSA"}}};
    QTest::newRow("ED25519 key")
        << certificate([](CertificateFacts &f) {
               f.keyType = QStringLiteral("ED25519");
               f.keyBits = 256;
           })
        << softwareHouse << taxpayer << QList<Expected>{{"Block KeyNotRsa", {"ED25519"}}};
    // An empty type is not treated as "not RSA": an unknown type raises nothing, whereas a known
    // other type blocks.
    QTest::newRow("key type not known: left to the signing")
        << certificate([](CertificateFacts &f) { f.keyType.clear(); }) << softwareHouse << taxpayer
        << QList<Expected>{};
    QTest::newRow("an authority's certificate")
        << certificate([](CertificateFacts &f) { f.issuesCertificates = true; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Block CertificateAuthority", {"autoridade certificadora"}}};
    QTest::newRow("private key not the certificate's")
        << certificate([](CertificateFacts &f) { f.privateKeyMatches = false; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Block KeyMismatch", {}}};

    // Check digits of the CNPJs to be signed: never more than a warning.
    QTest::newRow("software house CNPJ with wrong check digits")
        << certificate([](CertificateFacts &f) { f.cnpj = wrongDigits; }) << wrongDigits << taxpayer
        << QList<Expected>{{"Warning SoftwareHouseCheckDigits", {"12.345.678/0001-00"}}};
    QTest::newRow("taxpayer CNPJ with wrong check digits")
        << goodCertificate() << softwareHouse << wrongDigits
        << QList<Expected>{{"Warning TaxpayerCheckDigits", {"12.345.678/0001-00"}}};
    // The certificate carries the software house's CNPJ, wrong digits included, so no ownership
    // finding joins in. The software house's warning comes before the taxpayer's.
    QTest::newRow("both CNPJs with wrong check digits")
        << certificate([](CertificateFacts &f) { f.cnpj = wrongDigits; }) << wrongDigits << otherWrongDigits
        << QList<Expected>{{"Warning SoftwareHouseCheckDigits", {"12.345.678/0001-00"}},
                           {"Warning TaxpayerCheckDigits", {"98.765.432/0001-00"}}};

    // One digit repeated is no company's CNPJ: of these, 00000000000000 alone has check digits
    // that compute, and is said as what it is.
    const QString zeros = QStringLiteral("00000000000000");
    // This lambda captures by reference because zeros is a local variable. That is sound here
    // since certificate() calls it at once and does not keep it.
    QTest::newRow("software house CNPJ of zeros, its own certificate")
        << certificate([&](CertificateFacts &f) { f.cnpj = zeros; }) << zeros << taxpayer
        << QList<Expected>{{"Warning SoftwareHouseCheckDigits", {"00.000.000/0000-00", "um só dígito repetido"}}};
    QTest::newRow("taxpayer CNPJ of zeros") << goodCertificate() << softwareHouse << zeros
                                            << QList<Expected>{{"Warning TaxpayerCheckDigits",
                                                                {"00.000.000/0000-00", "um só dígito repetido"}}};
    // The first twelve ones give a sum of 58, remainder 3, so the first check digit should be 8
    // and not 1. The ordinary check-digit message therefore covers it without the repeated-digit
    // wording.
    QTest::newRow("taxpayer CNPJ of ones: its check digits say it")
        << goodCertificate() << softwareHouse << QStringLiteral("11111111111111")
        << QList<Expected>{{"Warning TaxpayerCheckDigits", {"11.111.111/1111-11", "dígitos verificadores"}}};

    // Alphanumeric CNPJs: the devices' layout carries numeric ones only, so no code is made.
    const QString layout = QStringLiteral("leiaute do S@T e do MF-e leva apenas CNPJs numéricos");
    QTest::newRow("alphanumeric taxpayer")
        << goodCertificate() << softwareHouse << alphanumeric
        << QList<Expected>{{"Block AlphanumericCnpj", {"contribuinte (12.ABC.345/01DE-35)", layout, "não é gerado"}}};
    QTest::newRow("alphanumeric software house with its own certificate")
        << certificate([](CertificateFacts &f) { f.cnpj = otherAlphanumeric; }) << otherAlphanumeric << taxpayer
        << QList<Expected>{{"Block AlphanumericCnpj", {"software house (PC.3D3.15K/0001-93)", layout}}};
    // The two rules are independent: refusing the alphanumeric form does not skip the check
    // digits, and both texts show the same punctuated CNPJ.
    QTest::newRow("alphanumeric taxpayer with wrong check digits: still a warning beside the block")
        << goodCertificate() << softwareHouse << QStringLiteral("12ABC34501DE00")
        << QList<Expected>{{"Block AlphanumericCnpj", {"12.ABC.345/01DE-00"}},
                           {"Warning TaxpayerCheckDigits", {"12.ABC.345/01DE-00"}}};
    // Letters matter only in the CNPJs to be signed. In the certificate they merely make it
    // another company's, which warns.
    QTest::newRow("an alphanumeric company's certificate, numeric pair")
        << certificate([](CertificateFacts &f) { f.cnpj = alphanumeric; }) << softwareHouse << taxpayer
        << QList<Expected>{{"Warning OtherCompany", {"12.ABC.345/01DE-35", shownSoftwareHouse}}};

    // Together.
    QTest::newRow("several warnings at once")
        << certificate([](CertificateFacts &f) {
               f.cnpj = otherCompany;
               // Ten days after the fixed date, hence "10 dias" in the text.
               f.notAfter = utc(2026, 3, 20);
               // 4096 bits are 512 bytes, which round up to 171 groups of three and so 684 Base64
               // characters.
               f.keyBits = 4096;
           })
        << wrongDigits << taxpayer
        << QList<Expected>{{"Warning OtherCompany", {"11.222.333/0001-81", "12.345.678/0001-00"}},
                           {"Warning ExpiresSoon", {"20/03/2026", "10 dias"}},
                           {"Warning KeyNotRsa2048", {"684 caracteres"}},
                           {"Warning SoftwareHouseCheckDigits", {"12.345.678/0001-00"}}};
    // Pins the order when levels mix: the blocks come first, although the expiry is a warning
    // about the certificate and the key type a block about its key. Within a level the order is
    // ownership, key match, key type, then validity and check digits.
    QTest::newRow("blocks before the warnings")
        << certificate([](CertificateFacts &f) {
               f.cnpj = wrongDigits;
               f.notAfter = utc(2025, 12, 31);
               f.keyType = QStringLiteral("EC");
               f.privateKeyMatches = false;
           })
        << softwareHouse << wrongDigits
        << QList<Expected>{{"Block TaxpayerCertificate", {"12.345.678/0001-00", shownSoftwareHouse}},
                           {"Block KeyMismatch", {}},
                           {"Block KeyNotRsa", {"EC"}},
                           {"Warning Expired", {"31/12/2025"}},
                           {"Warning TaxpayerCheckDigits", {"12.345.678/0001-00"}}};
}

void CertificateRulesTest::findings()
{
    QFETCH(CertificateFacts, facts);
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QList<Expected>, expected);

    // A plain call on fetched values, with no state carried from one row to the next.
    const QList<Finding> findings = checkBeforeSigning(facts, softwareHouseCnpj, taxpayerCnpj, today);

    QStringList found;
    for (const Finding &finding : findings)
        found << levelName(finding.level) + u' ' + kindName(finding.kind);
    QStringList wanted;
    bool blockWanted = false;
    for (const Expected &item : expected) {
        wanted << item.finding;
        // The expected answer of blocksSigning is derived from the row itself: one "Block" entry
        // is enough, and an empty list or warnings alone leave it false.
        blockWanted = blockWanted || item.finding.startsWith(QStringLiteral("Block "));
    }
    // Compares content, count and order. QCOMPARE leaves the function on failure, so the loop
    // below runs only when both lists have the same length and one index fits found, findings and
    // expected.
    QCOMPARE(found, wanted);

    for (qsizetype i = 0; i < findings.size(); ++i) {
        const QString &text = findings.at(i).text;
        // Checked for each finding, including those whose row lists no fragments. The failure
        // message is the finding's name, since the text itself would be blank.
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(found.at(i)));
        for (const QString &mention : expected.at(i).mentions)
            QVERIFY2(text.contains(mention), qPrintable(QStringLiteral("'%1' not in: %2").arg(mention, text)));
    }
    // Ties the summary answer to the list, so a row with four warnings must still allow signing.
    QCOMPARE(blocksSigning(findings), blockWanted);
}

void CertificateRulesTest::listChecks_data()
{
    QTest::addColumn<QString>("softwareHouseCnpj");
    QTest::addColumn<QString>("taxpayerCnpj");
    // Both columns hold bare "Level Kind" names. The texts are not checked in this table.
    QTest::addColumn<QStringList>("once");    // checkCertificateAlone's findings
    QTest::addColumn<QStringList>("perRow");  // checkTaxpayer's

    QTest::newRow("numeric") << softwareHouse << taxpayer << QStringList{} << QStringList{};
    // A refused software house must not be repeated on each taxpayer's row, so the second list is
    // empty although the same CNPJ is passed to both checks.
    QTest::newRow("alphanumeric software house: the list is refused once")
        << otherAlphanumeric << taxpayer << QStringList{"Block AlphanumericCnpj"} << QStringList{};
    QTest::newRow("alphanumeric taxpayer: its row is refused")
        << softwareHouse << alphanumeric << QStringList{} << QStringList{"Block AlphanumericCnpj"};
    QTest::newRow("software house of zeros: said once")
        << QStringLiteral("00000000000000") << taxpayer << QStringList{"Warning SoftwareHouseCheckDigits"}
        << QStringList{};
    // The mirror of the row above: the check on the certificate never receives the taxpayer's
    // CNPJ, so its list stays empty.
    QTest::newRow("taxpayer of zeros: said on its row")
        << softwareHouse << QStringLiteral("00000000000000") << QStringList{} << QStringList{"Warning TaxpayerCheckDigits"};
    // With both CNPJs equal and alphanumeric, the row's finding is that they are the same company.
    // AlphanumericCnpj is not added for the taxpayer, having been reported once for the software
    // house.
    QTest::newRow("taxpayer that is the software house is said before")
        << otherAlphanumeric << otherAlphanumeric << QStringList{"Block AlphanumericCnpj"}
        << QStringList{"Block TaxpayerIsSoftwareHouse"};
}

// Calls the two halves separately on the same input, so a finding placed in the wrong half, or in
// both, fails the row.
void CertificateRulesTest::listChecks()
{
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QStringList, once);
    QFETCH(QStringList, perRow);

    CertificateFacts facts = goodCertificate();
    // The certificate follows the row's software house, so no ownership finding mixes with the
    // CNPJ findings under test.
    facts.cnpj = softwareHouseCnpj;
    // Drops the texts and keeps the order, giving lists that QCOMPARE can print item by item.
    const auto named = [](const QList<Finding> &findings) {
        QStringList names;
        for (const Finding &finding : findings)
            names << levelName(finding.level) + u' ' + kindName(finding.kind);
        return names;
    };
    // The date goes to this call alone: validity belongs to the certificate and is judged once,
    // while checkTaxpayer takes no date.
    QCOMPARE(named(checkCertificateAlone(facts, softwareHouseCnpj, today)), once);
    QCOMPARE(named(checkTaxpayer(facts, softwareHouseCnpj, taxpayerCnpj)), perRow);
}

// Starts a QCoreApplication and no GUI, so the tests run without a display. The moc output has to
// be included in this source because the Q_OBJECT class is defined here and not in a header.
QTEST_GUILESS_MAIN(CertificateRulesTest)
#include "tst_certificate_rules.moc"
