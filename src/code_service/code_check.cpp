#include "code_service/code_check.h"

#include "certificate/signature_opening.h"
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "core/code_form.h"

#include <cstring>
#include <iterator>
#include <optional>

namespace CodeService {

using Kind = CodeFinding::Kind;

namespace {

const char sha256Name[] = "SHA256";

QString formRejection()
{
    return QStringLiteral("13003 (fora do padrão)");
}

QString keyRejection()
{
    return QStringLiteral("6004 (vinculação do AC não confere)");
}

QString messageRejection()
{
    return QStringLiteral("13004 (CNPJs assinados diferentes do CNPJvalue)");
}

// The bytes signed, shown so that line ends and blanks can be seen.
QString shownMessage(const QByteArray &message)
{
    QString shown;
    for (const char c : message) {
        if (c == '\n')
            shown += QLatin1String("\\n");
        else if (c == '\r')
            shown += QLatin1String("\\r");
        else if (c == '\t')
            shown += QLatin1String("\\t");
        else if (quint8(c) < 0x20 || quint8(c) > 0x7e)
            shown += QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
        else
            shown += QLatin1Char(c);
    }
    return QStringLiteral("\"%1\"").arg(shown);
}

// A message people sign by mistake, and what is wrong with it, mistake by mistake.
struct Candidate
{
    QByteArray message;
    QList<QPair<Kind, QString>> mistakes;
};

struct Separator
{
    const char *bytes;
    Kind kind;
    const char *text;
};

// Between the two CNPJs.
const Separator separators[] = {
    {"", Kind::Blanks, nullptr},
    {" ", Kind::Blanks, "Há um espaço entre os dois CNPJs."},
    {";", Kind::Blanks, "Há um ';' entre os dois CNPJs."},
    {"\n", Kind::LineEnd, "Há uma quebra de linha entre os dois CNPJs."},
    {"\r\n", Kind::LineEnd, "Há uma quebra de linha do Windows (CRLF) entre os dois CNPJs."},
};

// After the CNPJs.
struct Ending
{
    const char *bytes;
    bool lineEnd;
    bool blank;
    const char *text;
};

const Ending endings[] = {
    {"", false, false, nullptr},
    {"\n", true, false, "Há uma quebra de linha (LF) depois dos dígitos: é o que o echo acrescenta "
                        "(use printf '%s', ou echo -n)."},
    {"\r\n", true, false, "Há uma quebra de linha do Windows (CRLF) depois dos dígitos: é o que um "
                          "arquivo salvo no Bloco de Notas ou o echo do Windows deixa."},
    {" ", false, true, "Há um espaço depois dos dígitos."},
    {" \n", true, true, "Há um espaço e uma quebra de linha (LF) depois dos dígitos."},
    {" \r\n", true, true, "Há um espaço e uma quebra de linha do Windows (CRLF) depois dos "
                          "dígitos: é o que \"echo ... | openssl\" deixa no Windows."},
};

// Which mistakes make a message: compact, so that hundreds are tried for one code without
// a text being made until one of them is what was signed.
struct Mistakes
{
    int only = -1;          // 0: the software house's CNPJ alone; 1: the taxpayer's; -1: both
    bool swapped = false;
    bool shPunctuated = false;
    bool tpPunctuated = false;
    int separator = 0;      // in separators
    bool leadingBlank = false;
    int ending = 0;         // in endings

