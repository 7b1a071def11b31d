/*
 * Drives the main window, TForm1, as a user would, with keys, clicks and menus, and checks what
 * the user then finds: fields, message boxes, the code area and the files left behind.
 * initTestCase() makes one key and certificate for the whole run; init() gives each test row an
 * empty home, a new program folder, a ModalAnswerer and an open window. Modal dialogs block the
 * code that opens them, so their answers are set before the click. A code is verified against the
 * certificate, since no stored text could match a key made for the run.
 */
#include "certificate_factory.h"
#include "modal_answerer.h"
#include "wine_detection.h"
#include "openssl_verifier.h"
#include "shipped_tool.h"
#include "program_setup/program_setup.h"
#include "core/certificate_size_limit.h"
#include "tool_procedure/key_directory.h"
#include "ui/clickable_line_edit.h"
#include "ui/main_window.h"
#include "ui/code_check_dialog.h"
#include "ui/code_text_edit.h"
#include "ui/output_text.h"
#include "ui/program_title.h"
#include "ui/startup.h"
#include "ui/window_layout.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/mount.h>
#endif

using namespace Gui;

namespace {

// The message to sign is these two joined, the software house first: 1234567800019511222333000181,
// 28 characters. The check digits of both are right, so a plain run asks nothing before it signs.
const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");  // check digits right: no warning
const QString concluded = QStringLiteral("Operação Concluida.");
// Only three lines of the notice are fixed here. startState() expects a fourth that is not blank
// and does not compare its text.
const QStringList noticeLines = {
    QStringLiteral("Utilitário para geração do \"Código de Vinculação\" utilizado na ativação do equipamento S@T."),
    QStringLiteral(" "),
    QStringLiteral("Verifique a linha completa produtos para Automação Comercial da ZORVEL no site: "),
};

// A PKCS #12 file, password "senha", for the company with that CNPJ.
QString makeCompanyPkcs12(const QString &dir, const QString &name, const QString &cnpj)
{
    // The files take their names from name: besides the .p12 made here,
    // certificateChecksBeforeSigning() reads the matching .cert.pem from the same folder. An empty
    // return means that one of the two steps failed, which the caller has to check.
    const CertificateKey key = makeCompanyCertificate(dir, name, cnpj);
    const QString pkcs12 = QDir(dir).filePath(name + ".p12");
    return key.isValid() && makePkcs12(key, pkcs12, {"senha"}) ? pkcs12 : QString();
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened gives the same empty array as an empty file, so a test that
    // needs contents has to compare them or check that there are some.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifndef Q_OS_WIN
QString canonical(const QString &path)
{
    // Symbolic links are resolved, so a temporary folder reached through a link equals the same
    // folder under its real path. A path that does not exist gives an empty string.
    return QFileInfo(path).canonicalFilePath();
}
#endif

#ifndef Q_OS_WIN
// A shell script put in the place of the tool beside the program.
bool installStandInTool(const QString &appDir, const QByteArray &script)
{
    // WriteOnly empties a file that is already there, so the script takes the tool's place whole.
    // It has to be flushed and executable before the window starts it. The scripts hand real work
    // on with "exec openssl", which the shell looks up on its search path.
    QFile tool(QDir(appDir).filePath("openssl"));
    return tool.open(QIODevice::WriteOnly) && tool.write(script) == script.size() && tool.flush()
        && tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
#endif

#ifdef Q_OS_LINUX
// Fills the file system at folder with a file but for `room` bytes.
bool fillUp(const QString &folder, qint64 room)
{
    QFile filler(QDir(folder).filePath("enchimento"));
    // Without a buffer each write goes to the file system at once, and a short count tells that it
    // is full. A buffered write would seem to succeed.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    // Ends at the first block that does not fit whole. Cutting the file afterwards gives room
    // back: 8192 frees two blocks of 4096 bytes, and 0 leaves the file as it is and the folder
    // full.
    while (filler.write(block) == block.size()) {
    }
    return filler.resize(filler.size() - room);
}
#endif

// The texts of the menu a right click on target opens, without "&" and shortcuts; the menu
// is closed.
QStringList contextMenuTexts(QWidget *target)
{
    QStringList texts;
    // A menu opened with exec() keeps sendEvent() below from returning until it closes. The
    // reading is therefore done by a timer, which fires inside the menu's own event loop, collects
    // the texts and closes the menu, and so lets the call return.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&texts] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // section() keeps what stands before the tab, which parts the text from its shortcut, and
        // remove() takes out the '&' that marks the access key. Disabled items are listed like the
        // others.
        for (const QAction *action : menu->actions())
            texts << action->text().section(u'\t', 0, 0).remove(u'&');
        menu->close();
    });
    watcher.start(10);
    // Scroll areas, the text boxes among them, take menu events on the viewport, the child inside
    // their frame; other widgets get the event themselves.
    auto *area = qobject_cast<QAbstractScrollArea *>(target);
    QWidget *receiver = area ? area->viewport() : target;
    const QPoint inside(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, receiver->mapToGlobal(inside));
    QApplication::sendEvent(receiver, &click);
    // Some widgets pop their menu up and return at once.
    if (!QTest::qWaitFor([&texts] { return !texts.isEmpty(); }))
        qWarning("no context menu appeared over %s", qPrintable(target->objectName()));
    // The list is empty when no menu came. Callers look for certain texts in it, so they fail then
    // too.
    return texts;
}

} // namespace

// Qt Test calls init() and cleanup() around each row of each test, so a row cannot count on what
// the one before left in the window, the settings or the program folder. Files in m_work, by
// contrast, stay for the whole run: a test that looks for a marker or a log there must begin
// without it.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void layoutMatchesTheWindowPlan_data();
    void layoutMatchesTheWindowPlan();
    void layoutStaysWhole();
    void typingIntoCnpjFields_data();
    void typingIntoCnpjFields();
    void pastingIntoCnpjFields_data();
    void pastingIntoCnpjFields();
    void tabOrder_data();
    void tabOrder();
    void enterPressesAssinarOnlyWhenFocused();
    void noticeIsFilledOnlyOnFirstActivation();
    void noticeLinesStayWithinReach_data();
    void noticeLinesStayWithinReach();
    void certificateChoice_data();
    void certificateChoice();
    void dialogRemembersTheLastChoice();
    void onlyAMouseClickOpensTheDialog();
    void fullRunShowsAVerifiableCode();
    void failedRunShowsTheToolMessages_data();
    void failedRunShowsTheToolMessages();
    void unwritableMessageFileShowsTheErrorReport();
    void certificateChecksBeforeSigning_data();
    void certificateChecksBeforeSigning();
    void cnpjEditedAfterTheChoiceIsRefused();
#ifndef Q_OS_WIN  // their stand-ins for the tool are shell scripts
    void codeThatDoesNotMatchTheCertificateIsNotShown();
    void fileTooLargeRunsNoTool();
    void fileWithoutAKeyStopsBeforeSigning_data();
    void fileWithoutAKeyStopsBeforeSigning();
    void toolWritingMegabytesOfMessages();
#endif
#ifdef Q_OS_LINUX  // a small file system mounted for the test
    void fullKeyFolder_data();
    void fullKeyFolder();
#endif
    void fileDialogSpeaksPortuguese();
    void contextMenusSpeakPortuguese_data();
    void contextMenusSpeakPortuguese();
    void missingTranslationIsNoFailure();
#ifndef Q_OS_WIN  // the test's HOME decides where Documents is; Windows asks the system
    void dialogFolderBeforeAChoice_data();
    void dialogFolderBeforeAChoice();
#endif
    void outputAreaCopiesTheCode();
    void codeGoesWhenWhatItSignsChanges_data();
    void codeGoesWhenWhatItSignsChanges();
    void checkingACode_data();
    void checkingACode();
    void pastingIntoTheCodeToCheck_data();
    void pastingIntoTheCodeToCheck();
    void accessibleNames_data();
    void accessibleNames();
    void closingTheWindowEndsTheProgram();  // last: it runs and ends the event loop

private:
    void openWindow();
    void fillCnpjs(const QString &softwareHouseCnpj = softwareHouse, const QString &taxpayerCnpj = taxpayer);
    void chooseCertificate(const QString &path);
    // Both CNPJs, the test's PKCS #12 and its password, then "Assinar".
    void pressAssinarWithTheCertificate();
    // The code that run showed, after "Operação Concluida." alone; empty without one.
    QString signWithTheCertificate();
    // What the window showed: its message boxes and the code area, where a failed run
    // leaves the tool's own messages.
    QString shownToTheUser() const;
    template<typename T> T *widget(const char *name) const;

    QTemporaryDir m_work;  // also the working directory, which the file dialog must not start in
    QTemporaryDir m_home;  // the user's home: settings, Documents
    // One key for the whole run. The .p12 in m_certificate is made from it, and its certPem is
    // what codes are verified with.
    CertificateKey m_key;
    QString m_certificate;  // password "senha"
    // This and the two below live for one row: init() makes them and cleanup() takes them down.
    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

template<typename T> T *MainWindowTest::widget(const char *name) const
{
    T *found = m_form->findChild<T *>(QLatin1String(name));
    // qFatal() ends the program, so a wrong name stops the run here and no caller has to check for
    // null.
    if (!found)
        qFatal("widget %s not found", name);
    return found;
}

void MainWindowTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY(m_home.isValid());
    // Done before any window exists or settings are read, so that these and the Documents folder
    // are looked for in the temporary home and not in that of whoever runs the tests.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QStandardPaths::setTestModeEnabled(true);
    ProgramSetup::setProgramIdentity(*qApp);
    // The tests compare the texts of boxes, menus and dialogs word by word, so they depend on the
    // translation being loaded first.
    QVERIFY(ProgramSetup::usePortuguese(*qApp));
    // Made once, because generating an RSA key takes time. 2048 bits give the codes of 344
    // characters that the tests expect.
    m_key = makeKey(m_work.path(), "signer", 2048);
    QVERIFY(m_key.isValid());
    m_certificate = QDir(m_work.path()).filePath("certificado teste.p12");
    QVERIFY(makePkcs12(m_key, m_certificate, {"senha"}));
}

