// The signing service: no code leaves it unless it verifies against the certificate, for
// every kind of key, and the checks made for a list find what the checks for one code do.
#include "certificate/pkcs12_reader.h"
#include "code_service/certificate_review.h"
#include "code_service/code_maker.h"
#include "code_service/file_key.h"
#include "code_service/signing_session.h"
#include "code_service/tool_procedure_key.h"
#include "core/binding_message.h"
#include "tool_procedure/key_directory.h"

#include "certificate_factory.h"
#include "openssl_verifier.h"
#ifndef Q_OS_WIN
#include "child_processes.h"
#endif

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <set>

using namespace CodeService;

namespace {

const QString softwareHouse = QStringLiteral("16716114000172");
const QString taxpayer = QStringLiteral("11222333000181");
const QString password = QStringLiteral("senha-de-teste");

// A key that claims one certificate and signs in a way a test chooses.
class ChosenKey : public KeySource
{
public:
    // Right signs with the claimed certificate's key and AnotherKey with the other one's; Garbage
    // returns bytes that are no signature, and Refuses returns a failure instead of a signature.
    enum class Way { Right, AnotherKey, Garbage, Refuses };

    // Only references are kept, so both opened certificates must outlive this object. The tests
    // pass the ones held by the test class.
    ChosenKey(const Certificates::OpenedCertificate &claimed, const Certificates::OpenedCertificate &other, Way way)
        : m_claimed(claimed), m_other(other), m_way(way)
    {
    }
    // The claimed certificate's facts are given even when the other key signs; this is the
    // disagreement that CodeMaker has to notice.
    const Certificates::CertificateFacts &facts() const override { return m_claimed.facts(); }
    Signature sign(const QByteArray &message) const override
    {
        // Counted before the way is chosen, so a refused attempt counts too. The tests rely on
        // this to tell "asked once and refused" from "not asked".
        ++signatures;
        switch (m_way) {
        case Way::Right:
            return Signature::success(m_claimed.sign(message));
        case Way::AnotherKey:
            return Signature::success(m_other.sign(message));
        case Way::Garbage:
            // 256 bytes is the length of a 2048-bit RSA signature, so a check of the length alone
            // would let this through.
            return Signature::success(QByteArray(256, '\x5a'));
        case Way::Refuses:
            // Leaves the switch for the failure below, whose explanation and details the test
            // expects to get back word for word.
            break;
        }
        return Signature::failure(SigningFailure::KeyRefused, QStringLiteral("o token recusou"),
                                  QStringLiteral("CKR_DEVICE_ERROR"));
    }
    // CodeMaker's failure must carry this text when the signature does not verify; two rows of
    // onlyVerifiedCodesLeave expect it.
    QString codeMismatch() const override { return QStringLiteral("não é a chave do certificado"); }

    // Mutable because sign() is const. It is public so that a test can read how often the key was
    // used.
    mutable std::atomic<int> signatures{0};

private:
    const Certificates::OpenedCertificate &m_claimed;
    const Certificates::OpenedCertificate &m_other;
    Way m_way;
};

// Answers the checks before signing as told, noting what lay in the key folder, and which
// processes of the test still ran, each time the user was asked.
class FindingsFrontEnd : public SessionFrontEnd
{
public:
    FindingsFrontEnd(QString keyFolder, bool consent) : m_keyFolder(std::move(keyFolder)), m_consent(consent) {}

