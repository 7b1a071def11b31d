// --conferir-cfe run as a script runs it: one CF-e's verdict and exit status, and a folder's
// report, one row per .xml in the order of their names, written whole or not at all.
#include "certificate_factory.h"
#include "cfe_factory.h"
#include "cli_fixture.h"
#include "cli_run.h"
#include "core/binding_message.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// The cases share one folder and one signed pair, made by initTestCase() and then only read. Files
// a case writes stay in m_dir until the object is destroyed, so a new case needs a subfolder and a
// report name that no other case uses.
class CliCfeTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before the data functions, so the rows may already use m_right and the
    // certificates. When a check fails here, no case runs.
    void initTestCase();
    void oneFile_data();
    void oneFile();
    void folderReport();
    void folderRefused_data();
    void folderRefused();
    void outsideTextEscaped();
    void namesNotUtf8_data();
    void namesNotUtf8();
    void unreadRowsInPortuguese();

private:
    // The Base64 of the key's signature over the message, as a CF-e carries it; an empty string
    // when openssl failed.
    QString sign(const CertificateKey &key, const QByteArray &message) const;
    QString writeCfe(const QString &name, const QByteArray &xml) const;
    CliRun check(const QStringList &arguments) const;
    // For names that are not valid UTF-8, which check() cannot pass. Unlike check() it adds no
    // certificate, so the caller gives one.
    CliRun checkWithBytes(const QList<QByteArray> &arguments) const;

    QTemporaryDir m_dir;
    CertificateKey m_key;
    // Carries the software house's CNPJ too, but is marked as a certification authority; one row
    // of oneFile() expects it to be refused.
    CertificateKey m_authority;
    // The right code for the pair of the software house and the taxpayer, put into the CF-e files
    // that should check.
    QString m_right;
};

// The message goes to openssl as bytes, with nothing added: a line break at its end would change
// the hash and so the signature.
QString CliCfeTest::sign(const CertificateKey &key, const QByteArray &message) const
{
    const std::optional<QByteArray> signature = runOpenssl({"dgst", "-sha256", "-sign", key.keyPem}, message);
    return signature ? QString::fromLatin1(signature->toBase64()) : QString();
}

QString CliCfeTest::writeCfe(const QString &name, const QByteArray &xml) const
{
    // The name may hold a subfolder, as "pasta/b-certo.xml" does: the folder is made first,
    // because writing a file does not make its parents. An empty result means that either step
    // failed.
    const QString path = m_dir.filePath(name);
    return QDir().mkpath(QFileInfo(path).path()) && writeFileBytes(path, xml) ? path : QString();
}

CliRun CliCfeTest::check(const QStringList &arguments) const
{
    // The certificate is the PEM one, which holds no private key: checking a signature needs the
    // public key alone.
    return runCli(QStringList{"--certificado", m_key.certPem} + arguments, environmentWithPassword(QString()));
}

// The program run with arguments that are bytes, as a shell passes a file's name that is not
// UTF-8 (QProcess takes text only): a Python of the system's runs it with them.
CliRun CliCfeTest::checkWithBytes(const QList<QByteArray> &arguments) const
{
    // Each argument crosses QProcess as hexadecimal text, which is plain ASCII: the Latin-1 é,
    // byte E9, travels as "e9" and Python turns it back into that byte. With -c, sys.argv[0] is
    // "-c" itself, so the program's path is sys.argv[1] and its arguments start at 2. execv
    // replaces Python by the program in the same process, so the exit status and the streams read
    // here are the program's own.
    QStringList hex{"-c",
                    "import os, sys\n"
                    "os.execv(sys.argv[1], [sys.argv[1]] + [bytes.fromhex(a) for a in sys.argv[2:]])",
                    GV_CLI_PROGRAM};
    for (const QByteArray &argument : arguments)
        hex << QString::fromLatin1(argument.toHex());
    return runToItsEnd("python3", hex, environmentWithPassword(QString()));
}

void CliCfeTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeCompanyCertificate(m_dir.path(), "sh", softwareHouse);
    CertificateRequest authority;
    // The common name and the otherName both give the software house's CNPJ, so this certificate
    // cannot be refused for being another company's: what sets it apart is CA:TRUE and the key
    // usage of an authority.
    authority.commonName = "AC Teste:" + softwareHouse;
    authority.extensions << "subjectAltName=otherName:2.16.76.1.3.3;UTF8:" + softwareHouse
                         << "basicConstraints=critical,CA:TRUE" << "keyUsage=critical,keyCertSign,cRLSign";
    m_authority = makeCertificate(m_dir.path(), "ac", authority);
    QVERIFY(m_key.isValid() && m_authority.isValid());
    // The software house comes first and the taxpayer second. The "swapped" row of oneFile_data()
    // signs the two the other way round.
    m_right = sign(m_key, Core::bindingMessage(softwareHouse, taxpayer));
    QVERIFY(!m_right.isEmpty());
}

// The statuses tell the outcomes apart: 0 for a code that checks, 6 for one that does not, 2 for a
// command or a file that cannot be used, 4 for a refused certificate.
void CliCfeTest::oneFile_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");  // on standard output, or standard error for a refusal

    QTest::newRow("right") << saleXml(softwareHouse, m_right, taxpayer) << QStringList() << 0 << "Confere";
    // A genuine signature by the right key over taxpayer plus software house. The answer has to
    // name the swapped order, more than a plain mismatch.
    QTest::newRow("swapped") << saleXml(softwareHouse, sign(m_key, (taxpayer + softwareHouse).toLatin1()), taxpayer)
                             << QStringList() << 6 << "ordem trocada";
    // Text where the signature should be, with spaces and no Base64 of a signature: the answer has
    // to say where such text comes from.
    QTest::newRow("placeholder") << saleXml(softwareHouse, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", taxpayer)
                                 << QStringList() << 6 << "kits de desenvolvimento";
    // Both elements are left open. Alone, an unreadable CF-e ends the run with 2; within a folder
    // it becomes a row "não lido" and the run ends with 6, as unreadRowsInPortuguese() shows.
    QTest::newRow("broken") << QByteArray("<CFe><infCFe>") << QStringList() << 2 << "não é um XML bem formado";
    QTest::newRow("with --saida") << saleXml(softwareHouse, m_right, taxpayer)
                                  << QStringList{"--saida", m_dir.filePath("nao.csv")} << 2 << "vale só para uma pasta";
    QTest::newRow("with --contribuinte") << saleXml(softwareHouse, m_right, taxpayer)
                                         << QStringList{"--contribuinte", taxpayer} << 2
                                         << "--contribuinte não vale com --conferir-cfe";
    // The code was made with m_key, so it does not match the authority's key either; the refusal
    // of the certificate decides the status, 4 and not 6.
    QTest::newRow("certificate refused") << saleXml(softwareHouse, m_right, taxpayer)
                                         << QStringList{"--certificado", m_authority.certPem} << 4 << "Não confere";
}

void CliCfeTest::oneFile()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, extra);
    QFETCH(int, status);
    QFETCH(QString, said);
    // The row's tag names the file, so "right" is written to um/right.xml and no row reads what
    // another left.
    const QString path = writeCfe(QStringLiteral("um/%1.xml").arg(QTest::currentDataTag()), xml);
    QVERIFY(!path.isEmpty());
    // The run's certificate, unless the row names another.
    const QStringList certificate =
        extra.startsWith("--certificado") ? QStringList() : QStringList{"--certificado", m_key.certPem};
    const CliRun result =
        runCli(QStringList{"--conferir-cfe", path} + certificate + extra, environmentWithPassword(QString()));
    qInfo().noquote() << result.out << result.err;
    QCOMPARE(result.exitCode, status);
    QVERIFY2(QString::fromUtf8(result.out + result.err).contains(said), qPrintable(result.out + result.err));
    // With 0 and 6 the CF-e was read and judged, so the CNPJ taken from it has to be shown beside
    // the verdict. The other statuses promise no such line.
    if (status == 0 || status == 6)
        QVERIFY(result.out.contains("CNPJ do contribuinte: " + taxpayer.toUtf8()));
}