void MainWindowTest::init()
{
    // Cleared before the folder is removed. Settings can live outside the home, as in the Windows
    // registry, and QSettings may still hold values in memory that deleting the file would not
    // reach.
    QSettings().clear();
    // Emptied and made again, so that a Documents folder or a chosen folder from one row does not
    // decide where the dialog starts in the next.
    QVERIFY(QDir(m_home.path()).removeRecursively());
    QVERIFY(QDir().mkpath(m_home.path()));
    // A new folder each time: several tests ask whether out.txt exists in it, and one left by an
    // earlier row would give the wrong answer.
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(installShippedOpensslConfig(m_appDir->path()));
#ifdef GV_SHIPPED_TOOL_FILES
    // The tool the window runs, beside it as the package lays it out: none on the search path.
    QVERIFY(installShippedTool(m_appDir->path()));
#endif
    // Made before the window, so that it is ready for any box or dialog that the window opens.
    m_answerer = std::make_unique<ModalAnswerer>();
    openWindow();
}

// A window as the program shows it at start: the next run, when one was open before.
void MainWindowTest::openWindow()
{
    // When a window is already open, the new one is built first and the assignment then destroys
    // the old one. The folder is set before show(), so it is known by the time the window becomes
    // active.
    m_form = std::make_unique<TForm1>();
    m_form->setApplicationDirectory(m_appDir->path() + QLatin1Char('/'));
    m_form->show();
    // In a helper, QVERIFY returns only from the helper. After a failure in init() Qt Test does
    // not run the row; a test that calls openWindow() itself goes on, already marked as failed.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void MainWindowTest::cleanup()
{
    // The window goes first: nothing of it can then ask for an answer or use the program folder
    // when these are taken away.
    m_form.reset();
    m_answerer.reset();
    m_appDir.reset();
}

void MainWindowTest::fillCnpjs(const QString &softwareHouseCnpj, const QString &taxpayerCnpj)
{
    // keyClicks() adds to what is there, and the fields refuse a fifteenth character, so old text
    // has to go first. Typing also passes through the fields' own filter, which raises letters;
    // setText() would tell nothing about it. An empty argument leaves the field empty.
    m_form->EdtSH->clear();
    m_form->EdtContr->clear();
    QTest::keyClicks(m_form->EdtSH, softwareHouseCnpj);
    QTest::keyClicks(m_form->EdtContr, taxpayerCnpj);
}

QString MainWindowTest::shownToTheUser() const
{
    // arg() with two arguments fills both places in one pass, so a %1 that happens to stand in a
    // box's text is not taken for a place to fill.
    return QStringLiteral("boxes: [%1]; code area: [%2]")
        .arg(m_answerer->boxTexts().join(QStringLiteral("] [")), m_form->Memo->toPlainText());
}

void MainWindowTest::chooseCertificate(const QString &path)
{
    // Set before the click, because the dialog opens, is answered and closes while the click is
    // still being handled.
    m_answerer->answerFileDialog = typeFileName(path);
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);
    // The offscreen platform has no window manager to hand activation back.
    m_form->activateWindow();
    // Activation arrives through the event loop, so the comparison is repeated until it holds or
    // the time runs out.
    QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
}

void MainWindowTest::pressAssinarWithTheCertificate()
{
    // The order is needed: EditProcurar opens the dialog only when both CNPJs are complete, and
    // BtnAssin is enabled only by the choice of a file.
    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);
}

QString MainWindowTest::signWithTheCertificate()
{
    pressAssinarWithTheCertificate();
    // The list must be this one box: a question before it counts as a failure too. The warning
    // records what the window said, since the caller gets nothing but an empty string.
    if (m_answerer->boxTexts() != QStringList{concluded})
        qWarning("no code was made: %s", qPrintable(shownToTheUser()));
    return m_answerer->boxTexts() == QStringList{concluded} ? m_form->Memo->toPlainText() : QString();
}

void MainWindowTest::startState()
{
    QCOMPARE(m_form->objectName(), "Form1");
    QCOMPARE(m_form->windowTitle(), "Gerador de Código de Vinculação (Versão 1.00)");
    QCOMPARE(m_form->size(), QSize(509, 343));
    QVERIFY(!widget<QPushButton>("BtnAssin")->isEnabled());
    QVERIFY(widget<QPlainTextEdit>("Memo")->toPlainText().isEmpty());
    for (const char *name : {"EdtSH", "EdtContr", "EditArquivo", "EdtSenha"})
        QVERIFY2(widget<QLineEdit>(name)->text().isEmpty(), name);
    QCOMPARE(QApplication::focusWidget(), widget<QLineEdit>("EdtSH"));

    // The notice is filled when the window is first activated, which openWindow() has already
    // waited for.
    const QStringList notice = widget<QTextEdit>("Memo1")->toPlainText().split(u'\n');
    QCOMPARE(notice.size(), 4);
    QCOMPARE(notice.mid(0, 3), noticeLines);
    QVERIFY(!notice.at(3).trimmed().isEmpty());

    QVERIFY(widget<QLineEdit>("EditArquivo")->isReadOnly());
    QVERIFY(widget<QLineEdit>("EditProcurar")->isReadOnly());
    QCOMPARE(widget<QLineEdit>("EditProcurar")->text(), "...");
    QCOMPARE(widget<QLineEdit>("EdtSenha")->echoMode(), QLineEdit::Password);
    QVERIFY(widget<QPlainTextEdit>("Memo")->isReadOnly());
#ifdef Q_OS_WIN
    // QEXPECT_FAIL covers the next check only, and Continue lets the rest of the test run after
    // it.
    if (runningUnderWine())
        QEXPECT_FAIL("", "under Wine, the offscreen platform knows none of the system's fonts", Continue);
#endif
    // Either the font asks for a fixed pitch, or the font that the system chose for it has one.
    // The first can be false for a family that is monospaced anyway.
    QVERIFY(widget<QPlainTextEdit>("Memo")->font().fixedPitch() || QFontInfo(widget<QPlainTextEdit>("Memo")->font()).fixedPitch());
    QVERIFY(!widget<QTextEdit>("Memo1")->isReadOnly());
    // Neither default nor autoDefault: Enter in another field must not press the button.
    // enterPressesAssinarOnlyWhenFocused() checks the effect.
    QVERIFY(!widget<QPushButton>("BtnAssin")->isDefault());
    QVERIFY(!widget<QPushButton>("BtnAssin")->autoDefault());
    QVERIFY(!widget<QLabel>("Image1")->pixmap().isNull());

    // The icon belongs to the application and not to the window, so the test sets it itself before
    // it looks at the sizes.
    Gui::setProgramIcon(*qApp);
    QCOMPARE(qApp->windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
}

void MainWindowTest::layoutMatchesTheWindowPlan_data()
{
    // The places are in pixels inside a window of 509 by 343. A row without a label text is a
    // widget that has no caption to check; labelAbove tells whether the caption stands over the
    // widget or to its left.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("labelAbove");

    QTest::newRow("EdtSH") << "EdtSH" << QRect(123, 10, 121, 21) << "CNPJ Software House:" << false;
    QTest::newRow("EdtContr") << "EdtContr" << QRect(123, 37, 121, 21) << "CNPJ Contribuinte:" << false;
    QTest::newRow("EditArquivo") << "EditArquivo" << QRect(13, 78, 333, 21) << "Certificado Digital (p12 / pfx): "
                                 << true;
    QTest::newRow("EditProcurar") << "EditProcurar" << QRect(348, 78, 26, 21) << QString() << false;
    QTest::newRow("EdtSenha") << "EdtSenha" << QRect(380, 78, 121, 21) << "Senha do Certificado:" << true;
    QTest::newRow("BtnAssin") << "BtnAssin" << QRect(218, 105, 75, 25) << QString() << false;
    QTest::newRow("Memo") << "Memo" << QRect(11, 136, 490, 132) << QString() << false;
    QTest::newRow("Memo1") << "Memo1" << QRect(8, 276, 493, 59) << QString() << false;
    QTest::newRow("Image1") << "Image1" << QRect(375, 6, 124, 50) << QString() << false;
}

void MainWindowTest::layoutMatchesTheWindowPlan()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, label);
    QFETCH(bool, labelAbove);

    auto *element = m_form->findChild<QWidget *>(name);
    QVERIFY(element);
    QCOMPARE(element->geometry(), place);

    // Elements keep their places when the window is resized.
    m_form->resize(800, 600);
    QCOMPARE(element->geometry(), place);

    if (label.isEmpty())
        return;
    // Captions are found by the name of their widget with "Label" added. The buddy is the tie
    // between the two, and accessibleNames() expects the caption's text as the name of the widget.
    auto *caption = m_form->findChild<QLabel *>(name + "Label");
    QVERIFY(caption);
    QCOMPARE(caption->text(), label);
    QCOMPARE(caption->buddy(), element);
    const QRect box = caption->geometry();
    // QRect::right() and bottom() give the last pixel inside, hence the + 1. For EditArquivo,
    // whose top is 78, the caption ends at 75; for EdtSH, whose left is 123, at 120. The gap is 3
    // pixels in both directions.
    if (labelAbove) {
        QCOMPARE(box.left(), place.left());
        QCOMPARE(box.bottom() + 1, place.top() - 3);
    } else {
        QCOMPARE(box.right() + 1, place.left() - 3);
        // Two boxes whose heights are odd and even cannot share an exact centre, so one pixel of
        // difference is let through.
        QVERIFY(qAbs(box.center().y() - place.center().y()) <= 1);
    }
}

