// The CF-e reader and its check: the three elements read from what points of sale and devices
// write (a sale, a cancellation, a namespace or none, ISO-8859-1), what is wrong in the XML
// said first, the code checked as --conferir checks it, and hostile files refused with a
// reason. Every code the checker confirms is verified by the openssl tool too.
#include "cfe/cfe_check.h"
#include "certificate/public_certificate.h"
#include "core/binding_message.h"

#include "certificate_factory.h"
#include "cfe_factory.h"
#include "openssl_verifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Cfe;
using CodeKind = CodeService::CodeFinding::Kind;
using XmlKind = CfeFinding::Kind;

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
const QString otherSoftwareHouse = QStringLiteral("61099008000141");

constexpr int none = -1;

} // namespace

class CfeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checks_data();
    void checks();
    void refusedDocuments_data();
    void refusedDocuments();
    void refusedFiles_data();
    void refusedFiles();
    void charactersXmlRefuses_data();
    void charactersXmlRefuses();

private:
    QString toolCode(const CertificateKey &key, const QByteArray &message) const;

    QTemporaryDir m_dir;
    CertificateKey m_key;
    CertificateKey m_otherKey;
    Certificates::CertificateFacts m_facts;
};

QString CfeTest::toolCode(const CertificateKey &key, const QByteArray &message) const
{
    const std::optional<QByteArray> signature =
        runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), key.keyPem}, message);
    return signature ? QString::fromLatin1(signature->toBase64()) : QString();
}

void CfeTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeCompanyCertificate(m_dir.path(), QStringLiteral("sh"), softwareHouse);
    m_otherKey = makeCompanyCertificate(m_dir.path(), QStringLiteral("outra"), softwareHouse);
    QVERIFY(m_key.isValid() && m_otherKey.isValid());
    const Certificates::PublicCertificate read = Certificates::readPublicCertificateFile(m_key.certPem);
    QVERIFY2(read, qPrintable(read.explanation()));
    m_facts = read.value();
}