    // The test hands the password straight to the session, so no secret should be asked for. If
    // one is, this failure gives the session nothing to go on with.
    Core::Result<QString, SecretProblem> askSecret(Secret) override
    {
        return Core::Result<QString, SecretProblem>::failure(SecretProblem::Unusable, QStringLiteral("não pedida"));
    }
    bool confirmCertificate(const CertificateReview &, const QString &) override
    {
        ++asked;
        // Hidden entries are listed too, so a key folder with a dotted name is noticed. The names
        // are added up rather than replaced, so something seen at one question is not lost at a
        // later one.
        leftWhileAsked += QDir(m_keyFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
#ifndef Q_OS_WIN
        // A tool still running while the user reads would appear here, even if it had left nothing
        // in the folder.
        leftWhileAsked += childProcesses();
#endif
        return m_consent;
    }
    bool confirmPinTry(const Tokens::PinTryDecision &) override { return false; }
    void sayNote(const QString &) override {}
    bool waitUntil(const AnswerWait &answeredWithin, const Wait &) override
    {
        // Asks again, one second at a time, until the answer is there. This user never gives up,
        // so true is the only result, and an answer that never came would hang the test.
        while (!answeredWithin(std::chrono::seconds(1))) {
        }
        return true;
    }

    int asked = 0;
    QStringList leftWhileAsked;

private:
    QString m_keyFolder;
    bool m_consent;
};

// Reduces findings to the set of their kinds. Order, wording and repeats are dropped, so two
// reviews compare equal when they raise the same kinds of finding.
std::set<Certificates::FindingKind> kinds(const QList<Certificates::Finding> &findings)
{
    std::set<Certificates::FindingKind> found;
    for (const Certificates::Finding &finding : findings)
        found.insert(finding.kind);
    return found;
}

} // namespace

// The two certificates are made and opened once in initTestCase and then only read. Tests that
// need another key, folder or front end build their own, so the rows do not affect each other.
class CodeServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyVerifiedCodesLeave_data();
    void onlyVerifiedCodesLeave();
    void notACnpjIsNeverSigned();
    void toolCodeOfAnUnreadCertificateIsNotShown();
    void noKeyIsOutWhileTheUserReadsTheChecks_data();
    void noKeyIsOutWhileTheUserReadsTheChecks();
    void listChecksAddUpToOneCodesChecks_data();
    void listChecksAddUpToOneCodesChecks();

private:
    // Packs the key into a password-protected PKCS#12 file under m_work and opens it, or returns
    // null if the file cannot be made. The file stays there:
    // toolCodeOfAnUnreadCertificateIsNotShown uses software-house.p12 again.
    std::unique_ptr<Certificates::OpenedCertificate> open(const CertificateKey &key, const QString &name);

    // Declared before the opened certificates, so it is destroyed after them and the folder
    // outlasts whatever was opened from it.
    QTemporaryDir m_work;
    CertificateKey m_softwareHouseKey;
    CertificateKey m_otherKey;
    // ChosenKey objects refer to these two without owning them, so they have to stay open until
    // the last test is over.
    std::unique_ptr<Certificates::OpenedCertificate> m_softwareHouse;
    std::unique_ptr<Certificates::OpenedCertificate> m_other;
};

std::unique_ptr<Certificates::OpenedCertificate> CodeServiceTest::open(const CertificateKey &key, const QString &name)
{
    const QString path = QDir(m_work.path()).filePath(name);
    if (!makePkcs12(key, path, {password}))
        return nullptr;
    return std::move(Certificates::openPkcs12(path, password).value());
}

void CodeServiceTest::initTestCase()
{
    m_softwareHouseKey = makeCompanyCertificate(m_work.path(), "SOFTWARE HOUSE", softwareHouse);
    // Same CNPJ as the first certificate but another key, so comparing CNPJs cannot tell the two
    // apart; only verifying the signature can.
    m_otherKey = makeCompanyCertificate(m_work.path(), "OUTRA", softwareHouse);
    QVERIFY(m_softwareHouseKey.isValid() && m_otherKey.isValid());
    m_softwareHouse = open(m_softwareHouseKey, "software-house.p12");
    m_other = open(m_otherKey, "outra.p12");
    QVERIFY(m_softwareHouse && m_other);
}

void CodeServiceTest::onlyVerifiedCodesLeave_data()
{
    // The enums travel as int and are cast back or compared as int in the test.
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("details");

    QTest::newRow("the certificate's key") << int(ChosenKey::Way::Right) << int(SigningFailure::None) << QString()
                                           << QString();
    // The signature is a valid one, just not by the claimed certificate's key, so it must end as
    // the garbage row does.
    QTest::newRow("another key with the same CNPJ")
        << int(ChosenKey::Way::AnotherKey) << int(SigningFailure::CodeDoesNotMatchCertificate)
        << "não é a chave do certificado" << QString();
    QTest::newRow("bytes of a signature's length") << int(ChosenKey::Way::Garbage)
                                                   << int(SigningFailure::CodeDoesNotMatchCertificate)
                                                   << "não é a chave do certificado" << QString();
    QTest::newRow("a key that refuses") << int(ChosenKey::Way::Refuses) << int(SigningFailure::KeyRefused)
                                        << "o token recusou" << "CKR_DEVICE_ERROR";
}

