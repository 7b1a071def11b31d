// The window signing with a certificate kept by a PSC: "nuvem:teste" typed in the certificate's
// field, the one-time code in the masked password field, against the test PSC
// (support/test_psc.py); and the way out while the PSC never answers.

#include "certificate_factory.h"
#include "cloud/psc_settings.h"
#include "cloud/psc_transport.h"
#include "core/binding_message.h"
#include "modal_answerer.h"
#include "openssl_verifier.h"
#include "program_setup/program_setup.h"
#include "test_psc_runner.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include "ui/clickable_line_edit.h"
#include "ui/code_check_dialog.h"
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Gui;

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
const QString concluded = QStringLiteral("Operação Concluida.");

} // namespace

class WindowCloudTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void signsThroughThePsc();
    void cancelWhileThePscNeverAnswers();
    void tricklingPscEndsAtItsTimeLimit();
    void checkingACodeWithThePscChosen_data();
    void checkingACodeWithThePscChosen();
    void pscWordsShownWithoutSecrets_data();
    void pscWordsShownWithoutSecrets();

private:
    // The PSC with these arguments, named by the user's psc.ini.
    std::unique_ptr<RunningPsc> startPsc(const QStringList &arguments);
    // "..." offers the PSC file's sections beside the tokens; the test's is chosen.
    void chooseThePsc();

    QTemporaryDir m_work;
    QTemporaryDir m_home;
    TestPscCertificates m_psc;
    CertificateKey m_company;
    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<TForm1> m_form;
    int m_runs = 0;
};

void WindowCloudTest::initTestCase()
{
    QVERIFY(m_work.isValid() && m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QStandardPaths::setTestModeEnabled(true);
    ProgramSetup::setProgramIdentity(*qApp);
    // The PSC module is built beside the programs, not beside the tests.
    Cloud::setPscModuleFolder(QStringLiteral(GV_PROGRAM_FOLDER));
    QVERIFY(m_psc.make(m_work.path()));
    m_company = makeCompanyCertificate(m_work.path(), QStringLiteral("SOFTWARE HOUSE"), softwareHouse);
    QVERIFY(m_company.isValid());
}

void WindowCloudTest::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(installShippedOpensslConfig(m_appDir->path()));
    m_answerer = std::make_unique<ModalAnswerer>();
    m_form = std::make_unique<TForm1>();
    m_form->setApplicationDirectory(m_appDir->path() + QLatin1Char('/'));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keyClicks(m_form->EdtSH, softwareHouse);
    QTest::keyClicks(m_form->EdtContr, taxpayer);
}

void WindowCloudTest::cleanup()
{
    m_form.reset();
    m_answerer.reset();
    m_appDir.reset();
}

std::unique_ptr<RunningPsc> WindowCloudTest::startPsc(const QStringList &arguments)
{
    auto psc = startTestPsc(m_psc, m_company, softwareHouse,
                            m_work.filePath(QStringLiteral("pedidos-%1.jsonl").arg(++m_runs)), arguments);
    if (psc && writeTestPscFile(Cloud::defaultPscFilePath(), *psc, 5, QStringLiteral("hex"), m_psc.authority.certPem)
                   .isEmpty())
        return nullptr;
    return psc;
}

void WindowCloudTest::chooseThePsc()
{
    m_answerer->answerMenus = true;
    m_answerer->answerMenu = QStringLiteral("nuvem:teste (certificado na nuvem, PSC)");
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);
    m_form->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
    QVERIFY(m_form->BtnAssin->isEnabled());
}

// "nuvem:teste" chosen and the one-time code in the masked field: the code is made, and it is the
// certificate's.
void WindowCloudTest::signsThroughThePsc()
{
    const auto psc = startPsc({});
    QVERIFY(psc);
    chooseThePsc();
    QCOMPARE(m_form->EditArquivo->text(), QStringLiteral("nuvem:teste"));
    QCOMPARE(m_form->EdtSenha->echoMode(), QLineEdit::Password);
    QCOMPARE(m_form->EdtSenha->placeholderText(), QStringLiteral("Código de uso único do PSC"));
    QTest::keyClicks(m_form->EdtSenha, testPscOneTimeCode);
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(!m_answerer->boxes.isEmpty(), qPrintable(m_form->Memo->toPlainText()), 60000);
    QCOMPARE(m_answerer->boxTexts().last(), concluded);
    const VerificationOutcome verified =
        verifyBindingCode(m_form->Memo->toPlainText(), (softwareHouse + taxpayer).toLatin1(), m_company.certPem);
    QVERIFY2(verified.verified, qPrintable(verified.details));
    QCOMPARE(psc->requestsTo(QStringLiteral("pwd_authorize")).size(), 1);
}

// The PSC takes the request and never answers: the wait shows with "Cancelar", which gives the
// window back with no code.
void WindowCloudTest::cancelWhileThePscNeverAnswers()
{
    const auto psc = startPsc({"--hostile", "never"});
    QVERIFY(psc);
    chooseThePsc();
    QTest::keyClicks(m_form->EdtSenha, testPscOneTimeCode);

    QStringList waitShown;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *wait = m_form->findChild<QProgressDialog *>(QStringLiteral("ModuleWait"));
        if (!wait || !wait->isVisible() || !waitShown.isEmpty())
            return;
        waitShown << wait->findChild<QLabel *>()->text();
        for (QPushButton *button : wait->findChildren<QPushButton *>())
            waitShown << button->text();
        QVERIFY(!m_form->isEnabled());
        QTest::mouseClick(wait->findChild<QPushButton *>(), Qt::LeftButton);
    });
    watch.start(10);
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);
    watch.stop();

    QCOMPARE(waitShown, QStringList({"Aguardando o PSC (teste)…", "Cancelar"}));
    QVERIFY(m_form->isEnabled());
    QVERIFY2(m_form->Memo->toPlainText().contains("O PSC não respondeu"), qPrintable(m_form->Memo->toPlainText()));
    QVERIFY(m_answerer->boxes.isEmpty());
}

