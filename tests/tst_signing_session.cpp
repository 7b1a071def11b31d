// One signing session for both front ends: what it asks and says on every state of a
// token's PIN, and what it makes of a certificate reference. The same table runs each front
// end, so that the window and the command line cannot drift apart on a PIN.
#include "cli/command_line.h"
#include "cli/terminal_front_end.h"
#include "code_service/code_maker.h"
#include "code_service/signing_session.h"
#include "support/certificate_factory.h"
#include "support/openssl_verifier.h"
#include "support/soft_tokens.h"
#include "ui/signing_view.h"
#include "ui/window_front_end.h"
#include "support/file_bytes.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

using CodeService::SessionFailure;
using CodeService::SessionFrontEnd;

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
const QString pin = QStringLiteral("7391-pin");

// Passes every call on to a front end, noting which were made.
class RecordingFrontEnd : public SessionFrontEnd
{
public:
    explicit RecordingFrontEnd(SessionFrontEnd &real) : m_real(real) {}

    Core::Result<QString, SecretProblem> askSecret(Secret secret) override
    {
        asked << (secret == Secret::TokenPin ? "pin" : "password");
        return m_real.askSecret(secret);
    }
    bool confirmCertificate(const CodeService::CertificateReview &review, const QString &choiceNote) override
    {
        asked << "certificate";
        return m_real.confirmCertificate(review, choiceNote);
    }
    bool confirmPinTry(const Tokens::PinTryDecision &decision) override
    {
        asked << (decision.consentNeeded ? "consent" : "warning");
        return m_real.confirmPinTry(decision);
    }
    void sayNote(const QString &text) override
    {
        asked << "note";
        m_real.sayNote(text);
    }
    bool waitUntil(const AnswerWait &answeredWithin, const Wait &wait) override
    {
        return m_real.waitUntil(answeredWithin, wait);
    }

    QStringList asked;

private:
    SessionFrontEnd &m_real;
};

// A front end of each kind, answering as the user would: consent given or not, the PIN typed.
using FrontEndMaker = std::function<SessionFrontEnd &(bool consent, const QString &typedPin)>;

SessionFrontEnd &commandLine(bool consent, const QString &typedPin)
{
    Cli::Request request;
    request.acceptWarnings = consent;
    qputenv("GERADOR_VINCULACAO_SENHA", typedPin.toUtf8());
    return Cli::TerminalFrontEnd::forRequest(request);
}

// The window as the session's front end sees it: the PIN in the password field, the user's
// answer to any question, the boxes noted.
class AnsweringView : public Gui::SigningView
{
public:
    AnsweringView(bool consent, const QString &typedPin) : m_consent(consent), m_pin(typedPin) {}

    QString softwareHouseCnpj() const override { return softwareHouse; }
    QString taxpayerCnpj() const override { return taxpayer; }
    QString password() const override { return m_pin; }
    QString certificateText() const override { return {}; }
    void showChoice(const Gui::CertificateChoice &) override {}
    void enableSigning(bool) override {}
    void showCode(const QString &) override {}
    void showOutput(const QString &) override {}
    void clearOutput() override {}
    void showMessage(const QString &text) override { shown << text; }
    void showErrorReport(const QString &text) override { shown << text; }
    bool askYesNo(const QString &question) override
    {
        shown << question;
        return m_consent;
    }
    std::optional<QString> chooseCertificateFile(const QString &) override { return std::nullopt; }
    bool isShown() const override { return true; }
    QWidget *ownerWindow() override { return &m_window; }

    QStringList shown;

private:
    bool m_consent;
    QString m_pin;
    QWidget m_window;
};

SessionFrontEnd &window(bool consent, const QString &typedPin)
{
    static std::unique_ptr<AnsweringView> view;
    static std::unique_ptr<Gui::WindowFrontEnd> frontEnd;
    frontEnd.reset();
    view = std::make_unique<AnsweringView>(consent, typedPin);
    frontEnd = std::make_unique<Gui::WindowFrontEnd>(*view);
    return *frontEnd;
}

} // namespace

class SigningSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pinStates_data();
    void pinStates();
    void references_data();
    void references();

private:
    QTemporaryDir m_work;
    CertificateKey m_key;
};

void SigningSessionTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_key = makeCompanyCertificate(m_work.path(), "software-house", softwareHouse);
    QVERIFY(m_key.isValid());
    QVERIFY(runOpenssl({"x509", "-in", m_key.certPem, "-outform", "DER", "-out", m_key.certPem + ".der"}).has_value());
}