void CfeTest::checks_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<int>("xmlFinding");   // the XML's first finding, or none
    QTest::addColumn<int>("codeFinding");  // a finding of the code check, or none; no check when the XML stops it
    QTest::addColumn<bool>("codeChecked");
    QTest::addColumn<QString>("reason");   // in the text

    const QByteArray message = Core::bindingMessage(softwareHouse, taxpayer);
    const QString right = toolCode(m_key, message);
    QVERIFY(!right.isEmpty());
    CfeContents sale;
    sale.softwareHouseCnpj = softwareHouse;
    sale.code = right;
    sale.taxpayerCnpj = taxpayer;

    QTest::newRow("sale") << cfeXml(sale) << true << none << none << true << "Confere";
    CfeContents cancellation = sale;
    cancellation.cancellation = true;
    QTest::newRow("cancellation") << cfeXml(cancellation) << true << none << none << true << "Confere";
    CfeContents noNamespace = sale;
    noNamespace.withNamespace = false;
    QTest::newRow("no namespace") << cfeXml(noNamespace) << true << none << none << true << "Confere";
    CfeContents latin1 = sale;
    latin1.encoding = "ISO-8859-1";
    QTest::newRow("ISO-8859-1") << cfeXml(latin1) << true << none << none << true << "Confere";
    CfeContents prefixed = sale;
    prefixed.withNamespace = false;
    QByteArray prefixedXml = cfeXml(prefixed)
                                 .replace("<CFe>", "<sat:CFe xmlns:sat=\"http://www.fazenda.sp.gov.br/sat\">")
                                 .replace("</CFe>", "</sat:CFe>");
    for (const char *element : {"infCFe", "ide", "CNPJ", "signAC", "emit"})
        prefixedXml.replace(QByteArray("<") + element, QByteArray("<sat:") + element)
            .replace(QByteArray("</") + element, QByteArray("</sat:") + element);
    QTest::newRow("namespace prefix") << prefixedXml << true << none << none << true << "Confere";
    CfeContents wrapped = sale;
    wrapped.code = QStringLiteral("\n  %1\n").arg(right.left(100) + u'\n' + right.mid(100));
    QTest::newRow("code broken over lines")
        << cfeXml(wrapped) << false << none << int(CodeKind::BlanksInside) << true << "quebra";
    // The element holds the code alone, as a CNPJ element holds the CNPJ: what stands around
    // it makes a CF-e the device refuses, whichever of them it is around.
    CfeContents spaced = sale;
    spaced.code = QStringLiteral("  %1 ").arg(right);
    QTest::newRow("spaces around the code")
        << cfeXml(spaced) << false << int(XmlKind::BlanksAroundCode) << none << true << "3 espaços em volta";
    CfeContents brokenAround = sale;
    brokenAround.code = QStringLiteral("CRLF%1\n").arg(right);  // a reader makes a CR LF written as it is one LF
    QTest::newRow("line breaks around the code") << cfeXml(brokenAround).replace("CRLF", "&#13;&#10;") << false
                                                 << int(XmlKind::BlanksAroundCode) << none << true
                                                 << "3 caracteres de quebra de linha em volta";
    // A CNPJ whose element ends in a line break and a sentence of the file's: said, escaped, in
    // the one line of the verdict.
    CfeContents crlfCnpj = sale;
    crlfCnpj.taxpayerCnpj = QStringLiteral("11.222.333/0001-81CRLF");
    QTest::newRow("line break in a CNPJ") << cfeXml(crlfCnpj).replace("CRLF", "&#13;&#10;") << false << int(XmlKind::PunctuatedCnpj) << none << true
                                          << "0001-81\\r\\n";

    const auto withCode = [&sale](const QString &code) {
        CfeContents contents = sale;
        contents.code = code;
        return cfeXml(contents);
    };
    QTest::newRow("swapped") << withCode(toolCode(m_key, taxpayer.toLatin1() + softwareHouse.toLatin1())) << false
                             << none << int(CodeKind::SwappedOrder) << true << "ordem trocada";
    QTest::newRow("punctuated code")
        << withCode(toolCode(m_key, "12.345.678/0001-95 11.222.333/0001-81")) << false << none
        << int(CodeKind::Punctuated) << true << "pontuação";
    QTest::newRow("line end") << withCode(toolCode(m_key, message + '\n')) << false << none << int(CodeKind::LineEnd)
                              << true << "echo";
    QTest::newRow("another certificate") << withCode(toolCode(m_otherKey, message)) << false << none
                                         << int(CodeKind::OtherCertificate) << true << "6004";
    QTest::newRow("placeholder") << withCode(developmentPlaceholder()) << false << int(XmlKind::Placeholder) << none
                                 << false << "kits de desenvolvimento";
    QTest::newRow("missing signAC") << withCode(QString()).replace("<signAC></signAC>", "") << false
                                    << int(XmlKind::Missing) << none << false << "Falta o Código de Vinculação";
    QTest::newRow("empty signAC") << withCode(QString()) << false << int(XmlKind::Empty) << none << false << "vazio";

    // The XML's CNPJs: the code checked for their digits all the same, to say all that is wrong.
    CfeContents otherHouse = sale;
    otherHouse.softwareHouseCnpj = otherSoftwareHouse;
    otherHouse.code = toolCode(m_key, Core::bindingMessage(otherSoftwareHouse, taxpayer));
    QTest::newRow("software house not the certificate's")
        << cfeXml(otherHouse) << false << int(XmlKind::OtherSoftwareHouse) << none << true << "não é o do certificado";
    CfeContents punctuated = sale;
    punctuated.taxpayerCnpj = QStringLiteral("11.222.333/0001-81");
    QTest::newRow("punctuated CNPJ") << cfeXml(punctuated) << false << int(XmlKind::PunctuatedCnpj) << none << true
                                     << "só os 14 caracteres do CNPJ";
    // A CNPJ with letters is read, and its code checked over the 28 characters as written, but
    // the layout the device validates carries digits there.
    CfeContents alphanumeric = sale;
    alphanumeric.taxpayerCnpj = QStringLiteral("12ABC34501DE35");
    alphanumeric.code = toolCode(m_key, Core::bindingMessage(softwareHouse, QStringLiteral("12ABC34501DE35")));
    QTest::newRow("alphanumeric taxpayer CNPJ")
        << cfeXml(alphanumeric) << false << int(XmlKind::AlphanumericCnpj) << none << true << "leva só CNPJs numéricos";
    CfeContents notCnpj = sale;
    notCnpj.taxpayerCnpj = QStringLiteral("CONSUMIDOR");
    QTest::newRow("not a CNPJ") << cfeXml(notCnpj) << false << int(XmlKind::NotCnpj) << none << false
                                << "não é um CNPJ";
    CfeContents missingTaxpayer = sale;
    missingTaxpayer.taxpayerCnpj.reset();
    QTest::newRow("missing emit CNPJ") << cfeXml(missingTaxpayer) << false << int(XmlKind::Missing) << none << false
                                       << "infCFe/emit/CNPJ";
}