void CodeServiceTest::onlyVerifiedCodesLeave()
{
    QFETCH(int, way);
    QFETCH(int, cause);
    QFETCH(QString, explanation);
    QFETCH(QString, details);

    const ChosenKey key(*m_softwareHouse, *m_other, ChosenKey::Way(way));
    const BindingCode code = CodeMaker(key).verifiedCode(softwareHouse, taxpayer);
    QCOMPARE(int(code.cause()), cause);
    // One attempt and no more: a mismatch or a refusal must not make CodeMaker try the key again.
    QCOMPARE(key.signatures.load(), 1);
    if (cause != int(SigningFailure::None)) {
        // A failure must also convert to false, so that a caller who tests only the result does
        // not take it for a code.
        QVERIFY(!code);
        QCOMPARE(code.explanation(), explanation);
        QCOMPARE(code.details(), details);
        return;
    }
    QVERIFY(code);
    // The expected message is joined by hand instead of with Core::bindingMessage, so a mistake
    // there would show. For this pair it is the 28 digits 1671611400017211222333000181, software
    // house first.
    const VerificationOutcome checked =
        verifyBindingCode(code.value(), (softwareHouse + taxpayer).toLatin1(), m_softwareHouseKey.certPem);
    QVERIFY2(checked.verified, qPrintable(checked.details));
}

void CodeServiceTest::notACnpjIsNeverSigned()
{
    // The key is the right one, so nothing but the refusal of the CNPJ can hold the code back.
    const ChosenKey key(*m_softwareHouse, *m_other, ChosenKey::Way::Right);
    CodeMaker maker(key);
    // In order: 13 digits, a punctuated CNPJ, 13 digits and a line break, and a null string. The
    // third is 14 characters long, so a check of the length alone would accept it. Each is tried
    // in both positions.
    for (const QString &wrong : {QStringLiteral("1122233300018"), QStringLiteral("11.222.333/0001-81"),
                                 QStringLiteral("1122233300018\n"), QString()}) {
        QVERIFY(!maker.verifiedCode(softwareHouse, wrong));
        QVERIFY(!maker.verifiedCode(wrong, taxpayer));
    }
    // With no signature counted, the refusal is known to come before the key is used, not after a
    // code was made and thrown away.
    QCOMPARE(key.signatures.load(), 0);
}

void CodeServiceTest::toolCodeOfAnUnreadCertificateIsNotShown()
{
    // The tool's procedure signs a certificate the process could not read; its code, right
    // or not, cannot be checked and never comes out.
    QTemporaryDir program;
    QVERIFY(installShippedOpensslConfig(program.path()));
    const QString path = QDir(m_work.path()).filePath("software-house.p12");
    // The last argument holds the facts read from the certificate; nullopt stands for one that
    // could not be read.
    const ToolProcedureKey unread(path, password, program.path() + u'/', program.path(), std::nullopt);
    const BindingCode code = CodeMaker(unread).verifiedCode(softwareHouse, taxpayer);
    // The cause has to be that the code cannot be verified. Together with the next check it rules
    // out a refusal that came from the tool failing.
    QCOMPARE(code.cause(), SigningFailure::CodeNotVerifiable);
    QCOMPARE(unread.lastCause(), Core::FailureCause::None);  // the tool made one

    // Same file, password and folders as above, with only the facts added. The code now comes out,
    // so the missing facts were what held it back.
    const ToolProcedureKey read(path, password, program.path() + u'/', program.path(), m_softwareHouse->facts());
    const BindingCode shown = CodeMaker(read).verifiedCode(softwareHouse, taxpayer);
    QVERIFY2(shown, qPrintable(shown.explanation() + shown.details()));
    QVERIFY(verifyBindingCode(shown.value(), Core::bindingMessage(softwareHouse, taxpayer), m_softwareHouseKey.certPem)
                .verified);
}