void CliCfeTest::folderReport()
{
    const QString folder = m_dir.filePath("pasta");
    QVERIFY(!writeCfe("pasta/b-certo.xml", saleXml(softwareHouse, m_right, taxpayer)).isEmpty());
    QVERIFY(!writeCfe("pasta/a-teste.XML", saleXml(softwareHouse, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT",
                                                   taxpayer))
                 .isEmpty());
    QVERIFY(!writeCfe("pasta/c-quebrado.xml", "<CFe>").isEmpty());
    QVERIFY(!writeCfe("pasta/leia-me.txt", "não é um CF-e").isEmpty());
    // Opening a FIFO to read blocks until someone writes to it, and nobody does here. The program
    // has to look at the kind of file before it opens it, or the run would hang.
    QCOMPARE(mkfifo(QFile::encodeName(QDir(folder).filePath("d-fifo.xml")).constData(), 0600), 0);
    const QString report = m_dir.filePath("relatorio.csv");
    const CliRun result = check({"--conferir-cfe", folder, "--saida", report});
    qInfo().noquote() << result.err;
    QCOMPARE(result.exitCode, 6);
    QVERIFY(result.err.contains("4 arquivos: 1 conferem, 1 não conferem, 2 não lidos"));
    // The byte-order mark is taken off so that the header compares equal; the five lines are the
    // header and the four files.
    const QStringList lines = QString::fromUtf8(readFileBytes(report)).remove(QChar(0xfeff)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), "Arquivo;CNPJ da software house;CNPJ do contribuinte;Conferência;Motivo");
    QVERIFY2(lines.at(1).startsWith("a-teste.XML;" + softwareHouse + ';' + taxpayer + ";não confere;"), qPrintable(lines.at(1)));
    QVERIFY(lines.at(1).contains("kits de desenvolvimento"));
    QVERIFY2(lines.at(2).startsWith("b-certo.xml;" + softwareHouse + ';' + taxpayer + ";confere;"), qPrintable(lines.at(2)));
    // An unread file still has its row, with both CNPJ cells empty, so the columns stay in place.
    QVERIFY2(lines.at(3).startsWith("c-quebrado.xml;;;não lido;"), qPrintable(lines.at(3)));
    QVERIFY2(lines.at(4).startsWith("d-fifo.xml;;;não lido;") && lines.at(4).contains("não é um arquivo comum"),
             qPrintable(lines.at(4)));
}

// RELATORIO and EXISTE stand for the report's path, which folderRefused() puts in; EXISTE also
// makes it write a file there first.
void CliCfeTest::folderRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("said");
    QTest::newRow("no --saida") << "sem-saida" << QStringList() << "falta --saida";
    QTest::newRow("no .xml") << "vazia" << QStringList{"--saida", "RELATORIO"} << "nenhum arquivo .xml";
    QTest::newRow("report exists") << "existe" << QStringList{"--saida", "EXISTE"} << "use --substituir";
}

void CliCfeTest::folderRefused()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, extra);
    QFETCH(QString, said);
    const QString path = m_dir.filePath("recusa-" + folder);
    QVERIFY(QDir().mkpath(path));
    // Outside the empty folder there is a CF-e that checks, so the refusal can come only from the
    // missing --saida or from the report that exists.
    if (folder != QLatin1String("vazia"))
        QVERIFY(writeFileBytes(QDir(path).filePath("certo.xml"), saleXml(softwareHouse, m_right, taxpayer)));
    const QString report = m_dir.filePath("recusa-" + folder + ".csv");
    if (extra.contains("EXISTE"))
        QVERIFY(writeFileBytes(report, "de outro"));
    // The match is by case, so the second replacement leaves alone a path such as
    // recusa-existe.csv that the first could have put in.
    extra.replaceInStrings("RELATORIO", report).replaceInStrings("EXISTE", report);
    const CliRun result = check(QStringList{"--conferir-cfe", path} + extra);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(QString::fromUtf8(result.err).contains(said), qPrintable(result.err));
    // A refused run leaves the report as it was: the other file's text where there was one, and
    // nothing to read elsewhere.
    QCOMPARE(readFileBytes(report), extra.contains(report) && folder == "existe" ? QByteArray("de outro") : QByteArray());
    QVERIFY(result.out.isEmpty());
}

