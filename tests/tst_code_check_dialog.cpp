// "Conferir um código…" opening a CF-e: the code and both CNPJs come from the file, the check
// says first what is wrong in its XML, and the window's own CNPJ fields stay as they were.
#include "certificate_factory.h"
#include "cfe_factory.h"
#include "file_bytes.h"
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "ui/code_check_dialog.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Gui;

namespace {

// The CNPJs are kept as 14 bare digits, the form the binding message is built from;
// Core::formatCnpj adds the punctuation where a test wants to see it.
const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
// What the window holds meanwhile: another pair, which the CF-e must not change.
const QString windowSoftwareHouse = QStringLiteral("61099008000141");
const QString windowTaxpayer = QStringLiteral("16716114000172");

} // namespace

// One key pair and one right code, made in initTestCase, serve all the tests. Each test writes its
// own CF-e into m_dir, so none depends on a file left by another.
class CodeCheckDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensACfe_data();
    void opensACfe();
    void codeTypedOverTheCfes();
    void cfeNameShownAsText();

private:
    QTemporaryDir m_dir;
    CertificateKey m_key;
    // Base64 of m_key's signature over the binding message of softwareHouse and taxpayer. It is
    // right for that pair only, so checking it against the window's pair would fail.
    QString m_right;
};

void CodeCheckDialogTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeCompanyCertificate(m_dir.path(), "sh", softwareHouse);
    QVERIFY(m_key.isValid());
    // The openssl command signs here, not the program's own signing code, so the expected code
    // does not depend on what is under test. It gives raw signature bytes, hence the Base64 below.
    const std::optional<QByteArray> signature =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, Core::bindingMessage(softwareHouse, taxpayer));
    QVERIFY(signature);
    m_right = QString::fromLatin1(signature->toBase64());
}

void CodeCheckDialogTest::opensACfe_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Whether openCfe should accept the file. It also chooses the text compared with answer: the
    // memo after Conferir when true, the memo right after opening when false.
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("answer");  // the start of what Conferir says, or of the refusal
    QTest::newRow("right code") << saleXml(softwareHouse, m_right, taxpayer) << true << "Confere";
    QTest::newRow("placeholder") << saleXml(softwareHouse, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", taxpayer)
                                 << true << "Não confere. O infCFe/ide/signAC tem o texto de teste";
    // The code itself is right for these digits, but the file writes the taxpayer as
    // 11.222.333/0001-81. The answer must still be a "Não confere" that names that CNPJ.
    CfeContents punctuated;
    punctuated.softwareHouseCnpj = softwareHouse;
    punctuated.code = m_right;
    punctuated.taxpayerCnpj = Core::formatCnpj(taxpayer);
    QTest::newRow("punctuated CNPJ") << cfeXml(punctuated) << true << "Não confere. O CNPJ do contribuinte";
    QTest::newRow("not a CF-e") << QByteArray("<NFe/>") << false << "O CF-e";
}

// Through the window's own "Conferir um código…", with its CNPJs filled in.
void CodeCheckDialogTest::opensACfe()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, read);
    QFETCH(QString, answer);
    const QString path = m_dir.filePath(QStringLiteral("%1.xml").arg(QTest::currentDataTag()));
    QVERIFY(writeFileBytes(path, xml));

    TForm1 form;
    form.show();
    form.EdtSH->setText(windowSoftwareHouse);
    form.EdtContr->setText(windowTaxpayer);
    QString code, cnpjs, opened, said;
    QTimer driver;
    // checkACode holds this function until its modal dialog closes, so the dialog is driven from a
    // timer that fires in the dialog's own event loop.
    connect(&driver, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CodeCheckDialog *>(QApplication::activeModalWidget());
        // A tick may come before the dialog is on screen; the next one, 10 ms later, tries again.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before anything is done to the dialog, so that a tick handled during the steps
        // below cannot start them a second time.
        driver.stop();
        dialog->EditCertificadoPublico->setText(m_key.certPem);
        dialog->openCfe(path);
        // Read before the click, because the answer of Conferir is read from the same memo.
        opened = dialog->MemoConferencia->toPlainText();
        code = dialog->EdtCodigo->toPlainText();
        cnpjs = dialog->LblCnpjs->text();
        QTest::mouseClick(dialog->BtnConferir, Qt::LeftButton);
        said = dialog->MemoConferencia->toPlainText();
        // Closes the dialog; without it checkACode would not return and the test would hang.
        dialog->reject();
    });
    driver.start(10);
    form.checkACode();
    qInfo().noquote() << opened << '|' << said;
    // If no dialog was driven, both texts are still empty and the comparison fails, so the test
    // cannot pass by doing nothing.
    QVERIFY2((read ? said : opened).startsWith(answer), qPrintable(read ? said : opened));
    if (read) {
        QCOMPARE(code, xml.contains("SGR-SAT") ? QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT") : m_right);
        QVERIFY2(cnpjs.contains(Core::formatCnpj(softwareHouse)) && cnpjs.contains(Core::formatCnpj(taxpayer)),
                 qPrintable(cnpjs));
    } else {
        // A refused file leaves the code empty and the dialog still on the CNPJs it got from the
        // window.
        QVERIFY(code.isEmpty());
        QVERIFY2(cnpjs.contains(Core::formatCnpj(windowSoftwareHouse)), qPrintable(cnpjs));
    }
    QCOMPARE(form.EdtSH->text(), windowSoftwareHouse);
    QCOMPARE(form.EdtContr->text(), windowTaxpayer);
}