void CodeServiceTest::noKeyIsOutWhileTheUserReadsTheChecks_data()
{
    QTest::addColumn<QString>("certificateCnpj");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("signs");

    // Consent is false on purpose: the question must not be put at all, so an answer of no cannot
    // stop the signing.
    QTest::newRow("nothing to ask") << softwareHouse << false << false << true;
    QTest::newRow("another company's, the user goes on") << "61099008000141" << true << true << true;
    QTest::newRow("another company's, the user stops") << "61099008000141" << false << true << false;
    // The user is asked and says yes, and still nothing is signed: consent does not lift a finding
    // that blocks.
    QTest::newRow("the taxpayer's own: blocked") << taxpayer << true << true << false;
}

void CodeServiceTest::noKeyIsOutWhileTheUserReadsTheChecks()
{
    // The tool extracts the key while the certificate is read and checked in the process;
    // the user reads the checks' findings with no key out and no tool running.
    QFETCH(QString, certificateCnpj);
    QFETCH(bool, consent);
    QFETCH(bool, asked);
    QFETCH(bool, signs);

    QTemporaryDir program;
    QTemporaryDir keyFolder;
    QVERIFY(program.isValid() && keyFolder.isValid());
    QVERIFY(installShippedOpensslConfig(program.path()));
    const QString messagePath = QDir(program.path()).filePath("out.txt");
    QFile previous(messagePath);
    // Leaves a known text of 8 bytes where the message will be written. If it is still there at
    // the end, no message was written over it.
    QVERIFY(previous.open(QIODevice::WriteOnly) && previous.write("anterior") == 8 && previous.flush());
    previous.close();
    // The software house's key is reused where the row asks for its CNPJ; the other rows get a
    // certificate made for theirs.
    const CertificateKey key = certificateCnpj == softwareHouse
                                   ? m_softwareHouseKey
                                   : makeCompanyCertificate(m_work.path(), "CERTIFICADO " + certificateCnpj,
                                                            certificateCnpj);
    const QString path = QDir(m_work.path()).filePath(certificateCnpj + ".p12");
    QVERIFY(makePkcs12(key, path, {password}));
    // Sends the key directories to an empty folder that the front end can list. No QVERIFY or
    // QCOMPARE may stand between this call and the one that resets it: a failed check returns at
    // once and would leave the setting on for the tests that follow.
    ToolProcedure::setKeyDirectoryParents({keyFolder.path()});

    FindingsFrontEnd frontEnd(keyFolder.path(), consent);
    SessionSettings settings;
    settings.messageFolder = program.path();
    // Stays empty if no key was opened, which keeps "never tried to sign" apart from "tried and
    // failed".
    std::optional<BindingCode> code;
    SessionFailure failure = SessionFailure::None;
    {
        // The inner block ends the lives of the session and the key before the folder is looked
        // at. The key is declared after the session, so it is destroyed first.
        SigningSession session(frontEnd, settings);
        const SessionKey opened =
            session.openToolProcedureKey(path, password, program.path() + u'/', softwareHouse, taxpayer);
        // Copied out because the opened result does not live past the block.
        failure = opened.cause();
        if (opened)
            code = CodeMaker(*opened.value()).verifiedCode(softwareHouse, taxpayer);
    }  // the key goes here, with any run it held
    ToolProcedure::setKeyDirectoryParents({});

    // The question must be put exactly once, or not at all when there is nothing to say.
    QCOMPARE(frontEnd.asked, asked ? 1 : 0);
    QVERIFY2(frontEnd.leftWhileAsked.isEmpty(), qPrintable(frontEnd.leftWhileAsked.join(", ")));
    QCOMPARE(code.has_value(), signs);
    if (code) {
        QVERIFY2(*code, qPrintable(code->explanation() + code->details()));
        QVERIFY(verifyBindingCode(code->value(), Core::bindingMessage(softwareHouse, taxpayer), key.certPem).verified);
    } else {
        // Both ways of not signing end in Blocked: the user stopping and a finding that consent
        // cannot lift.
        QCOMPARE(int(failure), int(SessionFailure::Blocked));
    }
    QFile message(messagePath);
    QVERIFY(message.open(QIODevice::ReadOnly));
    // After signing, the file holds the message of this pair; in the rows that stop, it must still
    // hold the earlier text, so the message is not written before the checks are passed.
    QCOMPARE(message.readAll(), signs ? Core::bindingMessage(softwareHouse, taxpayer) : QByteArray("anterior"));
    // Once the key object is gone nothing may remain in the folder, hidden entries included,
    // whether or not a code was made.
    QCOMPARE(QDir(keyFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void CodeServiceTest::listChecksAddUpToOneCodesChecks_data()
{
    QTest::addColumn<QString>("certificateCnpj");
    QTest::addColumn<QString>("softwareHouseCnpj");
    QTest::addColumn<QString>("taxpayerCnpj");

    QTest::newRow("all right") << softwareHouse << softwareHouse << taxpayer;
    QTest::newRow("the taxpayer's own certificate") << taxpayer << softwareHouse << taxpayer;
    // The taxpayer differs from the right one only in the last digit, 0 for 1, so its check digits
    // no longer fit.
    QTest::newRow("another company's, taxpayer with wrong digits") << "61099008000141" << softwareHouse
                                                                   << "11222333000180";
    // The certificate shares the first eight digits, 16716114, with the software house but has
    // branch number 0002 instead of 0001. The software house ends in 70 where 72 is right.
    QTest::newRow("another branch, software house with wrong digits") << "16716114000253" << "16716114000170"
                                                                      << taxpayer;
    QTest::newRow("a certificate without a CNPJ") << QString() << softwareHouse << taxpayer;
    // With one CNPJ in all three places, the checks of the software house and of the taxpayer look
    // at the same number.
    QTest::newRow("a taxpayer that is the software house") << softwareHouse << softwareHouse << softwareHouse;
}

void CodeServiceTest::listChecksAddUpToOneCodesChecks()
{
    QFETCH(QString, certificateCnpj);
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);

    // A copy of real facts with only the CNPJ replaced, so no certificate has to be made for each
    // row.
    Certificates::CertificateFacts facts = m_softwareHouse->facts();
    facts.cnpj = certificateCnpj;
    const std::set<Certificates::FindingKind> oneCode =
        kinds(reviewForOneCode(facts, softwareHouseCnpj, taxpayerCnpj).findings);
    std::set<Certificates::FindingKind> list = kinds(reviewForList(facts, softwareHouseCnpj).findings);
    const std::set<Certificates::FindingKind> row =
        kinds(Certificates::checkTaxpayer(facts, softwareHouseCnpj, taxpayerCnpj));
    // Joins what is said once for the list with what is said for this taxpayer's row; together
    // they should raise what the single code's review raises.
    list.insert(row.begin(), row.end());
    // A list is told once that a taxpayer's certificate is another company's; the row of
    // that taxpayer is then refused, as the one code is.
    std::set<Certificates::FindingKind> expected = oneCode;
    // For certificate 11222333000181 and software house 16716114000172, the list review does not
    // know the taxpayers and can only say OtherCompany, while the single code's review says
    // TaxpayerCertificate. Inserting a kind already present changes nothing.
    if (oneCode.count(Certificates::FindingKind::TaxpayerCertificate))
        expected.insert(Certificates::FindingKind::OtherCompany);
    QCOMPARE(list, expected);
    // Nothing about the taxpayer is said once for the whole list.
    for (const Certificates::FindingKind kind : kinds(reviewForList(facts, softwareHouseCnpj).findings)) {
        // These two kinds depend on a taxpayer, which reviewForList is not given, so they have to
        // come from checkTaxpayer, row by row.
        QVERIFY(kind != Certificates::FindingKind::TaxpayerCertificate);
        QVERIFY(kind != Certificates::FindingKind::TaxpayerCheckDigits);
    }
}

// No widgets are used, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(CodeServiceTest)
#include "tst_code_service.moc"