void MainWindowTest::layoutStaysWhole()
{
    // Every element lies inside the window, no two overlap, and every label's text fits
    // its box, at whatever scale the test runs.
    const QRect client = m_form->rect();
    QList<QWidget *> elements;
    for (QWidget *child : m_form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Children that are windows of their own, such as dialogs and menus, have no place in the
        // layout, and neither have hidden ones.
        if (!child->isWindow() && child->isVisible())
            elements << child;
    }
    // The nine widgets of the window plan and their four captions make 13. With fewer, the loop
    // below would check too little and still pass.
    QVERIFY(elements.size() >= 13);
    for (QWidget *element : elements) {
        QVERIFY2(client.contains(element->geometry()), qPrintable(element->objectName()));
        if (auto *caption = qobject_cast<QLabel *>(element); caption && !caption->text().isEmpty()) {
            const QFontMetrics metrics(caption->font());
            // Trimmed, because a caption may end in a blank, as the one of EditArquivo does, and a
            // blank beyond the edge hides nothing.
            QVERIFY2(metrics.horizontalAdvance(caption->text().trimmed()) <= caption->width(),
                     qPrintable(caption->objectName()));
            QVERIFY2(metrics.height() <= caption->height(), qPrintable(caption->objectName()));
        }
        for (QWidget *other : elements) {
            if (other != element)
                QVERIFY2(!element->geometry().intersects(other->geometry()),
                         qPrintable(element->objectName() + " overlaps " + other->objectName()));
        }
    }
    const QFontMetrics buttonMetrics(m_form->BtnAssin->font());
    // Strictly less, so that some margin is left beside the button's text.
    QVERIFY(buttonMetrics.horizontalAdvance(m_form->BtnAssin->text()) < m_form->BtnAssin->width());
    QVERIFY(buttonMetrics.height() < m_form->EdtSH->height());

    // Every line of the notice shows in its box, with this platform's fonts: its last line
    // ends inside the part of the box the user sees, the first starts there.
    QTextEdit *notice = m_form->Memo1;
    QVERIFY(!notice->toPlainText().isEmpty());
    QTextDocument *text = notice->document();
    // blockBoundingRect() gives document coordinates; taking off the scroll bar's value turns them
    // into places in the viewport. The value must be 0 as well, or the last line could show while
    // the first was scrolled away.
    const QRectF last = text->documentLayout()->blockBoundingRect(text->lastBlock());
    const int scrolled = notice->verticalScrollBar()->value();
    QVERIFY2(last.bottom() - scrolled <= notice->viewport()->height() && scrolled == 0,
             qPrintable(QStringLiteral("the last line ends at %1, the box shows %2 (scrolled by %3)")
                            .arg(last.bottom())
                            .arg(notice->viewport()->height())
                            .arg(scrolled)));
}

void MainWindowTest::noticeLinesStayWithinReach_data()
{
    QTest::addColumn<int>("pointSize");
    // Taller lines than this platform's, as other systems' fonts give: the box's place stays.
    for (int size : {8, 9, 10, 12})
        QTest::addRow("%d pt", size) << size;
}

// The notice's box keeps its place whatever the font: every line shows in it, or a scroll bar
// is there to reach the ones below.
void MainWindowTest::noticeLinesStayWithinReach()
{
    QFETCH(int, pointSize);
    // A box of its own with the place and font of Memo1, because Memo1 was already filled when the
    // window became active and the size of the font has to be set before the text.
    QTextEdit notice;
    notice.setGeometry(m_form->Memo1->geometry());
    // Starts without a bar, so one that shows later was switched on by showWindowNotice().
    notice.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = m_form->Memo1->font();
    font.setPointSize(pointSize);
    notice.setFont(font);
    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    Gui::showWindowNotice(&notice);
    // Lets the pending layout events run, so that the bar and the height of the viewport are
    // settled before they are read.
    QCoreApplication::processEvents();
    const qreal height = notice.document()->size().height();
    // Either is enough. What must not happen is text below the edge with no bar to reach it.
    QVERIFY2(height <= notice.viewport()->height() || notice.verticalScrollBar()->isVisible(),
             qPrintable(QStringLiteral("%1 of text, %2 shown, no scroll bar").arg(height).arg(notice.viewport()->height())));
    QCOMPARE(notice.geometry(), m_form->Memo1->geometry());
}

void MainWindowTest::typingIntoCnpjFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Both fields get the same rows, since they have to filter alike. From "12a.3/4-b 5" the signs
    // and the blank are dropped and the letters raised, which leaves 12A34B5: seven characters, as
    // a CNPJ may be unfinished while it is typed.
    for (const char *field : {"EdtSH", "EdtContr"}) {
        QTest::addRow("%s: digits", field) << field << "12345678000195" << "12345678000195";
        QTest::addRow("%s: signs refused, letters raised", field) << field << "12a.3/4-b 5" << "12A34B5";
        QTest::addRow("%s: fifteenth digit refused", field) << field << "123456780001959" << "12345678000195";
        QTest::addRow("%s: alphanumeric in lower case", field) << field << "12abc34501de35" << "12ABC34501DE35";
        QTest::addRow("%s: fifteenth character refused", field) << field << "PC3D315K000193X" << "PC3D315K000193";
        // 12ABC34501DE fills the twelve places that may hold letters. X would be the thirteenth
        // character and is refused, so 35 takes the last two places.
        QTest::addRow("%s: a letter where a check digit goes refused", field)
            << field << "12ABC34501DEX35" << "12ABC34501DE35";
        QTest::addRow("%s: a letter of another script refused", field) << field << QString::fromUtf8("12ÁBC") << "12BC";
    }
}

void MainWindowTest::typingIntoCnpjFields()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    auto *edit = m_form->findChild<QLineEdit *>(field);
    // One key at a time: a refused key leaves the text as it was, and the next is tried on that
    // same text.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), expected);
}

void MainWindowTest::pastingIntoCnpjFields_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    QTest::newRow("CNPJ in its usual form") << "" << "12.345.678/0001-95" << "12345678000195";
    QTest::newRow("letters and blanks dropped") << "" << " CNPJ: 98765432000110 " << "98765432000110";
    QTest::newRow("long paste keeps its first 14 digits") << "" << "123456780001959999" << "12345678000195";
    // Four digits are in the field, so ten places are left: 5678000195 fills them, and the 77 is
    // dropped.
    QTest::newRow("paste after typed digits fills up to 14") << "1234" << "5678-0001-95-77" << "12345678000195";
    // Letters are kept: an alphanumeric CNPJ never turns into a different numeric one.
    QTest::newRow("alphanumeric in its usual form") << "" << "12.ABC.345/01DE-35" << "12ABC34501DE35";
    QTest::newRow("alphanumeric in lower case") << "" << "12.abc.345/01de-35" << "12ABC34501DE35";
    QTest::newRow("words around an alphanumeric CNPJ") << "" << "CNPJ: pc.3d3.15k/0001-93 (matriz)"
                                                       << "PC3D315K000193";
    // The word CNPJ is itself four letters, all allowed at the start of an alphanumeric CNPJ.
    // Keeping every letter of the paste would therefore fill the field with CNPJ1234567800, so the
    // word has to be told apart from the number.
    QTest::newRow("words around a numeric CNPJ, no colon") << "" << "CNPJ 12.345.678/0001-95" << "12345678000195";
    // The text has 14 characters with X as the thirteenth. Leaving out the X would turn it into
    // another, shorter text, so the paste adds nothing at all.
    QTest::newRow("a letter where a check digit goes refuses the paste") << "" << "12ABC34501DEX5" << "";
    QTest::newRow("ten megabytes keep their first 14 digits")
        << "" << QStringLiteral("12345678000195") + QString(10 * 1024 * 1024, u'9') << "12345678000195";
}

void MainWindowTest::pastingIntoCnpjFields()
{
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    QLineEdit *edit = m_form->EdtSH;
    // Typed first, so the paste meets a field that already holds text, with the cursor at its end.
    QTest::keyClicks(edit, before);
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keySequence(edit, QKeySequence::Paste);
    QCOMPARE(edit->text(), expected);
}

void MainWindowTest::tabOrder_data()
{
    QTest::addColumn<bool>("assinarEnabled");
    QTest::addColumn<QStringList>("order");

    // EdtSH comes last because the test starts there and goes once round the window. Memo is not
    // on the way: Tab does not stop at the code area, although a finished run puts the focus in
    // it.
    QTest::newRow("Assinar disabled is skipped")
        << false << QStringList{"EdtContr", "EditArquivo", "EditProcurar", "EdtSenha", "Memo1", "EdtSH"};
    QTest::newRow("Assinar enabled")
        << true << QStringList{"EdtContr", "EditArquivo", "EditProcurar", "EdtSenha", "BtnAssin", "Memo1", "EdtSH"};
}

void MainWindowTest::tabOrder()
{
    QFETCH(bool, assinarEnabled);
    QFETCH(QStringList, order);

    // Choosing a file is what enables BtnAssin, and a choice needs both CNPJs complete.
    if (assinarEnabled) {
        fillCnpjs();
        chooseCertificate(m_certificate);
        QVERIFY(m_form->BtnAssin->isEnabled());
    }
    m_form->EdtSH->setFocus();
    for (const QString &expected : order) {
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected);
    }
}

void MainWindowTest::enterPressesAssinarOnlyWhenFocused()
{
    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    // Counts clicked() whatever caused it, so a press that a key brought about is seen as well.
    QSignalSpy clicks(m_form->BtnAssin, &QPushButton::clicked);

    QTest::keyClick(m_form->EdtSenha, Qt::Key_Return);
    QTest::keyClick(m_form->EdtSenha, Qt::Key_Escape);
    QCOMPARE(clicks.count(), 0);

    m_form->BtnAssin->setFocus();
    QTest::keyClick(m_form->BtnAssin, Qt::Key_Escape);
    QCOMPARE(clicks.count(), 0);
    // This key does press the button, and the signing runs to its end before keyClick() returns,
    // so its box can be checked right away.
    QTest::keyClick(m_form->BtnAssin, Qt::Key_Return);
    QCOMPARE(clicks.count(), 1);
    QVERIFY2(m_answerer->boxTexts() == QStringList{concluded}, qPrintable(shownToTheUser()));
}

void MainWindowTest::noticeIsFilledOnlyOnFirstActivation()
{
    // openWindow() has already brought the first activation and with it the notice. Text written
    // over it must survive every activation after that.
    QTextEdit *notice = m_form->Memo1;
    notice->setPlainText("texto do usuário");

    // A message box, the file dialog, and another program's window come and go.
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);
    // With both fields still empty the click brings a box and no dialog; once they are filled it
    // brings the dialog. So each kind of modal window takes the activation away once and gives it
    // back.
    QCOMPARE(m_answerer->boxTexts(), QStringList{"Erro: CNPJ"});
    fillCnpjs();
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);
    QCOMPARE(m_answerer->dialogs.size(), 1);
    QWidget other;
    other.show();
    other.activateWindow();
    // Waits until the other window is really active. Otherwise the main window might not have lost
    // its activation, and the check at the end would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));

    QCOMPARE(notice->toPlainText(), "texto do usuário");
}