// A code typed over the CF-e's is checked alone, for the CF-e's CNPJs, without its XML.
void CodeCheckDialogTest::codeTypedOverTheCfes()
{
    const QString path = m_dir.filePath("teste-e-depois-certo.xml");
    QVERIFY(writeFileBytes(path, saleXml(softwareHouse, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", taxpayer)));
    // The dialog is never shown here; its methods are called directly, so no event loop or timer
    // is needed.
    CodeCheckDialog dialog(windowSoftwareHouse, windowTaxpayer, CertificateChoice(), QString());
    dialog.EditCertificadoPublico->setText(m_key.certPem);
    dialog.openCfe(path);
    // Must come after openCfe, which puts the file's placeholder in this field. The label has to
    // stop naming the CF-e as soon as the text changes, before Conferir is pressed.
    dialog.EdtCodigo->setPlainText(m_right);
    QVERIFY2(!dialog.LblCnpjs->text().contains("do CF-e"), qPrintable(dialog.LblCnpjs->text()));
    dialog.BtnConferirClick();
    // "Confere" proves two things: the placeholder still in the XML was left out, and the CF-e's
    // CNPJs were kept, since m_right does not match the window's pair.
    QVERIFY2(dialog.MemoConferencia->toPlainText().startsWith("Confere"), qPrintable(dialog.MemoConferencia->toPlainText()));
}

// A CF-e's file name is shown as text: its line breaks and escapes written out, its markup
// not read as HTML.
void CodeCheckDialogTest::cfeNameShownAsText()
{
#ifdef Q_OS_WIN
    QSKIP("Windows allows neither markup nor control characters in a file name");
#endif
    // Shown raw, the line break would put "Confere" at the start of a line, where it reads like an
    // answer. The hex escape ends at the dot, which is not a hex digit.
    const QString name = QStringLiteral("<b>venda<i>\nConfere\x1b.xml");
    // The first XML is read, so the name appears in the label; the second is an unclosed element,
    // so the name appears in the refusal. The size test below tells them apart, "<CFe>" being 5
    // bytes.
    for (const QByteArray &xml : {saleXml(softwareHouse, m_right, taxpayer), QByteArray("<CFe>")}) {
        const QString path = m_dir.filePath(name);
        QVERIFY(writeFileBytes(path, xml));
        CodeCheckDialog dialog(windowSoftwareHouse, windowTaxpayer, CertificateChoice(), QString());
        dialog.openCfe(path);
        const QString shown = xml.size() > 10 ? dialog.LblCnpjs->text() : dialog.MemoConferencia->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("<b>venda<i>\\nConfere\\x1b.xml")), qPrintable(shown));
        // QLabel's text() returns the same string whatever the format, so the check above cannot
        // tell whether the markup would be rendered.
        QCOMPARE(dialog.LblCnpjs->textFormat(), Qt::PlainText);
    }
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(CodeCheckDialogTest)
#include "tst_code_check_dialog.moc"