    bool any() const
    {
        return only >= 0 || swapped || shPunctuated || tpPunctuated || separator != 0 || leadingBlank || ending != 0;
    }
};

void addEnding(QList<QPair<Kind, QString>> &mistakes, const Ending &ending)
{
    if (!ending.text)
        return;
    mistakes.append({ending.lineEnd ? Kind::LineEnd : Kind::Blanks, QString::fromUtf8(ending.text)});
    if (ending.lineEnd && ending.blank)
        mistakes.append({Kind::Blanks, QString()});
}

QString punctuationText(bool softwareHouse, bool taxpayer, const QString &sh, const QString &tp)
{
    if (softwareHouse && taxpayer)
        return QStringLiteral("Os dois CNPJs estão com pontuação (%1 e %2): só os dígitos contam.")
            .arg(Core::formatCnpj(sh), Core::formatCnpj(tp));
    if (softwareHouse)
        return QStringLiteral("O CNPJ da software house está com pontuação (%1): só os dígitos contam.")
            .arg(Core::formatCnpj(sh));
    return QStringLiteral("O CNPJ do contribuinte está com pontuação (%1): só os dígitos contam.")
        .arg(Core::formatCnpj(tp));
}

// The message and the words for each of its mistakes.
Candidate describe(const Mistakes &m, const QByteArray &message, const QString &sh, const QString &tp)
{
    Candidate candidate;
    candidate.message = message;
    auto &said = candidate.mistakes;
    if (m.only >= 0)
        said.append({Kind::OneCnpjOnly,
                     m.only == 0 ? QStringLiteral("Só o CNPJ da software house foi assinado, sem o do contribuinte.")
                                 : QStringLiteral("Só o CNPJ do contribuinte foi assinado, sem o da software house.")});
    if (m.swapped)
        said.append({Kind::SwappedOrder, QStringLiteral("Os CNPJs estão na ordem trocada: o do contribuinte veio "
                                                        "antes do da software house.")});
    if (m.shPunctuated || m.tpPunctuated)
        said.append({Kind::Punctuated, punctuationText(m.shPunctuated, m.tpPunctuated, sh, tp)});
    if (separators[m.separator].text)
        said.append({separators[m.separator].kind, QString::fromUtf8(separators[m.separator].text)});
    if (m.leadingBlank)
        said.append({Kind::Blanks, QStringLiteral("Há um espaço antes dos dígitos.")});
    addEnding(said, endings[m.ending]);
    return candidate;
}

// The message people are known to sign in place of the 28 digits whose digest (or, without
// a digest, whose bytes) is what was signed; nothing when none is.
std::optional<Candidate> findLikelyMistake(const QString &sh, const QString &tp, const QByteArray &signedForm,
                                           const Certificates::MessageDigester *digester)
{
    const QByteArray plain[2] = {sh.toLatin1(), tp.toLatin1()};
    const QByteArray punctuated[2] = {Core::formatCnpj(sh).toLatin1(), Core::formatCnpj(tp).toLatin1()};
    // Each message is put together in place, with no allocation: hundreds are tried for a code.
    char buffer[128];
    qsizetype length = 0;
    const auto add = [&](const char *bytes, qsizetype size) {
        std::memcpy(buffer + length, bytes, size_t(size));
        length += size;
    };
    const auto matches = [&](const QByteArray &candidate) {
        return digester ? digester->digestIs(candidate, signedForm) : candidate == signedForm;
    };
    Mistakes m;
    for (m.only = -1; m.only <= 1; ++m.only) {
        for (int order = 0; order < (m.only < 0 ? 2 : 1); ++order) {
            m.swapped = order == 1;
            for (int punctuation = 0; punctuation < 4; ++punctuation) {
                m.shPunctuated = punctuation & 1;
                m.tpPunctuated = punctuation & 2;
                if ((m.only == 0 && m.tpPunctuated) || (m.only == 1 && m.shPunctuated))
                    continue;
                const QByteArray &shText = m.shPunctuated ? punctuated[0] : plain[0];
                const QByteArray &tpText = m.tpPunctuated ? punctuated[1] : plain[1];
                const int separatorCount = m.only < 0 ? int(std::size(separators)) : 1;
                for (m.separator = 0; m.separator < separatorCount; ++m.separator) {
                    for (const bool leading : {false, true}) {
                        // A blank before the digits, with nothing else between them.
                        if (leading && m.separator != 0)
                            continue;
                        m.leadingBlank = leading;
                        for (m.ending = 0; m.ending < int(std::size(endings)); ++m.ending) {
                            if (!m.any())
                                continue;
                            length = 0;
                            if (leading)
                                add(" ", 1);
                            const QByteArray &first = m.only == 1 ? tpText : (m.swapped ? tpText : shText);
                            add(first.constData(), first.size());
                            if (m.only < 0) {
                                const QByteArray &second = m.swapped ? shText : tpText;
                                add(separators[m.separator].bytes, qsizetype(std::strlen(separators[m.separator].bytes)));
                                add(second.constData(), second.size());
                            }
                            add(endings[m.ending].bytes, qsizetype(std::strlen(endings[m.ending].bytes)));
                            const QByteArray message = QByteArray::fromRawData(buffer, length);
                            if (matches(message))
                                return describe(m, QByteArray(buffer, length), sh, tp);
                        }
                    }
                }
            }
        }
    }
    return std::nullopt;
}

QString digestDisplayName(const QString &name)
{
    if (name == QLatin1String("SHA1"))
        return QStringLiteral("SHA-1");
    if (name.startsWith(QLatin1String("SHA")) && !name.contains(u'-'))
        return QStringLiteral("SHA-") + name.mid(3);
    return name;
}

// What the code is, once the form has been looked at: the standard Base64 text, or the
// findings that stop the check.
struct CodeForm
{
    QString text;
    bool stops = false;
};

CodeForm lookAtForm(const QString &code, int keyBits, QList<CodeFinding> &findings)
{
    CodeForm form;
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        findings.append({Kind::Empty, QStringLiteral("O código está vazio."), formRejection()});
        form.stops = true;
        return form;
    }
    QString compact;
    int blanks = 0;
    int lineBreaks = 0;
    for (const QChar c : trimmed) {
        if (c == u'\n' || c == u'\r')
            ++lineBreaks;
        else if (c.isSpace())
            ++blanks;
        else
            compact.append(c);
    }
    if (blanks + lineBreaks > 0) {
        QStringList what;
        if (blanks > 0)
            what << (blanks == 1 ? QStringLiteral("1 espaço") : QStringLiteral("%1 espaços").arg(blanks));
        if (lineBreaks > 0)
            what << (lineBreaks == 1 ? QStringLiteral("1 caractere de quebra de linha")
                                     : QStringLiteral("%1 caracteres de quebra de linha").arg(lineBreaks));
        findings.append({Kind::BlanksInside,
                         QStringLiteral("O código tem %1 no meio, que o equipamento não aceita; o resto foi "
                                        "conferido sem eles.")
                             .arg(what.join(QStringLiteral(" e "))),
                         formRejection()});
    }
    if (compact.contains(u'-') || compact.contains(u'_')) {
        compact.replace(u'-', u'+').replace(u'_', u'/');
        findings.append({Kind::UrlSafeAlphabet,
                         QStringLiteral("O código usa o alfabeto Base64 de URLs ('-' e '_' no lugar de '+' e '/'); "
                                        "o resto foi conferido com '+' e '/'."),
                         formRejection()});
    }
    for (int i = 0; i < compact.size(); ++i) {
        const QChar c = compact.at(i);
        const bool base64 = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                            || c == u'+' || c == u'/' || c == u'=';
        if (!base64) {
            findings.append({Kind::NotBase64,
                             QStringLiteral("O código não é Base64: o caractere '%1' (posição %2) não faz parte do "
                                            "alfabeto.")
                                 .arg(c)
                                 .arg(i + 1),
                             formRejection()});
            form.stops = true;
            return form;
        }
    }
    const int expected = Core::codeLengthForKeyBits(keyBits);
    if (compact.size() != expected) {
        const int difference = int(compact.size()) - expected;
        QString why;
        if (difference < 0)
            why = (difference == -1 ? QStringLiteral("falta 1") : QStringLiteral("faltam %1").arg(-difference))
                  + QStringLiteral(": ele foi cortado ao ser copiado");
        else
            why = (difference == 1 ? QStringLiteral("sobra 1") : QStringLiteral("sobram %1").arg(difference))
                  + QStringLiteral(": algo foi acrescentado, ou ele foi colado duas vezes");
        findings.append({Kind::WrongLength,
                         QStringLiteral("O código tem %1 caracteres, e um código deste certificado (RSA de %2 bits) "
                                        "tem %3; %4.")
                             .arg(compact.size())
                             .arg(keyBits)
                             .arg(expected)
                             .arg(why),
                         formRejection()});
        form.stops = true;
        return form;
    }
    const QByteArray latin = compact.toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != latin) {
        findings.append({Kind::NotBase64,
                         QStringLiteral("O código não é Base64 válido: o '=' de preenchimento está fora do lugar."),
                         formRejection()});
        form.stops = true;
        return form;
    }
    form.text = compact;
    return form;
}