void SigningSessionTest::pinStates_data()
{
    QTest::addColumn<QString>("frontEnd");
    QTest::addColumn<QString>("flags");        // the fake token's PIN state
    QTest::addColumn<bool>("consent");         // the user's answer, if asked
    QTest::addColumn<QString>("typedPin");
    QTest::addColumn<QStringList>("asked");    // what the session asked or said, in order
    QTest::addColumn<int>("failure");          // SessionFailure; None: a key that signs
    QTest::addColumn<bool>("triedPin");

    const QStringList frontEnds = {"linha de comando", "janela"};
    for (const QString &frontEnd : frontEnds) {
        const auto row = [&frontEnd](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(frontEnd), name) << frontEnd;
        };
        row("PIN as usual") << "" << false << pin << QStringList{"pin"} << int(SessionFailure::None) << true;
        row("attempts running low: said, then tried")
            << "countLow" << false << pin << QStringList{"warning", "pin"} << int(SessionFailure::None) << true;
        row("final try, no consent: not tried")
            << "finalTry" << false << pin << QStringList{"consent"} << int(SessionFailure::Blocked) << false;
        row("final try, consent: tried")
            << "finalTry" << true << pin << QStringList{"consent", "pin"} << int(SessionFailure::None) << true;
        row("locked: nothing asked, never tried")
            << "locked" << true << pin << QStringList() << int(SessionFailure::NotOpened) << false;
        row("PIN pad: no PIN asked, the reader's keypad named")
            << "pinPad" << false << QString() << QStringList{"note"} << int(SessionFailure::None) << true;
        row("no PIN typed: refused before any try")
            << "" << false << QString() << QStringList{"pin"} << int(SessionFailure::NotOpened) << false;
    }
}

void SigningSessionTest::pinStates()
{
    QFETCH(QString, frontEnd);
    QFETCH(QString, flags);
    QFETCH(bool, consent);
    QFETCH(QString, typedPin);
    QFETCH(QStringList, asked);
    QFETCH(int, failure);
    QFETCH(bool, triedPin);

    QTemporaryDir fake;
    const QString log = configureFakeToken(fake.path(), {"pin=" + pin, "key=" + m_key.keyPem,
                                                         "certificate=" + m_key.certPem + ".der", "flags=" + flags});
    QVERIFY(!log.isEmpty());
    const FrontEndMaker make = frontEnd == "janela" ? FrontEndMaker(window) : FrontEndMaker(commandLine);
    RecordingFrontEnd recording(make(consent, typedPin));
    CodeService::SessionSettings settings;
    settings.modulePath = GV_FAKE_PKCS11_MODULE;
    CodeService::SigningSession session(recording, settings);
    const auto reference = CodeService::readCertificateReference("pkcs11:token=Token%20Falso");
    QVERIFY(reference);

    const CodeService::SessionKey key = session.openKey(reference.value(), softwareHouse, taxpayer);
    QVERIFY2(recording.asked == asked, qPrintable(recording.asked.join(", ") + " / " + key.explanation()));
    QCOMPARE(int(key.cause()), failure);
    QCOMPARE(readFileBytes(log).contains("C_Login"), triedPin);
    if (key) {
        const CodeService::BindingCode code = CodeService::CodeMaker(*key.value()).verifiedCode(softwareHouse, taxpayer);
        QVERIFY2(code, qPrintable(code.explanation()));
        QVERIFY(verifyBindingCode(code.value(), (softwareHouse + taxpayer).toLatin1(), m_key.certPem).verified);
    }
}

void SigningSessionTest::references_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");         // CertificateReference::Kind, when read
    QTest::addColumn<QString>("problem");  // part of the sentence, when not

    using Kind = CodeService::CertificateReference::Kind;
    QTest::newRow("a file") << "/tmp/certificado.pfx" << int(Kind::File) << "";
    QTest::newRow("a token's certificate") << "pkcs11:token=A;object=e-CNPJ" << int(Kind::Token) << "";
    QTest::newRow("a PIN in the URI is refused") << "pkcs11:token=A?pin-value=1234" << -1 << "PIN";
#ifdef Q_OS_WIN
    QTest::newRow("a store reference") << "repositorio:" + QString(40, u'a') << int(Kind::Store) << "";
    QTest::newRow("a store reference without its thumbprint") << "repositorio:abc" << -1 << "repositorio:";
#else
    // No store here: the text is a file's name, as any other.
    QTest::newRow("a store reference is a file's name") << "repositorio:" + QString(40, u'a') << int(Kind::File) << "";
#endif
}

void SigningSessionTest::references()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, problem);

    const auto reference = CodeService::readCertificateReference(text);
    if (kind < 0) {
        QVERIFY(!reference);
        QVERIFY2(reference.explanation().contains(problem), qPrintable(reference.explanation()));
        return;
    }
    QVERIFY2(reference, qPrintable(reference.explanation()));
    QCOMPARE(int(reference->kind), kind);
    QCOMPARE(reference->text, text);
}

QTEST_MAIN(SigningSessionTest)
#include "tst_signing_session.moc"