// The PSC sends its answer a byte a second: the wait ends by itself at tempo_limite, saying
// so, without "Cancelar" (pressed here only if it outlasts the limit by far).
void WindowCloudTest::tricklingPscEndsAtItsTimeLimit()
{
    const auto psc = startPsc({"--delivery", "trickle"});
    QVERIFY(psc);
    const QByteArray settings = readFileBytes(Cloud::defaultPscFilePath());
    QVERIFY(settings.contains("tempo_limite = 60\n"));
    QVERIFY(writeFileBytes(Cloud::defaultPscFilePath(),
                           QByteArray(settings).replace("tempo_limite = 60\n", "tempo_limite = 2\n")));
    chooseThePsc();
    QTest::keyClicks(m_form->EdtSenha, testPscOneTimeCode);

    bool cancelled = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, this, [&] {
        auto *wait = m_form->findChild<QProgressDialog *>(QStringLiteral("ModuleWait"));
        if (wait && wait->isVisible()) {
            cancelled = true;
            QTest::mouseClick(wait->findChild<QPushButton *>(), Qt::LeftButton);
        }
    });
    rescue.start(20000);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_answerer->boxes.isEmpty() || cancelled, 30000);
    const qint64 elapsedMs = clock.elapsed();
    rescue.stop();

    const QString said = m_answerer->boxTexts().join(u'\n') + u'\n' + m_form->Memo->toPlainText();
    QVERIFY2(!cancelled, qPrintable(QStringLiteral("still waiting after %1 ms").arg(elapsedMs)));
    QVERIFY2(elapsedMs < 7000, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(said.contains("não respondeu em 2 segundos"), qPrintable(said));
    QVERIFY(m_form->isEnabled());
}

void WindowCloudTest::checkingACodeWithThePscChosen_data()
{
    QTest::addColumn<bool>("publicCertificate");
    QTest::addColumn<QString>("answer");  // how it starts
    QTest::newRow("no public certificate: why, and what to give")
        << false << "O certificado de nuvem:teste fica no PSC, que só o mostra com um código de uso único. Para "
                    "conferir, escolha aqui o certificado público da software house";
    QTest::newRow("the account's public certificate") << true << "Confere";
}

// "Conferir um código…" with nuvem:teste chosen: the PSC is not asked (it would want a
// one-time code), and the answer says so instead of asking for a certificate already chosen.
void WindowCloudTest::checkingACodeWithThePscChosen()
{
    QFETCH(bool, publicCertificate);
    QFETCH(QString, answer);
    const auto psc = startPsc({});
    QVERIFY(psc);
    chooseThePsc();
    const std::optional<QByteArray> signature =
        runOpenssl({"dgst", "-sha256", "-sign", m_company.keyPem}, Core::bindingMessage(softwareHouse, taxpayer));
    QVERIFY(signature);

    QString said;
    bool passwordAsked = true;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<CodeCheckDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        driver.stop();
        dialog->EdtCodigo->setPlainText(QString::fromLatin1(signature->toBase64()));
        if (publicCertificate)
            dialog->EditCertificadoPublico->setText(m_company.certPem);
        passwordAsked = dialog->EdtSenhaConferir->isEnabled();
        QTest::mouseClick(dialog->BtnConferir, Qt::LeftButton);
        said = dialog->MemoConferencia->toPlainText();
        dialog->reject();
    });
    driver.start(10);
    m_form->checkACode();
    QVERIFY2(said.startsWith(answer), qPrintable(said));
    QVERIFY(!passwordAsked);
    QVERIFY(psc->requestsTo(QStringLiteral("pwd_authorize")).isEmpty());
    QVERIFY(m_answerer->boxes.isEmpty());
}

void WindowCloudTest::pscWordsShownWithoutSecrets_data()
{
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("shown");  // in the window's text
    QTest::newRow("the request echoed")
        << "echo" << "client_secret=[oculto]&username=" + softwareHouse + "&password=[oculto]";
}

// What the PSC says is shown with the client secret, the one-time code and the token hidden,
// as on the command line.
void WindowCloudTest::pscWordsShownWithoutSecrets()
{
    QFETCH(QString, hostile);
    QFETCH(QString, shown);
    const auto psc = startPsc({"--hostile", hostile});
    QVERIFY(psc);
    chooseThePsc();
    QTest::keyClicks(m_form->EdtSenha, testPscOneTimeCode);
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(!m_answerer->boxes.isEmpty(), qPrintable(m_form->Memo->toPlainText()), 60000);
    const QString text = m_form->Memo->toPlainText() + u'\n' + m_answerer->boxTexts().join(u'\n');
    QVERIFY2(text.contains(shown), qPrintable(text));
    for (const QString &secret : {testPscOneTimeCode, testPscClientSecret, testPscToken})
        QVERIFY2(!text.contains(secret), qPrintable(text));
}

QTEST_MAIN(WindowCloudTest)
#include "tst_window_cloud.moc"