void MainWindowTest::certificateChoice_data()
{
    QTest::addColumn<QString>("earlierChoice");  // chosen in a first click, if any
    QTest::addColumn<QString>("softwareHouseCnpj");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<QString>("answer");  // "type", "cancel", "todos", or "" when no dialog may open
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expectedPath");  // %1 is the work folder
    QTest::addColumn<bool>("assinarEnabled");
    QTest::addColumn<QString>("expectedBox");

    const QString chosen = "%1/certificado teste.p12";
    QTest::newRow("both complete, file chosen")
        << "" << softwareHouse << taxpayer << "type" << "certificado teste.p12" << chosen << true << "";
    // Cancelling drops the earlier choice: the path is emptied and BtnAssin is disabled again.
    QTest::newRow("both complete, cancelled after an earlier choice")
        << "certificado teste.p12" << softwareHouse << taxpayer << "cancel" << "" << "" << false << "";
    // The check fails before a dialog opens, so the earlier path stays in EditArquivo, unlike
    // after a cancel. BtnAssin is disabled all the same.
    QTest::newRow("taxpayer with 13 digits after Assinar was enabled")
        << "certificado teste.p12" << softwareHouse << taxpayer.left(13) << "" << "" << chosen << false
        << "Erro: CNPJ";
    QTest::newRow("software house with 13 digits")
        << "" << softwareHouse.left(13) << taxpayer << "" << "" << "" << false << "Erro: CNPJ";
    QTest::newRow("both empty") << "" << "" << "" << "" << "" << "" << false << "Erro: CNPJ";
    // The choice does not ask that the file exist. A missing one is told only on signing, which
    // failedRunShowsTheToolMessages() checks.
    QTest::newRow("typed name of a file that does not exist")
        << "" << softwareHouse << taxpayer << "type" << "nao existe.p12" << "%1/nao existe.p12" << true << "";
    QTest::newRow("typed name in a folder that does not exist")
        << "" << softwareHouse << taxpayer << "type" << "pasta/nova.pfx" << "%1/pasta/nova.pfx" << true << "";
    QTest::newRow("Todos accepts any name")
        << "" << softwareHouse << taxpayer << "todos" << "qualquer.bin" << "%1/qualquer.bin" << true << "";
}

void MainWindowTest::certificateChoice()
{
    QFETCH(QString, earlierChoice);
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, answer);
    QFETCH(QString, fileName);
    QFETCH(QString, expectedPath);
    QFETCH(bool, assinarEnabled);
    QFETCH(QString, expectedBox);

    const QDir work(m_work.path());
    // The first click uses complete CNPJs whatever the row says, because an incomplete one would
    // open no dialog. The record of that dialog is then dropped, so the count below is that of the
    // second click alone.
    if (!earlierChoice.isEmpty()) {
        fillCnpjs();
        chooseCertificate(work.filePath(earlierChoice));
        QVERIFY(m_form->BtnAssin->isEnabled());
        m_answerer->dialogs.clear();
    }
    fillCnpjs(softwareHouseCnpj, taxpayerCnpj);
    // Stands for the result of an earlier run. It must be gone in every row, also when the choice
    // is cancelled or refused.
    m_form->Memo->setPlainText("resultado anterior");

    const QString path = work.filePath(fileName);
    // An empty answer, which means that no dialog may open, falls to cancelDialog(): a dialog that
    // opened all the same would be closed and show up in the count, and the test would not hang.
    if (answer == "type")
        m_answerer->answerFileDialog = typeFileName(path);
    else if (answer == "todos")
        m_answerer->answerFileDialog = chooseWithFilter("Todos", path);
    else
        m_answerer->answerFileDialog = cancelDialog();
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);

    QCOMPARE(m_answerer->dialogs.size(), answer.isEmpty() ? 0 : 1);
    QCOMPARE(m_answerer->boxTexts(), expectedBox.isEmpty() ? QStringList() : QStringList{expectedBox});
    QCOMPARE(m_form->EditArquivo->text(),
             expectedPath.isEmpty() ? QString() : QDir::toNativeSeparators(expectedPath.arg(work.path())));
    QCOMPARE(m_form->BtnAssin->isEnabled(), assinarEnabled);
    QVERIFY(m_form->Memo->toPlainText().isEmpty());
    if (!expectedBox.isEmpty())
        QCOMPARE(m_answerer->boxes.first().icon, QMessageBox::NoIcon);

    if (!m_answerer->dialogs.isEmpty()) {
        const ModalAnswerer::SeenDialog &dialog = m_answerer->dialogs.first();
        QCOMPARE(dialog.objectName, "OpenDialog1");
        QCOMPARE(dialog.title, "Abrir Arquivo");
        QCOMPARE(dialog.nameFilters.size(), 3);
        QCOMPARE(dialog.nameFilters.at(0), "Arquivos p12 (*.p12)");
        QCOMPARE(dialog.nameFilters.at(1), "pfx (*.pfx)");
        QVERIFY(dialog.nameFilters.at(2).startsWith("Todos ("));
        QCOMPARE(dialog.selectedNameFilter, dialog.nameFilters.at(0));
    }
}

void MainWindowTest::dialogRemembersTheLastChoice()
{
    const QString first = QDir(m_work.path()).filePath("certificado teste.p12");
    fillCnpjs();
    chooseCertificate(first);
    // The cancel empties EditArquivo, but what the dialog remembers has to outlast it.
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);  // cancelled
    // Leaves 13 digits, so the next click opens no dialog. The 0 typed afterwards makes
    // 11222333000180, whose check digits are wrong; the choice of a file asks only for 14
    // characters, so the dialog opens for the third time.
    m_form->EdtContr->backspace();
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);  // failed check
    QTest::keyClick(m_form->EdtContr, Qt::Key_0);
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);

    QCOMPARE(m_answerer->dialogs.size(), 3);
    QCOMPARE(m_answerer->dialogs.at(1).preselectedFiles, QStringList{first});
    QCOMPARE(m_answerer->dialogs.at(2).preselectedFiles, QStringList{first});
}

void MainWindowTest::onlyAMouseClickOpensTheDialog()
{
    fillCnpjs();
    m_form->EditProcurar->setFocus();
    // The usual keys for pressing a button or opening a list, and a letter, which must not end up
    // in the field either.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A, Qt::Key_F4})
        QTest::keyClick(m_form->EditProcurar, key);
    // A dialog that a key opened through the event loop would be open, and answered, before
    // a call queued behind the keys runs.
    bool keysHandled = false;
    QMetaObject::invokeMethod(this, [&keysHandled] { keysHandled = true; }, Qt::QueuedConnection);
    QVERIFY2(QTest::qWaitFor([&keysHandled] { return keysHandled; }, 10000),
             "the event loop did not reach a call queued behind the keys");
    QVERIFY(m_answerer->dialogs.isEmpty());
    QVERIFY(m_answerer->boxes.isEmpty());
    // EditProcurar is a line edit that serves as a button, so a key could have changed its text
    // without opening anything.
    QCOMPARE(m_form->EditProcurar->text(), "...");
    QVERIFY(!m_form->BtnAssin->isEnabled());
}

void MainWindowTest::fullRunShowsAVerifiableCode()
{
    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    QVERIFY2(m_answerer->boxTexts() == QStringList{concluded}, qPrintable(shownToTheUser()));
    QCOMPARE(m_answerer->boxes.first().title, programTitleFor(QCoreApplication::applicationFilePath()));
    QCOMPARE(m_answerer->boxes.first().icon, QMessageBox::NoIcon);
    const QString code = m_form->Memo->toPlainText();
    // 256 bytes of signature are 86 groups in Base64, 344 characters; the line breaks seen in the
    // area are not part of the text.
    QCOMPARE(code.size(), 344);
    const QByteArray message = (softwareHouse + taxpayer).toLatin1();
    // The key is new in each run, so there is no stored code to compare with. The signature is
    // checked with the certificate's public key over the message built here from the two CNPJs.
    const VerificationOutcome verdict = verifyBindingCode(code, message, m_key.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));
    // The message file holds the 28 characters and nothing more. A line end after them would
    // belong to another message.
    QCOMPARE(readFile(QDir(m_appDir->path()).filePath("out.txt")), message);

    // The fields stay as they were, so the user can sign again.
    QCOMPARE(m_form->EdtSH->text(), softwareHouse);
    QCOMPARE(m_form->EdtContr->text(), taxpayer);
    QCOMPARE(m_form->EditArquivo->text(), QDir::toNativeSeparators(m_certificate));
    QCOMPARE(m_form->EdtSenha->text(), "senha");
    QVERIFY(m_form->BtnAssin->isEnabled());

    // Copying the wrapped code gives it as one line.
    m_form->Memo->selectAll();
    m_form->Memo->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), code);

    // After another choice and the end of the run, the settings and whatever else the
    // program keeps for the user hold no password.
    chooseCertificate(m_certificate);
    m_form.reset();
#ifdef Q_OS_WIN  // there the settings live in the registry
    const QSettings settings;
    // Without any key the loop below would pass with nothing looked at.
    QVERIFY(!settings.allKeys().isEmpty());
    for (const QString &key : settings.allKeys())
        QVERIFY2(!settings.value(key).toString().contains("senha"), qPrintable(key));
#else
    const QString settingsFile = QSettings().fileName();
    QVERIFY2(settingsFile.startsWith(m_home.path()), qPrintable(settingsFile));
    QStringList kept;
    // QDir::Hidden is needed because the settings may lie under a folder whose name starts with a
    // dot. Without it such folders are not entered.
    QDirIterator everything(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        kept << everything.next();
        QVERIFY2(!readFile(kept.last()).contains("senha"), qPrintable(kept.last()));
    }
    // Shows that the search came as far as the settings file; if it had found no file at all, the
    // loop would have passed too.
    QVERIFY2(kept.contains(settingsFile), qPrintable(kept.join(", ")));
#endif
}

void MainWindowTest::failedRunShowsTheToolMessages_data()
{
    QTest::addColumn<QString>("certificate");  // "" for the test's certificate
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("toolMessage");
    QTest::addColumn<QString>("explanation");

    // toolMessage is the tool's own English text and belongs in the code area; explanation is the
    // program's Portuguese sentence and belongs in the box.
    QTest::newRow("wrong password") << "" << "errada" << "invalid password" << "senha do certificado está incorreta";
    QTest::newRow("file does not exist") << "nao existe.p12" << "senha" << "No such file or directory"
                                         << "não foi encontrado";
}

