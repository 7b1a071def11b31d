#include "cfe/cfe_reader.h"

#include "core/cnpj.h"
#include "core/code_form.h"
#include "core/guarded_open.h"
#include "core/shown_text.h"

#include <QIODevice>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace Cfe {

namespace {

// The elements read, by their path under the root.
struct Wanted
{
    QStringList path;
    QString CfeFields::*field;
};

// The namespace a CF-e's elements are in, when they are in one.
const QString cfeNamespace = QStringLiteral("http://www.fazenda.sp.gov.br/sat");

const QString softwareHouseElement = QStringLiteral("infCFe/ide/CNPJ");
const QString codeElement = QStringLiteral("infCFe/ide/signAC");
const QString taxpayerElement = QStringLiteral("infCFe/emit/CNPJ");

CfeReading failure(ReadFailure cause, const QString &explanation, const QString &details = {})
{
    return CfeReading::failure(cause, explanation, details);
}

// The XML reader's own words, with where it stopped; they may quote the file.
QString readerWords(const QXmlStreamReader &xml)
{
    return QStringLiteral("%1 (linha %2, coluna %3)")
        .arg(Core::shownText(xml.errorString()))
        .arg(xml.lineNumber())
        .arg(xml.columnNumber());
}

// XML 1.0's NameStartChar and NameChar, without the colon (namespaces use it between prefix
// and local name).
bool isNameStartCharacter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || (c >= 0xc0 && c <= 0xd6)
           || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff) || (c >= 0x370 && c <= 0x37d)
           || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d) || (c >= 0x2070 && c <= 0x218f)
           || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff) || (c >= 0xf900 && c <= 0xfdcf)
           || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool isNameCharacter(char32_t c)
{
    return isNameStartCharacter(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xb7
           || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

bool isNcName(QStringView name)
{
    const QList<uint> characters = name.toUcs4();
    if (characters.isEmpty() || !isNameStartCharacter(characters.first()))
        return false;
    for (const uint c : characters) {
        if (!isNameCharacter(c))
            return false;
    }
    return true;
}

// A name as XML allows it: an NCName, or two joined by one colon. Qt checks an element's name
// so, but takes into an attribute's name, or a prefix an xmlns: declares, any character up to
// the next delimiter of its own (a blank, '=', '>', '/', a quote): a control character among
// them makes a file that is not XML, and that other readers refuse.
bool isXmlName(QStringView name)
{
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0)
        return isNcName(name);
    return isNcName(name.left(colon)) && isNcName(name.mid(colon + 1));
}

// The first name of the element just started (its own, its attributes', the prefixes it
// declares) that is not an XML name; empty when there is none.
QString nameNotXml(const QXmlStreamReader &xml)
{
    if (!isXmlName(xml.qualifiedName()))
        return xml.qualifiedName().toString();
    for (const QXmlStreamAttribute &attribute : xml.attributes()) {
        if (!isXmlName(attribute.qualifiedName()))
            return attribute.qualifiedName().toString();
    }
    for (const QXmlStreamNamespaceDeclaration &declaration : xml.namespaceDeclarations()) {
        if (!declaration.prefix().isEmpty() && !isNcName(declaration.prefix()))
            return declaration.prefix().toString();
    }
    return {};
}

// True when path leads to one of the elements read, or is one of them.
bool onWantedPath(const QStringList &path, const QStringList &wantedPath)
{
    return path.size() <= wantedPath.size() && std::equal(path.cbegin(), path.cend(), wantedPath.cbegin());
}

// Where an element is, as "está ..." goes on.
QString inNamespace(const QString &uri)
{
    return uri.isEmpty() ? QStringLiteral("em nenhum namespace")
                         : QStringLiteral("no namespace \"%1\"").arg(Core::shownText(uri));
}

// A CNPJ element's findings; its 14 characters in digits when it holds a CNPJ.
void lookAtCnpj(const QString &element, const QString &written, const QString &whose, QString &digits,
                QList<CfeFinding> &findings)
{
    if (written.isNull()) {
        findings.append({CfeFinding::Kind::Missing, element,
                         QStringLiteral("Falta o CNPJ %1 (%2).").arg(whose, element)});
        return;
    }
    if (written.trimmed().isEmpty()) {
        findings.append({CfeFinding::Kind::Empty, element,
                         QStringLiteral("O CNPJ %1 (%2) está vazio.").arg(whose, element)});
        return;
    }
    QString read = written;
    if (!Core::isCnpjText(written)) {
        const Core::Result<QString> cleaned = Core::cnpjDigitsFromText(written);
        if (!cleaned) {
            findings.append({CfeFinding::Kind::NotCnpj, element,
                             QStringLiteral("O CNPJ %1 (%2) não é um CNPJ: %3").arg(whose, element, cleaned.explanation())});
            return;
        }
        read = cleaned.value();
        findings.append({CfeFinding::Kind::PunctuatedCnpj, element,
                         QStringLiteral("O CNPJ %1 (%2) está escrito \"%3\": o equipamento aceita só os 14 caracteres do CNPJ, "
                                        "em maiúsculas, sem pontuação nem espaços.")
                             .arg(whose, element, Core::shownText(written))});
    }
    digits = read;
    // The code is still checked over the characters as written, but the device's schema
    // takes 14 digits in these elements: such a CF-e is not one it accepts.
    if (Core::isAlphanumericCnpj(read))
        findings.append({CfeFinding::Kind::AlphanumericCnpj, element,
                         QStringLiteral("O CNPJ %1 (%2) é alfanumérico: o leiaute do CF-e do S@T e do MF-e leva só CNPJs "
                                        "numéricos, e nenhuma regra foi publicada para os alfanuméricos.")
                             .arg(whose, element)});
}

bool hasBlanks(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// The blanks and line breaks before and after text, counted as the code check counts those
// inside a code.
QString blanksAround(const QString &text)
{
    int blanks = 0;
    int lineBreaks = 0;
    const auto count = [&](QChar c) { ++(c == u'\n' || c == u'\r' ? lineBreaks : blanks); };
    qsizetype first = 0;
    while (first < text.size() && text.at(first).isSpace())
        count(text.at(first++));
    for (qsizetype last = text.size() - 1; last >= first && text.at(last).isSpace(); --last)
        count(text.at(last));
    return Core::blanksAndLineBreaks(blanks, lineBreaks);
}

void lookAtCode(const QString &written, QList<CfeFinding> &findings)
{
    if (written.isNull()) {
        findings.append({CfeFinding::Kind::Missing, codeElement,
                         QStringLiteral("Falta o Código de Vinculação (%1).").arg(codeElement)});
    } else if (written.trimmed().isEmpty()) {
        findings.append({CfeFinding::Kind::Empty, codeElement,
                         QStringLiteral("O Código de Vinculação (%1) está vazio.").arg(codeElement)});
    } else if (written != written.trimmed() && !hasBlanks(written.trimmed())) {
        // The device validates the CF-e by its schema, where signAC is a string whose blanks
        // are kept: blanks around the code make another text, outside the code's pattern, as
        // blanks around a CNPJ do. Blanks inside as well are the code check's to say.
        findings.append({CfeFinding::Kind::BlanksAroundCode, codeElement,
                         QStringLiteral("O %1 tem %2 em volta do código: o equipamento valida o CF-e pelo leiaute, "
                                        "em que o elemento leva só o código, e recusa a venda.")
                             .arg(codeElement, blanksAround(written))});
    } else if (written.simplified().compare(developmentPlaceholder(), Qt::CaseInsensitive) == 0) {
        findings.append({CfeFinding::Kind::Placeholder, codeElement,
                         QStringLiteral("O %1 tem o texto de teste dos kits de desenvolvimento (\"%2\"), não um "
                                        "Código de Vinculação: um equipamento em produção confere a assinatura e "
                                        "recusa a venda.")
                             .arg(codeElement, developmentPlaceholder())});
    }
}

} // namespace

bool CfeFields::has(CfeFinding::Kind kind) const
{
    for (const CfeFinding &finding : findings) {
        if (finding.kind == kind)
            return true;
    }
    return false;
}

bool CfeFields::codeCheckable() const
{
    return !softwareHouseDigits.isEmpty() && !taxpayerDigits.isEmpty() && !code.trimmed().isEmpty()
           && !has(CfeFinding::Kind::Placeholder);
}

CfeReading readCfe(const QByteArray &bytes, const QString &certificateCnpj)
{
    static const Wanted wanted[] = {
        {{QStringLiteral("infCFe"), QStringLiteral("ide"), QStringLiteral("CNPJ")}, &CfeFields::softwareHouseCnpj},
        {{QStringLiteral("infCFe"), QStringLiteral("ide"), QStringLiteral("signAC")}, &CfeFields::code},
        {{QStringLiteral("infCFe"), QStringLiteral("emit"), QStringLiteral("CNPJ")}, &CfeFields::taxpayerCnpj},
    };
    QXmlStreamReader xml(bytes);
    // No DTD is ever read on (see below); the limit guards what Qt might expand all the same.
    xml.setEntityExpansionLimit(1024);
    CfeFields fields;
    QStringList path;  // under the root
    bool rootSeen = false;
    QString rootNamespace;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A CF-e has no DTD; one that declares entities is how an expansion bomb is built.
            return failure(ReadFailure::Doctype,
                           QStringLiteral("o XML tem uma declaração <!DOCTYPE>, que um CF-e não tem: ele não foi lido "
                                          "(as entidades declaradas nela não são expandidas)"));
        case QXmlStreamReader::StartElement: {
            if (const QString notName = nameNotXml(xml); !notName.isNull())
                return failure(ReadFailure::NotXml, QStringLiteral("o arquivo não é um XML bem formado"),
                               QStringLiteral("\"%1\" não é um nome de XML válido (linha %2, coluna %3)")
                                   .arg(Core::shownText(notName))
                                   .arg(xml.lineNumber())
                                   .arg(xml.columnNumber()));
            if (!rootSeen) {
                rootSeen = true;
                const QString root = xml.name().toString();
                if (root == QLatin1String("CFeCanc"))
                    fields.document = CfeFields::Document::Cancellation;
                else if (root != QLatin1String("CFe"))
                    return failure(ReadFailure::NotCfe,
                                   QStringLiteral("o elemento principal do XML é <%1>: não é um CF-e (<CFe>) nem o "
                                                  "seu cancelamento (<CFeCanc>)")
                                       .arg(root));
                rootNamespace = xml.namespaceUri().toString();
                // A <CFe> of another vocabulary is another document that happens to share the name.
                if (!rootNamespace.isEmpty() && rootNamespace != cfeNamespace)
                    return failure(ReadFailure::NotCfe,
                                   QStringLiteral("o elemento <%1> está %2: um CF-e tem os seus elementos no "
                                                  "namespace do CF-e (\"%3\") ou em nenhum, e este XML é outro "
                                                  "documento de mesmo nome")
                                       .arg(root, inNamespace(rootNamespace), cfeNamespace));
                break;
            }
            path.append(xml.name().toString());
            for (const Wanted &element : wanted) {
                if (!onWantedPath(path, element.path))
                    continue;
                // The device validates the CF-e by its schema, where each of these elements is
                // in the document's namespace: one from another namespace is not the CF-e's,
                // whatever its local name.
                if (xml.namespaceUri() != rootNamespace)
                    return failure(ReadFailure::NotCfe,
                                   QStringLiteral("o elemento %1 está %2, e o <%3> %4: os elementos de um CF-e "
                                                  "ficam todos no namespace do documento, e este XML não é um CF-e")
                                       .arg(path.join(u'/'), inNamespace(xml.namespaceUri().toString()),
                                            fields.document == CfeFields::Document::Sale ? QStringLiteral("CFe")
                                                                                          : QStringLiteral("CFeCanc"),
                                            inNamespace(rootNamespace)));
                if (path != element.path)
                    continue;
                QString &field = fields.*element.field;
                if (!field.isNull())
                    return failure(ReadFailure::Repeated,
                                   QStringLiteral("o XML tem mais de um %1: não dá para saber qual vale")
                                       .arg(element.path.join(u'/')));
                const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                field = text.isNull() ? QStringLiteral("") : text;
                path.removeLast();  // readElementText() read up to the element's end
                break;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!path.isEmpty())
                path.removeLast();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return failure(ReadFailure::NotXml, QStringLiteral("o arquivo não é um XML bem formado"), readerWords(xml));
    if (!rootSeen)
        return failure(ReadFailure::NotXml, QStringLiteral("o arquivo não tem nenhum elemento XML"));

    lookAtCnpj(softwareHouseElement, fields.softwareHouseCnpj, QStringLiteral("da software house"),
               fields.softwareHouseDigits, fields.findings);
    lookAtCode(fields.code, fields.findings);
    lookAtCnpj(taxpayerElement, fields.taxpayerCnpj, QStringLiteral("do contribuinte"), fields.taxpayerDigits,
               fields.findings);
    if (!certificateCnpj.isEmpty() && !fields.softwareHouseDigits.isEmpty()
        && fields.softwareHouseDigits != certificateCnpj)
        fields.findings.append({CfeFinding::Kind::OtherSoftwareHouse, softwareHouseElement,
                                QStringLiteral("O CNPJ da software house no CF-e (%1) não é o do certificado (%2).")
                                    .arg(Core::formatCnpj(fields.softwareHouseDigits), Core::formatCnpj(certificateCnpj))});
    return CfeReading::success(std::move(fields));
}

CfeReading readCfeFile(const QString &path, const QString &certificateCnpj)
{
    Core::GuardedOpenRules rules;
    rules.sizeLimit = largestCfeBytes;
    const Core::GuardedFile file = Core::openGuarded(path, rules);
    if (!file)
        return failure(file.cause() == Core::OpenRefusal::TooLarge ? ReadFailure::TooLarge : ReadFailure::NotOpened,
                       file.explanation(), file.details());
    // Read to the end, one byte past the limit at most: a file that grew since it was looked at
    // is refused all the same.
    QIODevice &device = *file.value();
    QByteArray bytes;
    char piece[64 * 1024];
    for (;;) {
        const qint64 got = device.read(piece, sizeof piece);
        if (got < 0)
            return failure(ReadFailure::NotOpened, QStringLiteral("o arquivo não pôde ser lido"), device.errorString());
        if (got == 0)
            break;
        bytes.append(piece, qsizetype(got));
        if (bytes.size() > largestCfeBytes)
            return failure(ReadFailure::TooLarge,
                           QStringLiteral("o arquivo tem mais de %1 bytes: não é um CF-e").arg(largestCfeBytes));
    }
    return readCfe(bytes, certificateCnpj);
}

} // namespace Cfe