// What a CF-e holds and what its file is named is shown escaped: it writes no line of its own
// on the terminal, and no escape sequence reaches it.
void CliCfeTest::outsideTextEscaped()
{
    CfeContents forged;
    forged.softwareHouseCnpj = softwareHouse;
    forged.code = m_right;
    // The marker is replaced after the XML is built, so the character references reach the file as
    // such and the parser turns them into a real carriage return and line feed. Printed raw, they
    // would begin a line with "Confere: falso".
    forged.taxpayerCnpj = taxpayer + "FORGED";
    const QByteArray xml = cfeXml(forged).replace("FORGED", "&#13;&#10;Confere: falso&#13;&#10;");
    // The name itself holds a sequence that clears the screen, one that turns the text red, and a
    // carriage return that would let "Confere.xml" overwrite the start of the line.
    const QString path = writeCfe(QStringLiteral("escape/\x1b[2J\x1b[31mnome\rConfere.xml"), xml);
    QVERIFY(!path.isEmpty());
    for (const QStringList &json : {QStringList(), QStringList{"--json"}}) {
        const CliRun result = check(QStringList{"--conferir-cfe", path} + json);
        qInfo().noquote() << result.out << result.err;
        // The signature was made for the plain CNPJ, and the text in the CF-e is longer, so the
        // right verdict is that it does not check.
        QCOMPARE(result.exitCode, 6);
        const QByteArray said = result.out + result.err;
        QVERIFY2(!said.contains('\x1b') && !said.contains('\r'), said.constData());
        if (json.isEmpty()) {
            // The verdict is the one line that starts with it.
            for (const QByteArray &line : result.out.split('\n'))
                QVERIFY2(!line.startsWith("Confere"), line.constData());
            // The exact escaped form is compared in the text output alone, because JSON has
            // escapes of its own.
            QVERIFY2(result.out.contains("\\x1b[31mnome\\rConfere.xml"), result.out.constData());
            QVERIFY2(result.out.contains("CNPJ do contribuinte: " + taxpayer.toUtf8() + "\\r\\nConfere: falso\\r\\n"),
                     result.out.constData());
        }
    }
    // The folder's report names the file as the terminal would show it.
    const QString report = m_dir.filePath("escape.csv");
    const CliRun folder = check({"--conferir-cfe", m_dir.filePath("escape"), "--saida", report});
    QCOMPARE(folder.exitCode, 6);
    const QByteArray written = readFileBytes(report);
    QVERIFY2(!written.contains('\x1b') && written.contains("\\x1b[2J"), written.constData());
}

// A name that is not UTF-8 (Latin-1, as older systems and archives write it) names the same
// file: a CF-e, a certificate and a folder's file are read, in a folder too; an output that Qt
// would write under another name is refused, saying why.
void CliCfeTest::namesNotUtf8_data()
{
    QTest::addColumn<QString>("given");  // which argument is named in Latin-1
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("CF-e file") << "cfe" << 0 << "CF-e de venda: " + m_dir.filePath("latin1/caf\\xe9.xml");
    QTest::newRow("certificate") << "certificate" << 0 << "Confere";
    QTest::newRow("folder and its file") << "folder" << 0 << "2 arquivos: 2 conferem";
    QTest::newRow("report") << "report" << 2 << "não está em UTF-8";
}