void addMessageFindings(QList<CodeFinding> &findings, const QString &introduction, const Candidate &candidate)
{
    bool first = true;
    for (const auto &mistake : candidate.mistakes) {
        if (first) {
            findings.append({mistake.first,
                             introduction.arg(shownMessage(candidate.message)) + u' ' + mistake.second,
                             messageRejection()});
            first = false;
        } else {
            findings.append({mistake.first, mistake.second, {}});
        }
    }
}

} // namespace

bool CodeCheck::has(CodeFinding::Kind kind) const
{
    for (const CodeFinding &finding : findings) {
        if (finding.kind == kind)
            return true;
    }
    return false;
}

QString CodeCheck::text() const
{
    if (matches())
        return QStringLiteral("Confere: %1").arg(confirmation);
    QStringList sentences;
    QString rejection;
    for (const CodeFinding &finding : findings) {
        if (!finding.text.isEmpty())
            sentences << finding.text;
        if (rejection.isEmpty())
            rejection = finding.deviceRejection;
    }
    if (!rejection.isEmpty())
        sentences << QStringLiteral("O equipamento recusa o código com %1.").arg(rejection);
    return QStringLiteral("Não confere. %1").arg(sentences.join(u' '));
}

CodeChecker::CodeChecker(const Certificates::CertificateFacts &facts)
    : m_opener(std::make_unique<Certificates::SignatureOpener>(facts.publicKeyDer)),
      m_sha256(std::make_unique<Certificates::MessageDigester>(QLatin1String(sha256Name)))
{
    m_keyBits = m_opener->keyBits();
}