void CfeTest::checks()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, matches);
    QFETCH(int, xmlFinding);
    QFETCH(int, codeFinding);
    QFETCH(bool, codeChecked);
    QFETCH(QString, reason);

    const CfeReading read = readCfe(xml, m_facts.cnpj);
    QVERIFY2(read, qPrintable(read.explanation() + u' ' + read.details()));
    CodeService::CodeChecker checker(m_facts);
    const CfeCheckResult checked = checkCfe(read.value(), checker);
    QVERIFY(checked);
    const QString text = checked->text();
    qInfo().noquote() << text;
    QCOMPARE(checked->matches(), matches);
    QCOMPARE(text.startsWith(QLatin1String("Confere")), matches);
    // One line: nothing the file held starts a line of its own.
    QVERIFY2(!text.contains(u'\n') && !text.contains(u'\r'), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    const QList<CfeFinding> &findings = checked->fields.findings;
    if (xmlFinding == none) {
        QVERIFY(findings.isEmpty());
    } else {
        QVERIFY(!findings.isEmpty());
        QCOMPARE(int(findings.first().kind), xmlFinding);
        QVERIFY(text.indexOf(findings.first().text) < text.indexOf(QLatin1String("confere:"), 0, Qt::CaseInsensitive)
                || !checked->code);  // said before what the checker says
    }
    QCOMPARE(checked->code.has_value(), codeChecked);
    if (codeFinding != none)
        QVERIFY2(checked->code->has(CodeKind(codeFinding)), qPrintable(text));
    // What the checker says of the code agrees with the openssl tool, for the CF-e's own two CNPJs.
    if (checked->code) {
        const QByteArray signedMessage =
            Core::bindingMessage(checked->fields.softwareHouseDigits, checked->fields.taxpayerDigits);
        const VerificationOutcome tool =
            verifyBindingCode(checked->fields.code.trimmed(), signedMessage, m_key.certPem);
        QCOMPARE(checked->code->matches(), tool.verified);
    }
}

void CfeTest::refusedDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");

    const QByteArray sale = saleXml(softwareHouse, QStringLiteral("AAAA"), taxpayer);
    // Nine levels of ten: a billion "lol" were it expanded.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE CFe [\n<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level < 10; ++level) {
        bomb += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            bomb += "&lol" + QByteArray::number(level - 1) + ';';
        bomb += "\">\n";
    }
    bomb += "]>\n<CFe><infCFe><ide><CNPJ>12345678000195</CNPJ><signAC>&lol9;</signAC></ide></infCFe></CFe>\n";
    QTest::newRow("entity bomb") << bomb << int(ReadFailure::Doctype) << "DOCTYPE";
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE CFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<CFe><infCFe><ide><signAC>&x;</signAC></ide></infCFe></CFe>")
        << int(ReadFailure::Doctype) << "DOCTYPE";
    QTest::newRow("undeclared entity") << QByteArray(sale).replace("AAAA", "&x;") << int(ReadFailure::NotXml)
                                       << "bem formado";
    QTest::newRow("cut short") << sale.left(sale.size() / 2) << int(ReadFailure::NotXml) << "bem formado";
    QTest::newRow("empty") << QByteArray() << int(ReadFailure::NotXml) << "XML";
    QTest::newRow("not a CF-e") << QByteArray("<?xml version=\"1.0\"?><NFe><infNFe/></NFe>") << int(ReadFailure::NotCfe)
                                << "<NFe>";
    QTest::newRow("two codes") << QByteArray(sale).replace("</ide>", "<signAC>BBBB</signAC></ide>")
                               << int(ReadFailure::Repeated) << "mais de um infCFe/ide/signAC";
    // The CF-e's namespace, or none; a document of another vocabulary, or an element from one,
    // is not the CF-e the device validates.
    const QByteArray cfeNs = "xmlns=\"http://www.fazenda.sp.gov.br/sat\"";
    QTest::newRow("root in another namespace") << QByteArray(sale).replace(cfeNs, "xmlns=\"urn:outro\"")
                                               << int(ReadFailure::NotCfe) << "namespace \"urn:outro\"";
    QTest::newRow("signAC in another namespace")
        << QByteArray(sale).replace("<signAC>", "<signAC xmlns=\"urn:outro\">") << int(ReadFailure::NotCfe)
        << "infCFe/ide/signAC está no namespace \"urn:outro\"";
    QTest::newRow("prefixed signAC in another namespace")
        << QByteArray(sale).replace("<signAC>AAAA</signAC>", "<o:signAC xmlns:o=\"urn:outro\">AAAA</o:signAC>")
        << int(ReadFailure::NotCfe) << "urn:outro";
    QTest::newRow("ide in another namespace") << QByteArray(sale).replace("<ide>", "<ide xmlns=\"urn:outro\">")
                                              << int(ReadFailure::NotCfe) << "infCFe/ide";
    QTest::newRow("CF-e's namespace, signAC in none")
        << QByteArray(sale).replace("<signAC>", "<signAC xmlns=\"\">") << int(ReadFailure::NotCfe) << "nenhum namespace";
    QTest::newRow("no namespace, signAC in the CF-e's")
        << QByteArray(sale).replace(" " + cfeNs, "").replace("<signAC>", "<signAC " + cfeNs + ">")
        << int(ReadFailure::NotCfe) << "infCFe/ide/signAC";
    QTest::newRow("unknown encoding") << QByteArray(sale).replace("UTF-8", "X-NINGUEM") << int(ReadFailure::NotXml)
                                      << "bem formado";
}