void MainWindowTest::failedRunShowsTheToolMessages()
{
    QFETCH(QString, certificate);
    QFETCH(QString, password);
    QFETCH(QString, toolMessage);
    QFETCH(QString, explanation);

    fillCnpjs();
    chooseCertificate(certificate.isEmpty() ? m_certificate : QDir(m_work.path()).filePath(certificate));
    QTest::keyClicks(m_form->EdtSenha, password);
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    QCOMPARE(m_answerer->boxes.size(), 1);
    const QString box = m_answerer->boxes.first().text;
    QVERIFY2(box.startsWith("O Código de Vinculação não foi gerado."), qPrintable(box));
    QVERIFY2(box.contains(explanation), qPrintable(box));
    QVERIFY(!m_answerer->boxTexts().contains(concluded));
    QVERIFY2(m_form->Memo->toPlainText().contains(toolMessage), qPrintable(m_form->Memo->toPlainText()));
    // A failure resets nothing, so the user can correct the password or the file and press the
    // button again.
    QVERIFY(m_form->BtnAssin->isEnabled());
    QCOMPARE(m_form->EdtSenha->text(), password);
}

void MainWindowTest::unwritableMessageFileShowsTheErrorReport()
{
    // A folder with the name of the message file makes opening that file for writing fail,
    // whatever rights the user who runs the test has.
    QVERIFY(QDir(m_appDir->path()).mkdir("out.txt"));
    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    QCOMPARE(m_answerer->boxes.size(), 1);
    const ModalAnswerer::SeenBox &report = m_answerer->boxes.first();
    // An error of this kind comes with the Critical icon, while the box for an incomplete CNPJ has
    // none.
    QCOMPARE(report.icon, QMessageBox::Critical);
    QCOMPARE(report.title, programTitleFor(QCoreApplication::applicationFilePath()));
    QVERIFY2(report.text.contains("out.txt"), qPrintable(report.text));
    QVERIFY(report.text.endsWith(u'.'));
    QVERIFY(m_form->Memo->toPlainText().isEmpty());
    QVERIFY(m_form->isVisible());
    QVERIFY(m_form->BtnAssin->isEnabled());
}

void MainWindowTest::certificateChecksBeforeSigning_data()
{
    QTest::addColumn<QString>("certificateCnpj");
    QTest::addColumn<QString>("softwareHouseCnpj");  // as typed
    QTest::addColumn<QString>("taxpayerCnpj");       // as typed
    QTest::addColumn<QString>("answer");         // to the warning, if one comes
    QTest::addColumn<QString>("firstBox");       // a part of it
    QTest::addColumn<QMessageBox::Icon>("firstBoxIcon");
    QTest::addColumn<bool>("signs");

    QTest::newRow("the software house's own certificate: no extra box")
        << softwareHouse << softwareHouse << taxpayer << "" << concluded << QMessageBox::NoIcon << true;
    // The taxpayer's own certificate is refused outright, with no question to answer. The
    // certificate of a third company, in the next two rows, is only asked about, and "Sim" lets it
    // sign.
    QTest::newRow("the taxpayer's certificate is refused")
        << taxpayer << softwareHouse << taxpayer << "" << "11.222.333/0001-81" << QMessageBox::NoIcon << false;
    QTest::newRow("another company's certificate, answered Não")
        << "61099008000141" << softwareHouse << taxpayer << "Não" << "61.099.008/0001-41" << QMessageBox::Question
        << false;
    QTest::newRow("another company's certificate, answered Sim")
        << "61099008000141" << softwareHouse << taxpayer << "Sim" << "61.099.008/0001-41" << QMessageBox::Question
        << true;
    // For 987654320001 the digits would be 98: the first sum is 222, remainder 2, and the second
    // 245, remainder 3. The 10 typed here is wrong, which brings a question but does not forbid
    // the signature.
    QTest::newRow("wrong check digits in the taxpayer's CNPJ, answered Sim")
        << softwareHouse << softwareHouse << "98765432000110" << "Sim" << "98.765.432/0001-10"
        << QMessageBox::Question << true;
    // The devices' layout carries numeric CNPJs only: no code, and the box says why.
    QTest::newRow("an alphanumeric taxpayer, typed in lower case, is refused")
        << softwareHouse << softwareHouse << "12abc34501de35" << ""
        << "O CNPJ do contribuinte (12.ABC.345/01DE-35) é alfanumérico. O leiaute do S@T e do MF-e leva apenas "
           "CNPJs numéricos"
        << QMessageBox::NoIcon << false;
    // The certificate belongs to the software house typed, so the refusal comes from the
    // alphanumeric CNPJ and not from a mismatch.
    QTest::newRow("an alphanumeric software house with its own certificate is refused")
        << "PC3D315K000193" << "PC3D315K000193" << taxpayer << ""
        << "O CNPJ da software house (PC.3D3.15K/0001-93) é alfanumérico." << QMessageBox::NoIcon << false;
}

void MainWindowTest::certificateChecksBeforeSigning()
{
    QFETCH(QString, certificateCnpj);
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, answer);
    QFETCH(QString, firstBox);
    QFETCH(QMessageBox::Icon, firstBoxIcon);
    QFETCH(bool, signs);

    // The CNPJ is part of the name, so each company has its own files in m_work and its
    // certificate can be found by the same name below.
    const QString certificate =
        makeCompanyPkcs12(m_work.path(), QStringLiteral("EMPRESA %1").arg(certificateCnpj), certificateCnpj);
    QVERIFY(!certificate.isEmpty());
    fillCnpjs(softwareHouseCnpj, taxpayerCnpj);
    chooseCertificate(certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    // Set before the click, as the question comes up while the click is handled. It is empty in
    // the rows where no question is expected.
    m_answerer->answerQuestion = answer;
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    QVERIFY(!m_answerer->boxes.isEmpty());
    const ModalAnswerer::SeenBox &first = m_answerer->boxes.first();
    QVERIFY2(first.text.contains(firstBox), qPrintable(first.text));
    QCOMPARE(first.icon, firstBoxIcon);
    QCOMPARE(first.title, programTitleFor(QCoreApplication::applicationFilePath()));
    if (firstBoxIcon == QMessageBox::Question) {
        // "Não" is the default button, so Enter pressed without reading signs nothing.
        QCOMPARE(first.buttons, QStringList({"Sim", "Não"}));
        QCOMPARE(first.defaultButton, "Não");
        // Whose certificate would sign, and its kind (these test certificates carry no policy).
        const QString named = QStringLiteral("Certificado: EMPRESA %1:%1 (fora da ICP-Brasil).").arg(certificateCnpj);
        QVERIFY2(first.text.contains(named), qPrintable(first.text));
    }

    const QString outFile = QDir(m_appDir->path()).filePath("out.txt");
    if (signs) {
        // The last box and not the first, because a question may have come before it.
        QCOMPARE(m_answerer->boxTexts().last(), concluded);
        // The CNPJs as typed serve as the message because the rows that sign are all numeric; the
        // fields would have raised letters.
        const QByteArray message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();
        const QString certPem = QDir(m_work.path()).filePath(QStringLiteral("EMPRESA %1.cert.pem").arg(certificateCnpj));
        const VerificationOutcome verdict = verifyBindingCode(m_form->Memo->toPlainText(), message, certPem);
        QVERIFY2(verdict.verified, qPrintable(verdict.details));
    } else {
        // A refusal, like the answer "Não", ends the run with that one box. The missing out.txt
        // shows that it ended before the message was written.
        QCOMPARE(m_answerer->boxes.size(), 1);
        QVERIFY(m_form->Memo->toPlainText().isEmpty());
        QVERIFY2(!QFileInfo::exists(outFile), "nothing may be signed");
    }
    QVERIFY(m_form->BtnAssin->isEnabled());
}

void MainWindowTest::cnpjEditedAfterTheChoiceIsRefused()
{
    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    m_form->EdtContr->setFocus();
    // The cursor stands at the end after typing, so Backspace takes the last digit away.
    QTest::keyClick(m_form->EdtContr, Qt::Key_Backspace);
    QCOMPARE(m_form->EdtContr->text().size(), 13);
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    // The box could come only because BtnAssin was still enabled: the edit does not disable it,
    // and the CNPJs are checked again on the click.
    QCOMPARE(m_answerer->boxTexts(), QStringList{"Erro: CNPJ"});
    QVERIFY(m_form->Memo->toPlainText().isEmpty());
    QVERIFY(!QFileInfo::exists(QDir(m_appDir->path()).filePath("out.txt")));
}

#ifndef Q_OS_WIN
// The script passes every command on to openssl but dgst. There it signs, with the key file it
// gets as fourth argument, a message that ends in 61099008000141 where the taxpayer is
// 11222333000181. The signature is sound for its key, so only a check against the right message
// can tell that the code is wrong.
void MainWindowTest::codeThatDoesNotMatchTheCertificateIsNotShown()
{
    // A tool that signs another pair, as a copy racing in the same folder once made it do,
    // and reports success with a well-formed code.
    QVERIFY(installStandInTool(m_appDir->path(),
                               "#!/bin/sh\nif [ \"$1\" = dgst ]; then printf 1234567800019561099008000141 > outra.txt; "
                               "exec openssl dgst -sha256 -sign \"$4\" outra.txt; fi\nexec openssl \"$@\"\n"));

    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    QCOMPARE(m_answerer->boxes.size(), 1);
    const QString box = m_answerer->boxes.first().text;
    QVERIFY2(box.contains("não confere com o certificado"), qPrintable(box));
    QVERIFY2(box.contains("Outra cópia do programa"), qPrintable(box));
    QVERIFY(m_form->Memo->toPlainText().isEmpty());
}