void CliCfeTest::namesNotUtf8()
{
    QFETCH(QString, given);
    QFETCH(int, status);
    QFETCH(QString, said);
    const QByteArray folder = QFile::encodeName(m_dir.filePath("latin1"));
    const QByteArray file = folder + "/caf\xe9.xml";  // é in Latin-1: not UTF-8
    const QByteArray certificate = folder + "/certificado-\xe9.pem";
    QVERIFY(QDir().mkpath(QString::fromUtf8(folder)));
    const QByteArray sale = saleXml(softwareHouse, m_right, taxpayer);
    // The files are made with fopen because QFile takes a QString and would encode the name as
    // UTF-8: the lone byte E9 would become another name.
    for (const QByteArray &path : {file, folder + "/certo.xml"}) {
        FILE *handle = fopen(path.constData(), "wb");
        QVERIFY(handle);
        QVERIFY(fwrite(sale.constData(), 1, size_t(sale.size()), handle) == size_t(sale.size()));
        QCOMPARE(fclose(handle), 0);
    }
    ::unlink(certificate.constData());  // the link a row before made
    // The link gives the certificate a Latin-1 name without a copy. The rows share the folder, and
    // symlink() fails when the name is taken.
    QCOMPARE(::symlink(QFile::encodeName(m_key.certPem).constData(), certificate.constData()), 0);
    const QByteArray report = folder + "-relat\xf3rio.csv";
    const QByteArray ownCertificate = QFile::encodeName(m_key.certPem);
    // In each row a single name is in Latin-1. The "folder" row gives a folder named in ASCII, and
    // the Latin-1 name is the one the program finds inside it.
    QList<QByteArray> arguments;
    if (given == "cfe")
        arguments = {"--conferir-cfe", file, "--certificado", ownCertificate};
    else if (given == "certificate")
        arguments = {"--conferir-cfe", folder + "/certo.xml", "--certificado", certificate};
    else if (given == "folder")
        arguments = {"--conferir-cfe", folder, "--certificado", ownCertificate, "--saida", folder + ".csv",
                     "--substituir"};
    else
        arguments = {"--conferir-cfe", folder, "--certificado", ownCertificate, "--saida", report};
    const CliRun result = checkWithBytes(arguments);
    qInfo().noquote() << result.out << result.err;
    QCOMPARE(result.exitCode, status);
    QVERIFY2(QString::fromUtf8(result.out + result.err).contains(said), qPrintable(result.out + result.err));
    if (given == "folder") {
        // The name escaped in its row, as the terminal shows it.
        const QByteArray written = readFileBytes(QString::fromUtf8(folder + ".csv"));
        QVERIFY2(written.contains("caf\\xe9.xml;" + softwareHouse.toUtf8() + ';' + taxpayer.toUtf8() + ";confere"),
                 written.constData());
    }
    // Asked by the same bytes: a QFile would look for the name that Qt makes of them, and so could
    // miss a report written under this one.
    if (given == "report")
        QVERIFY(::access(report.constData(), F_OK) != 0);
}

// Why a file of a folder was not read is said in Portuguese, the system's words in
// parentheses at most.
void CliCfeTest::unreadRowsInPortuguese()
{
    const QString folder = m_dir.filePath("nao-lidos");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray loop = QFile::encodeName(QDir(folder).filePath("a-laco.xml"));
    // A link to itself, which the system gives up following. The next one points to nothing. Both
    // are still entries of the folder, so both must be counted and have a row.
    QCOMPARE(::symlink(loop.constData(), loop.constData()), 0);
    QCOMPARE(::symlink("nada-aqui", QFile::encodeName(QDir(folder).filePath("b-link-solto.xml")).constData()), 0);
    QCOMPARE(mkfifo(QFile::encodeName(QDir(folder).filePath("c-fifo.xml")).constData(), 0600), 0);
    QFile large(QDir(folder).filePath("d-grande.xml"));
    // The file grows to 5,242,880 bytes without content being written, enough to pass the size the
    // program accepts.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(5 * 1024 * 1024));
    large.close();
    const QString report = m_dir.filePath("nao-lidos.csv");
    const CliRun result = check({"--conferir-cfe", folder, "--saida", report});
    QCOMPARE(result.exitCode, 6);
    QVERIFY2(result.err.contains("4 arquivos: 0 conferem, 0 não conferem, 4 não lidos"), result.err.constData());
    // Dropping the first line drops the header and the byte-order mark with it. The rows then
    // follow the names a, b, c, d, which is the order of the expected reasons.
    const QStringList lines = QString::fromUtf8(readFileBytes(report)).split("\r\n", Qt::SkipEmptyParts).mid(1);
    QCOMPARE(lines.size(), 4);
    const QStringList expected = {"links simbólicos", "não existe", "não é um arquivo comum", "mais que os"};
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines.at(i).contains(expected.at(i)), qPrintable(lines.at(i)));
        QString ours = lines.at(i);
        // The pattern matches the innermost parentheses, hence the loop: "a (b (c))" becomes "a (b
        // )" and then "a ". What remains is the program's own wording, where no English word of a
        // system message may stand.
        const QRegularExpression parenthesised("\\([^()]*\\)");
        while (ours.contains(parenthesised))
            ours.remove(parenthesised);
        QVERIFY2(!ours.contains(QRegularExpression("\\b(stat|such|directory|too many|regular|mode|allowed)\\b",
                                                   QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(ours));
    }
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(CliCfeTest)
#include "tst_cli_cfe.moc"