void CfeTest::refusedDocuments()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    const CfeReading read = readCfe(xml, softwareHouse);
    QVERIFY(!read);
    qInfo().noquote() << read.explanation() << '|' << read.details();
    QCOMPARE(int(read.cause()), failure);
    QVERIFY2(read.explanation().contains(reason), qPrintable(read.explanation()));
}

void CfeTest::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("failure");
    QTest::newRow("50 MB") << QStringLiteral("large") << int(ReadFailure::TooLarge);
    QTest::newRow("FIFO") << QStringLiteral("fifo") << int(ReadFailure::NotOpened);
    QTest::newRow("folder") << QStringLiteral("folder") << int(ReadFailure::NotOpened);
    QTest::newRow("missing") << QStringLiteral("missing") << int(ReadFailure::NotOpened);
}

void CfeTest::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, failure);
    const QString path = m_dir.filePath(kind + QStringLiteral(".xml"));
    if (kind == QLatin1String("large")) {
        // A sale whose last element is padded out to 50 MB: well formed, and never read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray start = saleXml(softwareHouse, QStringLiteral("AAAA"), taxpayer).replace("</CFe>\n", "");
        QCOMPARE(file.write(start), start.size());
        QVERIFY(file.resize(50 * 1024 * 1024));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);  // no writer ever comes
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir.path()).mkdir(kind + QStringLiteral(".xml")));
    }
    const CfeReading read = readCfeFile(path, softwareHouse);
    QVERIFY(!read);
    qInfo().noquote() << read.explanation() << '|' << read.details();
    QCOMPARE(int(read.cause()), failure);
    QVERIFY(!read.explanation().isEmpty());
}

// The characters XML 1.0 leaves out of its documents (the C0 controls but tab, line feed and
// carriage return; U+FFFE and U+FFFF) and of its names (those and every other character a name
// cannot hold), in each place of a CF-e's XML: a file holding one is refused as not XML, as
// other readers refuse it. DEL (0x7F) and NEL (0x85) are characters of an XML document, and are
// refused only in a name.
void CfeTest::charactersXmlRefuses_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("refused");

    QList<char32_t> characters;
    for (char32_t c = 0x01; c < 0x20; ++c) {
        if (c != U'\t' && c != U'\n' && c != U'\r')
            characters << c;
    }
    characters << 0x7f << 0x85 << 0xfffe << 0xffff;
    const QByteArray sale = saleXml(softwareHouse, QStringLiteral("AAAA"), taxpayer);
    struct Place
    {
        const char *name;
        QByteArray from;
        QByteArray to;  // @ stands for the character
        bool inName;
    };
    const Place places[] = {
        {"element name", "<numeroCaixa>001</numeroCaixa>", "<numero@Caixa>001</numero@Caixa>", true},
        {"attribute name", "<infCFe versaoDadosEnt=", "<infCFe versao@DadosEnt=", true},
        {"prefix declared", "<ide>", "<ide xmlns:p@q=\"urn:p\">", true},
        {"attribute value", "versaoDadosEnt=\"0.08\"", "versaoDadosEnt=\"0.@08\"", false},
        {"text", "<numeroCaixa>001</numeroCaixa>", "<numeroCaixa>0@01</numeroCaixa>", false},
    };
    for (const Place &place : places) {
        for (const char32_t c : characters) {
            const bool legalInDocument = c == 0x7f || c == 0x85;
            QByteArray to = place.to;
            to.replace("@", QString::fromUcs4(&c, 1).toUtf8());
            QVERIFY(sale.contains(place.from));
            QTest::addRow("%s U+%04X", place.name, uint(c))
                << QByteArray(sale).replace(place.from, to) << (place.inName || !legalInDocument);
        }
    }
}

void CfeTest::charactersXmlRefuses()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, refused);
    const CfeReading read = readCfe(xml, softwareHouse);
    QCOMPARE(!read, refused);
    if (refused) {
        QCOMPARE(int(read.cause()), int(ReadFailure::NotXml));
        QVERIFY2(read.explanation().contains(QStringLiteral("não é um XML bem formado")), qPrintable(read.explanation()));
        // The reader's words quote the name: escaped, on one line.
        QVERIFY2(!read.details().contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f-\\x9f]"))),
                 qPrintable(read.details()));
    }
}

QTEST_GUILESS_MAIN(CfeTest)
#include "tst_cfe.moc"