// A tool that fails with ten megabytes of messages: the output area shows their start and
// says how much was left out, instead of laying all of it out.
void MainWindowTest::toolWritingMegabytesOfMessages()
{
    // 10485760 is 10 * 1024 * 1024: head cuts the endless zeros there, tr turns them into x, and
    // all of it goes to stderr. The exit code 1 makes the run a failure, which is when messages
    // are shown.
    QVERIFY(installStandInTool(m_appDir->path(),
                               "#!/bin/sh\nprintf 'erro da ferramenta\\n' >&2\n"
                               "head -c 10485760 /dev/zero | tr '\\000' x >&2\nexit 1\n"));
    pressAssinarWithTheCertificate();

    QCOMPARE(m_answerer->boxes.size(), 1);
    const QString shown = m_form->Memo->toPlainText();
    // The 200 on top of the limit leave space for the closing sentence about what was left out.
    QVERIFY2(shown.size() < outputTextLimit + 200, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.startsWith("erro da ferramenta\n"), qPrintable(shown.left(200)));
    QVERIFY2(shown.endsWith(QStringLiteral("caracteres de mensagens, não mostrados.)")), qPrintable(shown.right(200)));
}

void MainWindowTest::fileTooLargeRunsNoTool()
{
    // A file chosen by mistake, a disk image say: the tool would take all of it into memory.
    const QString huge = QDir(m_work.path()).filePath("imagem de disco.p12");
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(1) << 30));  // sparse: no disk taken
    file.close();
    // 1 << 30 bytes are 1 GiB. If the limit were ever raised above that, this check would tell,
    // where the test would otherwise look at a file that is allowed.
    QVERIFY(file.size() > Core::maximumCertificateFileSize);
    // The script does nothing but make this file, so its absence shows that the tool was not
    // started.
    const QString marker = QDir(m_work.path()).filePath("tool-ran");
    QVERIFY(installStandInTool(m_appDir->path(), "#!/bin/sh\ntouch \"" + QFile::encodeName(marker) + "\"\n"));

    fillCnpjs();
    chooseCertificate(huge);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);
    // Removed before the checks, since a failed one returns at once and the large file would stay
    // for the rest of the run.
    QVERIFY(QFile::remove(huge));

    QCOMPARE(m_answerer->boxTexts(), QStringList{"O Código de Vinculação não foi gerado. O arquivo escolhido é "
                                                 "grande demais para ser um certificado (p12 / pfx). Escolha o "
                                                 "arquivo do certificado."});
    QVERIFY2(!QFileInfo::exists(marker), "no tool may run");
    QVERIFY(m_form->Memo->toPlainText().isEmpty());
}

void MainWindowTest::fileWithoutAKeyStopsBeforeSigning_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");  // what the box says after "não foi gerado."

    // One sentence serves three rows: PEM, DER and PKCS #7 differ in form, but none of these files
    // holds the private key.
    const QString noKey = QStringLiteral("O arquivo tem só certificados públicos (X.509 ou PKCS #7), sem a chave "
                                         "privada: para assinar, use o arquivo .pfx / .p12 (PKCS #12) do "
                                         "certificado, com a senha.");
    QTest::newRow("public certificate, PEM") << "pem" << noKey;
    QTest::newRow("public certificate, DER") << "der" << noKey;
    QTest::newRow("PKCS #7 bundle (.p7b)") << "p7b" << noKey;
    QTest::newRow("empty file") << "empty" << "O arquivo do certificado está vazio (0 bytes).";
    QTest::newRow("text file") << "text"
                               << "O arquivo escolhido não é um certificado X.509 (PEM ou DER: .cer, .crt, .pem, "
                                  ".der), um PKCS #7 (.p7b) nem um PKCS #12 (p12 / pfx) válido.";
}

// A file no password opens is told for what it is, before the tool runs or anything is written.
void MainWindowTest::fileWithoutAKeyStopsBeforeSigning()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);

    const QString path = QDir(m_work.path()).filePath(QStringLiteral("sem chave.") + kind);
    // Stays empty only for the kind "empty". In the other branches an empty array means that
    // openssl or the reading failed, which the check after them catches.
    QByteArray contents;
    if (kind == "pem") {
        contents = readFile(m_key.certPem);
    } else if (kind == "der") {
        contents = runOpenssl({"x509", "-in", m_key.certPem, "-outform", "DER"}).value_or(QByteArray());
    } else if (kind == "p7b") {
        // crl2pkcs7 with -nocrl wraps the certificate in a PKCS #7 without a revocation list,
        // which is what a .p7b file usually is.
        contents = runOpenssl({"crl2pkcs7", "-nocrl", "-certfile", m_key.certPem, "-outform", "DER"})
                       .value_or(QByteArray());
    } else if (kind == "text") {
        contents = "senha: senha\n";
    }
    QVERIFY(kind == "empty" || !contents.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
    file.close();
    // A message file left by an earlier run stays as it was.
    const QString outFile = QDir(m_appDir->path()).filePath("out.txt");
    // Its eight bytes are no pair of CNPJs. Found unchanged at the end, they show that the run
    // stopped before it opened the message file for writing.
    QFile earlier(outFile);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    QCOMPARE(earlier.write("anterior"), 8);
    earlier.close();
    const QString marker = QDir(m_work.path()).filePath("tool-ran");
    QVERIFY(installStandInTool(m_appDir->path(), "#!/bin/sh\ntouch \"" + QFile::encodeName(marker) + "\"\n"));

    fillCnpjs();
    chooseCertificate(path);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    QCOMPARE(m_answerer->boxTexts(), QStringList{QStringLiteral("O Código de Vinculação não foi gerado. ") + said});
    QVERIFY(m_form->Memo->toPlainText().isEmpty());
    QCOMPARE(readFile(outFile), QByteArray("anterior"));
    QVERIFY2(!QFileInfo::exists(marker), "no tool may run");
    QVERIFY(m_form->BtnAssin->isEnabled());
}
#endif

#ifdef Q_OS_LINUX
void MainWindowTest::fullKeyFolder_data()
{
    QTest::addColumn<int>("room");             // left on the full folder's file system
    QTest::addColumn<bool>("keyTakenOutThere"); // room enough for the lock and the message, not the key
    QTest::addColumn<bool>("anotherFolder");   // the system's other folders come after it

    // anotherFolder decides the outcome: with it the run moves on to the next folder and ends with
    // a code, without it the run ends with a box that names the full folder. 8192 bytes are two of
    // the blocks of 4096 that fillUp() writes.
    QTest::newRow("no room at all, /dev/shm next") << 0 << false << true;
    QTest::newRow("room for all but the key, /dev/shm next") << 8192 << true << true;
    QTest::newRow("no room at all, no other folder") << 0 << false << false;
    QTest::newRow("room for all but the key, no other folder") << 8192 << true << false;
}

void MainWindowTest::fullKeyFolder()
{
    QFETCH(int, room);
    QFETCH(bool, keyTakenOutThere);
    QFETCH(bool, anotherFolder);

    const QString full = QDir(m_work.path()).filePath("pasta cheia");
    QVERIFY(QDir().mkpath(full));
    // A tmpfs of 64k can be filled at once without using up the machine's own disk. Mounting takes
    // privileges, so where the call fails the row is skipped.
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        QSKIP(qPrintable("a small tmpfs could not be mounted for the test (" + qt_error_string(errno)
                         + "): that takes root"));
    // Set up right after the mount, so that it also runs when a check below returns early.
    // MNT_DETACH takes the folder out of the tree even while a file in it is still open.
    const auto unmount = qScopeGuard([&full] { ::umount2(QFile::encodeName(full).constData(), MNT_DETACH); });
    QVERIFY(fillUp(full, room));

    // The per-user runtime folder is tried first; or the full folder is the only one.
    const std::optional<QByteArray> runtime =
        qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
    // Puts the environment back for the tests that follow. The optional keeps a variable that was
    // not set apart from an empty one, as the first must be unset again. Guards run in reverse
    // order, so this comes before the unmount.
    const auto restore = qScopeGuard([&runtime] {
        if (runtime)
            qputenv("XDG_RUNTIME_DIR", *runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        ToolProcedure::setKeyDirectoryParents({});
    });
    if (anotherFolder)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(full));
    else
        ToolProcedure::setKeyDirectoryParents({full});
    const QString log = QDir(m_work.path()).filePath("tool-runs.log");
    // m_work lasts for all rows, and the script only appends: an old log would be read as this
    // row's.
    QFile::remove(log);
    QVERIFY(installStandInTool(m_appDir->path(), "#!/bin/sh\necho \"$1 $GV_KEY_FILE\" >> \""
                                                     + QFile::encodeName(log) + "\"\nexec openssl \"$@\"\n"));

    fillCnpjs();
    chooseCertificate(m_certificate);
    QTest::keyClicks(m_form->EdtSenha, "senha");
    QTest::mouseClick(m_form->BtnAssin, Qt::LeftButton);

    // The script logs the command and the key file of each run. A pkcs12 line with a path in the
    // full folder means that the key was tried there; with no room at all there must be no such
    // line.
    QCOMPARE(readFile(log).contains("pkcs12 " + QFile::encodeName(full) + "/gerador-vinculacao-"), keyTakenOutThere);
    // Whatever the outcome, what the run made in the full folder is gone again and only the filler
    // is left.
    QCOMPARE(QDir(full).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"enchimento"});
    if (anotherFolder) {
        QVERIFY2(m_answerer->boxTexts() == QStringList{concluded}, qPrintable(shownToTheUser()));
        const VerificationOutcome verdict =
            verifyBindingCode(m_form->Memo->toPlainText(), (softwareHouse + taxpayer).toLatin1(), m_key.certPem);
        QVERIFY2(verdict.verified, qPrintable(verdict.details));
        return;
    }
    QCOMPARE(m_answerer->boxTexts(),
             QStringList{"O Código de Vinculação não foi gerado. A pasta temporária \"" + full
                         + "\" está cheia: não há espaço para extrair a chave do certificado. Libere espaço nela "
                           "e tente novamente.\n\nAs mensagens do sistema estão na área de resultado."});
    // The system's words, as the program's language puts them.
    QCOMPARE(m_form->Memo->toPlainText(), full + ": " + qt_error_string(ENOSPC));
}
#endif