CodeChecker::~CodeChecker() = default;

CodeCheckResult CodeChecker::check(const QString &code, const QString &sh, const QString &tp,
                                   const KnownTaxpayers *known)
{
    const QByteArray message = Core::bindingMessage(sh, tp);
    if (message.isEmpty())
        return CodeCheckResult::failure(CheckFailure::InvalidCnpj,
                                        Core::causeDescription(Core::FailureCause::InvalidCnpj));
    if (!m_opener->isReady())
        return CodeCheckResult::failure(CheckFailure::CertificateNotRsa,
                                        QStringLiteral("A chave do certificado não é RSA: nenhum Código de "
                                                       "Vinculação pode ser conferido com ela."));
    CodeCheck result;
    result.confirmation = QStringLiteral("é a assinatura deste certificado sobre os CNPJs %1 (software house) e %2 "
                                         "(contribuinte).")
                              .arg(Core::formatCnpj(sh), Core::formatCnpj(tp));
    QList<CodeFinding> &findings = result.findings;
    const CodeForm form = lookAtForm(code, m_keyBits, findings);
    if (form.stops)
        return CodeCheckResult::success(result);

    const Certificates::SignatureOpening opening =
        m_opener->open(QByteArray::fromBase64(form.text.toLatin1()));
    if (!opening) {
        findings.append({Kind::OtherCertificate,
                         QStringLiteral("O código não abre com a chave pública deste certificado: foi feito com "
                                        "outro certificado."),
                         keyRejection()});
        return CodeCheckResult::success(result);
    }
    const Certificates::OpenedSignature &opened = opening.value();
    // %1: the message signed.
    const auto introduction = [&message](bool first) {
        return (first ? QStringLiteral("O código é deste certificado, mas assina %1 em vez de \"%2\".")
                      : QStringLiteral("E assina %1 em vez de \"%2\"."))
            .arg(QStringLiteral("%1"), QString::fromLatin1(message));
    };

    if (opened.digestName.isEmpty()) {
        findings.append({Kind::NoDigest,
                         QStringLiteral("O código é deste certificado, mas a assinatura não tem o resumo SHA-256: "
                                        "os bytes foram assinados como estavam."),
                         messageRejection()});
        if (opened.digest != message) {
            if (const std::optional<Candidate> found = findLikelyMistake(sh, tp, opened.digest, nullptr))
                addMessageFindings(findings, introduction(false), *found);
        }
        return CodeCheckResult::success(result);
    }

    const bool sha256 = opened.digestName == QLatin1String(sha256Name);
    std::unique_ptr<Certificates::MessageDigester> otherDigester;
    if (!sha256)
        otherDigester = std::make_unique<Certificates::MessageDigester>(opened.digestName);
    const Certificates::MessageDigester &digester = sha256 ? *m_sha256 : *otherDigester;
    if (!sha256)
        findings.append({Kind::OtherDigest,
                         QStringLiteral("O código é deste certificado, mas foi feito com o resumo %1 em vez de "
                                        "SHA-256 (openssl dgst -sha256).")
                             .arg(digestDisplayName(opened.digestName)),
                         messageRejection()});
    if (digester.digest(message) == opened.digest) {
        if (!findings.isEmpty() && !sha256)
            findings.last().text += QStringLiteral(" Os 28 dígitos assinados estão certos.");
        else if (!findings.isEmpty())
            findings.last().text += QStringLiteral(" Fora isso, confere: %1").arg(result.confirmation);
        return CodeCheckResult::success(result);
    }
    // A code of another taxpayer of the list is found at once; the usual mistakes are tried
    // after. No digest can be both, so the order changes no answer, only the time it takes.
    if (sha256 && known && known->softwareHouseCnpj() == sh) {
        if (const KnownTaxpayers::Match *match = known->find(opened.digest); match && match->cnpj != tp) {
            findings.append(
                {Kind::OtherTaxpayer,
                 QStringLiteral("O código é deste certificado, mas foi feito para outro contribuinte: %1 (%2)%3.")
                     .arg(Core::formatCnpj(match->cnpj), match->name,
                          match->swapped ? QStringLiteral(", com os CNPJs na ordem trocada") : QString()),
                 messageRejection()});
            return CodeCheckResult::success(result);
        }
    }
    if (const std::optional<Candidate> found = findLikelyMistake(sh, tp, opened.digest, &digester)) {
        addMessageFindings(findings, introduction(sha256), *found);
        return CodeCheckResult::success(result);
    }
    findings.append({Kind::UnknownMessage,
                     QStringLiteral("%1 não assina os CNPJs %2 e %3 em nenhuma forma conhecida: foi feito para "
                                    "outro par de CNPJs.")
                         .arg(sha256 ? QStringLiteral("O código é deste certificado, mas") : QStringLiteral("E"),
                              Core::formatCnpj(sh), Core::formatCnpj(tp)),
                     messageRejection()});
    return CodeCheckResult::success(result);
}

CodeCheckResult checkCode(const Certificates::CertificateFacts &facts, const QString &code,
                          const QString &softwareHouseCnpj, const QString &taxpayerCnpj, const KnownTaxpayers *known)
{
    return CodeChecker(facts).check(code, softwareHouseCnpj, taxpayerCnpj, known);
}

} // namespace CodeService