void MainWindowTest::fileDialogSpeaksPortuguese()
{
    // A folder with a known time in the folder the dialog is sent to.
    const QString folder = QDir(m_work.path()).filePath("listagem");
    QVERIFY(QDir().mkpath(QDir(folder).filePath("Subpasta")));
    // Read from the folder just made, so the date expected at the end is the real one and needs no
    // constant.
    const QDateTime modified = QFileInfo(QDir(folder).filePath("Subpasta")).lastModified();
    QStringList labels;
    QStringList buttons;
    QString folderType;
    QString folderDate;
    // Runs while the dialog is open, inside the click below. It only collects: a QCOMPARE in here
    // would return from the lambda alone and could leave the dialog open, so the comparisons come
    // after the click.
    m_answerer->answerFileDialog = [&](QFileDialog *dialog) {
        for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            // A label that is not found gives an empty text, so the comparison fails later and
            // nothing is read through a null pointer.
            auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
            labels << (label ? label->text() : QString());
        }
        for (const QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
            buttons << button->text();
        // The list's columns as the view shows them, once the folder is read.
        dialog->setDirectory(folder);
        const auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        const QAbstractItemModel *list = view ? view->model() : nullptr;
        // The model reads the folder in the background, so the row is missing at first and -1 says
        // so. It is looked up again for each use, since rows can move while entries come in.
        const auto subfolderRow = [&]() -> int {
            for (int row = 0; list && row < list->rowCount(view->rootIndex()); ++row) {
                if (list->index(row, 0, view->rootIndex()).data().toString() == "Subpasta")
                    return row;
            }
            return -1;
        };
        if (QTest::qWaitFor([&] { return subfolderRow() >= 0; })) {
            // The columns of Qt's file system model are name, size, type and date of change,
            // counted from 0.
            folderType = list->index(subfolderRow(), 2, view->rootIndex()).data().toString();
            folderDate = list->index(subfolderRow(), 3, view->rootIndex()).data().toString();
        }
        dialog->reject();
    };
    fillCnpjs();
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);

    QCOMPARE(m_answerer->dialogs.size(), 1);
    QCOMPARE(labels, QStringList({"Procurar em:", "&Nome do arquivo:", "Arquivos do tipo:"}));
    // The order of the buttons depends on the platform's style; sorted, the list is the same
    // everywhere.
    buttons.sort();
    QCOMPARE(buttons, QStringList({"&Abrir", "Cancelar"}));
    QCOMPARE(QLocale().name(), "pt_BR");
    QCOMPARE(folderType, "Pasta");
    // Day first, 24 hours, as Brazil writes a date (the test runs in the C locale).
    QCOMPARE(folderDate, modified.toString("dd/MM/yyyy HH:mm"));
}

void MainWindowTest::outputAreaCopiesTheCode()
{
    const QString code = signWithTheCertificate();
    QCOMPARE(code.size(), 344);

    // After "Operação Concluida." the code is selected where Ctrl+C reaches it.
    QGuiApplication::clipboard()->clear();
    // The window's own focusWidget() is known even while the window is not active.
    // QApplication::focusWidget(), used below, needs the activation back first.
    QCOMPARE(m_form->focusWidget(), m_form->Memo);
    QCOMPARE(m_form->Memo->textCursor().selectedText(), code);
    // The offscreen platform has no window manager to hand activation back after the box.
    m_form->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Memo);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), code);

    const QStringList texts = contextMenuTexts(m_form->Memo);
    for (const char *item : {"Copiar", "Copiar código", "Copiar CNPJs (28 dígitos)", "Conferir um código…"})
        QVERIFY2(texts.contains(QString::fromUtf8(item)), qPrintable(texts.join(" | ")));

    // Each item through the menu itself, as a user picks it.
    m_answerer->answerMenus = true;
    // Known text goes on the clipboard before each pick, so what comes back was put there by the
    // item, or is that same text when the item copied nothing.
    const auto pick = [this](const QString &item, const QString &clipboardBefore = QString()) {
        QGuiApplication::clipboard()->setText(clipboardBefore);
        m_answerer->answerMenu = item;
        const QPoint inside(5, 5);
        QContextMenuEvent click(QContextMenuEvent::Mouse, inside, m_form->Memo->viewport()->mapToGlobal(inside));
        QApplication::sendEvent(m_form->Memo->viewport(), &click);
        return QGuiApplication::clipboard()->text();
    };
    QCOMPARE(pick(QStringLiteral("Copiar CNPJs")), softwareHouse + taxpayer);
    m_form->Memo->moveCursor(QTextCursor::Start);  // nothing selected: the item copies the code all the same
    QCOMPARE(pick(QStringLiteral("Copiar código")), code);

    // What is not a code is not copied as one.
    m_form->Memo->setPlainText(QStringLiteral("unable to load certificate"));
    QCOMPARE(pick(QStringLiteral("Copiar código"), QStringLiteral("antes")), QStringLiteral("antes"));
}

void MainWindowTest::codeGoesWhenWhatItSignsChanges_data()
{
    QTest::addColumn<QString>("changed");  // a field's name, or "..." for another choice of certificate

    QTest::newRow("CNPJ Contribuinte") << "EdtContr";
    QTest::newRow("CNPJ Software House") << "EdtSH";
    QTest::newRow("certificate chosen again") << "...";
}

// A code on the screen is the signature of the CNPJs and certificate beside it: after an
// edit it would be refused by the device, so neither the area nor "Copiar código" offers it.
void MainWindowTest::codeGoesWhenWhatItSignsChanges()
{
    QFETCH(QString, changed);

    const QString code = signWithTheCertificate();
    const VerificationOutcome verdict = verifyBindingCode(code, (softwareHouse + taxpayer).toLatin1(), m_key.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));

    if (changed == "...") {
        // Choosing the very same file is enough: the code has to go even though the certificate
        // has not changed.
        chooseCertificate(m_certificate);
    } else {
        QLineEdit *field = widget<QLineEdit>(qPrintable(changed));
        field->setFocus();
        // End puts the cursor after the last digit. 12345678000195 becomes 12345678000199, and
        // 11222333000181 becomes 11222333000189. Both have 14 digits again, so the code has to go
        // because of the change and not because a field is incomplete.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Backspace);  // one digit of 14 gone, then another in its place
        QTest::keyClick(field, Qt::Key_9);
        QVERIFY(field->text() != softwareHouse && field->text() != taxpayer);
    }

    // Forty of the 344 characters are enough to recognise the code, even if only its beginning
    // were left.
    QVERIFY2(!m_form->Memo->toPlainText().contains(code.left(40)), qPrintable(m_form->Memo->toPlainText()));
    // The caller owns the menu that createMemoMenu() returns. It is not shown here, only read.
    const std::unique_ptr<QMenu> menu(m_form->createMemoMenu(QPoint(5, 5)));
    const QList<QAction *> actions = menu->actions();
    const auto copyCode = std::find_if(actions.cbegin(), actions.cend(), [](const QAction *action) {
        return action->text() == QStringLiteral("Copiar código");
    });
    QVERIFY(copyCode != actions.cend());
    QVERIFY(!(*copyCode)->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    // Called directly, past the disabled menu item: the function has to hold back by itself as
    // well.
    m_form->copyCode();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("antes"));
}

void MainWindowTest::checkingACode_data()
{
    QTest::addColumn<QString>("certificate");  // "pkcs12": chosen in the window; "public", "chain": in the dialog
    QTest::addColumn<QByteArray>("signedMessage");
    QTest::addColumn<QString>("said");

    // Each wrong message below is really signed, so the dialog gets a sound signature of something
    // else and has to find out of what: the CNPJs swapped, or a line end signed along with them.
    const QByteArray right = (softwareHouse + taxpayer).toLatin1();
    QTest::newRow("right code, the window's PKCS #12") << "pkcs12" << right << "Confere";
    QTest::newRow("swapped order") << "pkcs12" << (taxpayer + softwareHouse).toLatin1() << "ordem trocada";
    QTest::newRow("line end") << "pkcs12" << right + "\n" << "quebra de linha (LF)";
    QTest::newRow("right code, a public certificate alone") << "public" << right << "Confere";
    QTest::newRow("right code, an authority's certificate before the software house's")
        << "chain" << right
        << QStringLiteral("Nota: O arquivo tem 2 certificados; foi usado o de SOFTWARE HOUSE:%1 (CNPJ 12.345.678/0001-95), "
                          "o que tem o CNPJ da software house.")
               .arg(softwareHouse);
}

void MainWindowTest::checkingACode()
{
    QFETCH(QString, certificate);
    QFETCH(QByteArray, signedMessage);
    QFETCH(QString, said);

    // "chain": a PEM file with an authority's certificate first, the software house's second.
    CertificateKey signer = m_key;
    const QString chain = QDir(m_work.path()).filePath("cadeia.pem");
    if (certificate == "chain") {
        const CertificateKey authority = makeKey(m_work.path(), "autoridade", 2048);
        signer = makeCompanyCertificate(m_work.path(), "SOFTWARE HOUSE", softwareHouse);
        QVERIFY(authority.isValid() && signer.isValid());
        QFile file(chain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The authority's certificate comes first and has another key. With the first certificate
        // of the file the right code would fail, so the row shows that the choice goes by the
        // CNPJ.
        const QByteArray both = readFile(authority.certPem) + readFile(signer.certPem);
        QCOMPARE(file.write(both), both.size());
    }
    // Signed here with openssl and not by the window, so the code can cover whatever message the
    // row asks for and the program folder stays without an out.txt.
    const std::optional<QByteArray> signature =
        runOpenssl({"dgst", "-sha256", "-sign", signer.keyPem}, signedMessage);
    QVERIFY(signature);
    // Pasted as copied from a terminal: with its line end.
    const QString code = QString::fromLatin1(signature->toBase64()) + u'\n';

    fillCnpjs();
    if (certificate == "pkcs12")
        chooseCertificate(m_certificate);  // its password left for the dialog to ask
    QString answer;
    bool passwordAsked = false;
    QTimer driver;
    // The dialog is modal and blocks the code that opened it, so a timer works it from inside its
    // event loop. Until the dialog is the active modal widget and visible, a tick does nothing and
    // the next one looks again.
    connect(&driver, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CodeCheckDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped first, because the keys and the click below may run events, and another tick
        // would start the sequence again in the middle.
        driver.stop();
        dialog->EdtCodigo->setPlainText(code);
        if (certificate == "public")
            dialog->EditCertificadoPublico->setText(m_key.certPem);
        else if (certificate == "chain")
            dialog->EditCertificadoPublico->setText(chain);
        // Only the PKCS #12 chosen in the window needs a password. The state of the field is noted
        // here and compared after the dialog has closed.
        passwordAsked = dialog->EdtSenhaConferir->isEnabled();
        if (passwordAsked)
            QTest::keyClicks(dialog->EdtSenhaConferir, "senha");
        QTest::mouseClick(dialog->BtnConferir, Qt::LeftButton);
        answer = dialog->MemoConferencia->toPlainText();
        dialog->reject();
    });
    driver.start(10);
    m_answerer->answerMenus = true;
    m_answerer->answerMenu = QStringLiteral("Conferir um código");
    const QPoint inside(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, m_form->Memo->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(m_form->Memo->viewport(), &click);
    // The dialog may open only after the menu event has returned, so this runs the event loop
    // until the timer has left an answer.
    QTRY_VERIFY(!answer.isEmpty());
    QVERIFY2(answer.contains(said), qPrintable(answer));
    // A right code is told in the first word. The chain row searches for its note and not for
    // "Confere", so it is named here separately; the swapped order and the line end must not begin
    // that way.
    QCOMPARE(answer.startsWith(QStringLiteral("Confere")), said == QLatin1String("Confere") || certificate == "chain");
    QCOMPARE(passwordAsked, certificate == "pkcs12");
    // Checking signs nothing and writes nothing: no message file, no box.
    QVERIFY(!QFile::exists(QDir(m_appDir->path()).filePath("out.txt")));
    QVERIFY2(m_answerer->boxes.isEmpty(), qPrintable(shownToTheUser()));
}

void MainWindowTest::pastingIntoTheCodeToCheck_data()
{
    QTest::addColumn<int>("typedBefore");    // characters already in the field, all selected or not
    QTest::addColumn<bool>("selectedBefore");
    QTest::addColumn<int>("pasted");         // characters on the clipboard
    QTest::addColumn<bool>("taken");

    // 345 is a code of 344 characters and its line end.
    QTest::newRow("a code with its line end") << 0 << false << 345 << true;
    QTest::newRow("up to the limit") << 0 << false << int(CodeTextEdit::maximumLength) << true;
    QTest::newRow("one character too many") << 0 << false << int(CodeTextEdit::maximumLength) + 1 << false;
    QTest::newRow("ten megabytes") << 0 << false << 10 * 1024 * 1024 << false;
    // With L for the limit, 344 + L - 300 is L + 44, too many, although the paste alone would fit.
    // Over a selection, as in the next row, the 344 go away and L - 300 remains.
    QTest::newRow("a paste after a code already there") << 344 << false << int(CodeTextEdit::maximumLength) - 300
                                                        << false;
    QTest::newRow("a paste over a selected code") << 344 << true << int(CodeTextEdit::maximumLength) - 300 << true;
}

// A code is a few hundred characters: a paste that could not be one is refused whole, and
// said so, before any of it is laid out (ten megabytes held the window for minutes).
void MainWindowTest::pastingIntoTheCodeToCheck()
{
    QFETCH(int, typedBefore);
    QFETCH(bool, selectedBefore);
    QFETCH(int, pasted);
    QFETCH(bool, taken);

    // No certificate is chosen: the field's limit is checked on the paste, before one is needed.
    CodeCheckDialog dialog(softwareHouse, taxpayer, CertificateChoice(), QString(), m_form.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString before(typedBefore, u'A');
    dialog.EdtCodigo->setPlainText(before);
    // setPlainText() leaves the cursor at the start, so it is moved to the end unless the text is
    // to be replaced whole.
    if (selectedBefore)
        dialog.EdtCodigo->selectAll();
    else
        dialog.EdtCodigo->moveCursor(QTextCursor::End);
    QString text(pasted, u'B');
    if (pasted == 345)
        text.back() = u'\n';
    QGuiApplication::clipboard()->setText(text);
    dialog.EdtCodigo->setFocus();
    QTest::keySequence(dialog.EdtCodigo, QKeySequence::Paste);

    const QString held = dialog.EdtCodigo->toPlainText();
    QVERIFY2(held.size() <= CodeTextEdit::maximumLength, qPrintable(QString::number(held.size())));
    // All or nothing: a paste that is taken replaces the selection or follows the text, and after
    // a refused one the field holds exactly what it held before.
    QCOMPARE(held, taken ? (selectedBefore ? text : before + text) : before);
    const QString said = dialog.MemoConferencia->toPlainText();
    if (taken) {
        QVERIFY2(said.isEmpty(), qPrintable(said));
    } else {
        QVERIFY2(said.contains(QStringLiteral("longo demais para ser um Código de Vinculação e não foi aceito")),
                 qPrintable(said));
        // The number told is that of the characters pasted, without those already in the field.
        QVERIFY2(said.contains(QString::number(pasted)), qPrintable(said));
    }
}

void MainWindowTest::contextMenusSpeakPortuguese_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("offered");

    // The area is read-only, so this row does not ask for "Recortar" or "Colar". The rows name
    // items that must be there and do not forbid others.
    QTest::newRow("output area") << "Memo" << QStringList{"Copiar", "Selecionar tudo"};
    QTest::newRow("notice") << "Memo1" << QStringList{"Recortar", "Copiar", "Colar", "Selecionar tudo"};
    QTest::newRow("CNPJ field") << "EdtSH" << QStringList{"Recortar", "Copiar", "Colar", "Selecionar tudo"};
}

void MainWindowTest::contextMenusSpeakPortuguese()
{
    QFETCH(QString, name);
    QFETCH(QStringList, offered);

    m_form->Memo->setPlainText("código");
    const QStringList texts = contextMenuTexts(m_form->findChild<QWidget *>(name));
    for (const QString &text : offered)
        QVERIFY2(texts.contains(text), qPrintable(texts.join(" | ")));
}

void MainWindowTest::missingTranslationIsNoFailure()
{
    // initTestCase() has already set pt_BR. Starting from the C locale, the check below can pass
    // only if the call sets it again, even though it finds no translation and returns false.
    QLocale::setDefault(QLocale::c());
    QTemporaryDir noTranslations;
    QVERIFY(!ProgramSetup::usePortuguese(*qApp, noTranslations.path()));
    QCOMPARE(QLocale().name(), "pt_BR");
    // The translation loaded at start stays in place.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
}

#ifndef Q_OS_WIN
void MainWindowTest::dialogFolderBeforeAChoice_data()
{
    QTest::addColumn<bool>("documents");        // the home folder has a Documents folder
    QTest::addColumn<QString>("earlierChoice"); // folder (in the home folder) chosen in the run before, if any
    QTest::addColumn<bool>("earlierRemoved");   // that folder is gone since
    QTest::addColumn<QString>("expected");      // relative to the home folder

    // An empty expected folder means the home itself, as QDir::filePath() of an empty name gives
    // the folder's own path.
    QTest::newRow("first run, no Documents folder") << false << "" << false << "";
    QTest::newRow("first run, Documents folder") << true << "" << false << "Documents";
    QTest::newRow("folder chosen in the run before") << true << "meus certificados" << false << "meus certificados";
    QTest::newRow("folder chosen in the run before, removed since")
        << true << "meus certificados" << true << "Documents";
    QTest::newRow("folder chosen in the run before, removed since, no Documents folder")
        << false << "meus certificados" << true << "";
}

void MainWindowTest::dialogFolderBeforeAChoice()
{
    QFETCH(bool, documents);
    QFETCH(QString, earlierChoice);
    QFETCH(bool, earlierRemoved);
    QFETCH(QString, expected);

    const QDir home(m_home.path());
    if (documents)
        QVERIFY(home.mkpath("Documents"));
    if (!earlierChoice.isEmpty()) {
        QVERIFY(home.mkpath(earlierChoice));
        fillCnpjs();
        // No such file exists. The dialog takes the typed name all the same, and the folder is the
        // part that matters here.
        chooseCertificate(QDir(home.filePath(earlierChoice)).filePath("certificado.p12"));
        QVERIFY(m_form->BtnAssin->isEnabled());
        // A new window stands for the next start of the program. The folder is removed only after
        // it has opened, so the dialog has to look again whether the folder still exists when it
        // is about to open.
        openWindow();
        if (earlierRemoved)
            QVERIFY(QDir(home.filePath(earlierChoice)).removeRecursively());
    }
    // Drops the record of the earlier run's dialog, so first() below is the new one.
    m_answerer->dialogs.clear();
    fillCnpjs();
    QTest::mouseClick(m_form->EditProcurar, Qt::LeftButton);

    QCOMPARE(m_answerer->dialogs.size(), 1);
    QCOMPARE(canonical(m_answerer->dialogs.first().directory), canonical(home.filePath(expected)));
}
#endif

void MainWindowTest::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");

    // The four fields with captions are named by these, colon included. EditProcurar shows only
    // dots, which say nothing when read aloud, so it has a name of its own, and so do the areas
    // without a caption.
    QTest::newRow("EdtSH") << "EdtSH" << "CNPJ Software House:";
    QTest::newRow("EdtContr") << "EdtContr" << "CNPJ Contribuinte:";
    QTest::newRow("EditArquivo") << "EditArquivo" << "Certificado Digital (p12 / pfx): ";
    QTest::newRow("EditProcurar") << "EditProcurar" << "Procurar certificado";
    QTest::newRow("EdtSenha") << "EdtSenha" << "Senha do Certificado:";
    QTest::newRow("BtnAssin") << "BtnAssin" << "Assinar";
    QTest::newRow("Memo") << "Memo" << "Código de Vinculação gerado";
    QTest::newRow("Memo1") << "Memo1" << "Aviso";
}

void MainWindowTest::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);

    // Asks the interface that screen readers use. The widget's accessibleName property could be
    // empty where the name comes from a caption.
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(m_form->findChild<QWidget *>(name));
    QVERIFY(element);
    QCOMPARE(element->text(QAccessible::Name), accessibleName);
}

void MainWindowTest::closingTheWindowEndsTheProgram()
{
    // Both timers are set before exec(), which returns only when the loop ends. Closing the last
    // window ends it with 0; if that fails, the second timer ends it after ten seconds with 1, and
    // the comparison tells.
    QTimer::singleShot(0, m_form.get(), [this] { m_form->close(); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });  // still running: a failure
    QCOMPARE(QApplication::exec(), 0);
}

// Widgets need a QApplication, which this macro makes before it runs the tests.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
