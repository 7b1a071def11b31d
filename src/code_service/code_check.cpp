#include "code_service/code_check.h"

#include "certificate/signature_opening.h"
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "core/code_form.h"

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
    {"\t", Kind::Blanks, "Há uma tabulação entre os dois CNPJs."},
    {";", Kind::Blanks, "Há um ';' entre os dois CNPJs."},
    {",", Kind::Blanks, "Há uma ',' entre os dois CNPJs."},
    {"\n", Kind::LineEnd, "Há uma quebra de linha entre os dois CNPJs."},
    {"\r\n", Kind::LineEnd, "Há uma quebra de linha do Windows (CRLF) entre os dois CNPJs."},
};

// After the CNPJs.
struct Ending
{
    const char *bytes;
    QList<Kind> kinds;
    const char *text;
};

const Ending endings[] = {
    {"", {}, nullptr},
    {"\n", {Kind::LineEnd}, "Há uma quebra de linha (LF) depois dos dígitos: é o que o echo acrescenta "
                            "(use printf '%s', ou echo -n)."},
    {"\r\n", {Kind::LineEnd}, "Há uma quebra de linha do Windows (CRLF) depois dos dígitos: é o que um "
                              "arquivo salvo no Bloco de Notas ou o echo do Windows deixa."},
    {" ", {Kind::Blanks}, "Há um espaço depois dos dígitos."},
    {" \n", {Kind::Blanks, Kind::LineEnd}, "Há um espaço e uma quebra de linha (LF) depois dos dígitos."},
    {" \r\n", {Kind::Blanks, Kind::LineEnd}, "Há um espaço e uma quebra de linha do Windows (CRLF) depois dos "
                                             "dígitos: é o que \"echo ... | openssl\" deixa no Windows."},
};

void addEnding(QList<QPair<Kind, QString>> &mistakes, const Ending &ending)
{
    if (ending.kinds.isEmpty())
        return;
    mistakes.append({ending.kinds.contains(Kind::LineEnd) ? Kind::LineEnd : ending.kinds.first(),
                     QString::fromUtf8(ending.text)});
    if (ending.kinds.size() > 1)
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

// Every message people are known to sign in place of the 28 digits, none of them the right one.
QList<Candidate> likelyMistakes(const QString &sh, const QString &tp)
{
    QList<Candidate> candidates;
    const QByteArray plain[2] = {sh.toLatin1(), tp.toLatin1()};
    const QByteArray punctuated[2] = {Core::formatCnpj(sh).toLatin1(), Core::formatCnpj(tp).toLatin1()};
    for (const bool swapped : {false, true}) {
        for (int punctuation = 0; punctuation < 4; ++punctuation) {
            const bool shPunctuated = punctuation & 1;
            const bool tpPunctuated = punctuation & 2;
            const QByteArray first = swapped ? (tpPunctuated ? punctuated[1] : plain[1])
                                             : (shPunctuated ? punctuated[0] : plain[0]);
            const QByteArray second = swapped ? (shPunctuated ? punctuated[0] : plain[0])
                                              : (tpPunctuated ? punctuated[1] : plain[1]);
            for (const Separator &separator : separators) {
                for (const bool leadingBlank : {false, true}) {
                    for (const Ending &ending : endings) {
                        Candidate candidate;
                        candidate.message = (leadingBlank ? QByteArray(" ") : QByteArray()) + first
                                            + separator.bytes + second + ending.bytes;
                        if (swapped)
                            candidate.mistakes.append(
                                {Kind::SwappedOrder,
                                 QStringLiteral("Os CNPJs estão na ordem trocada: o do contribuinte veio antes do "
                                                "da software house.")});
                        if (punctuation != 0)
                            candidate.mistakes.append(
                                {Kind::Punctuated, punctuationText(shPunctuated, tpPunctuated, sh, tp)});
                        if (separator.text)
                            candidate.mistakes.append({separator.kind, QString::fromUtf8(separator.text)});
                        if (leadingBlank)
                            candidate.mistakes.append({Kind::Blanks, QStringLiteral("Há um espaço antes dos dígitos.")});
                        addEnding(candidate.mistakes, ending);
                        if (!candidate.mistakes.isEmpty())
                            candidates.append(candidate);
                    }
                }
            }
        }
    }
    for (const bool softwareHouse : {true, false}) {
        for (const bool withPunctuation : {false, true}) {
            for (const Ending &ending : endings) {
                Candidate candidate;
                const int which = softwareHouse ? 0 : 1;
                candidate.message = (withPunctuation ? punctuated[which] : plain[which]) + ending.bytes;
                candidate.mistakes.append(
                    {Kind::OneCnpjOnly,
                     softwareHouse ? QStringLiteral("Só o CNPJ da software house foi assinado, sem o do contribuinte.")
                                   : QStringLiteral("Só o CNPJ do contribuinte foi assinado, sem o da software house.")});
                if (withPunctuation)
                    candidate.mistakes.append({Kind::Punctuated, punctuationText(softwareHouse, !softwareHouse, sh, tp)});
                addEnding(candidate.mistakes, ending);
                candidates.append(candidate);
            }
        }
    }
    return candidates;
}

// The candidate whose digest (or, without a digest, whose bytes) is what was signed.
const Candidate *findCandidate(const QList<Candidate> &candidates, const Certificates::OpenedSignature &opened,
                               const Certificates::MessageDigester *digester)
{
    for (const Candidate &candidate : candidates) {
        const QByteArray signedForm = digester ? digester->digest(candidate.message) : candidate.message;
        if (!signedForm.isEmpty() && signedForm == opened.digest)
            return &candidate;
    }
    return nullptr;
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

KnownTaxpayers::KnownTaxpayers(const QString &softwareHouseCnpj, const QList<QPair<QString, QString>> &cnpjsAndNames)
    : m_softwareHouseCnpj(softwareHouseCnpj)
{
    const Certificates::MessageDigester sha256{QLatin1String(sha256Name)};
    for (const auto &taxpayer : cnpjsAndNames) {
        const QByteArray message = Core::bindingMessage(softwareHouseCnpj, taxpayer.first);
        if (message.isEmpty())
            continue;
        m_byDigest.insert(sha256.digest(message), {taxpayer.first, taxpayer.second, false});
        m_byDigest.insert(sha256.digest(Core::bindingMessage(taxpayer.first, softwareHouseCnpj)),
                          {taxpayer.first, taxpayer.second, true});
    }
}

const KnownTaxpayers::Match *KnownTaxpayers::find(const QByteArray &sha256) const
{
    const auto found = m_byDigest.constFind(sha256);
    return found == m_byDigest.constEnd() ? nullptr : &found.value();
}

CodeChecker::CodeChecker(const Certificates::CertificateFacts &facts)
    : m_opener(std::make_unique<Certificates::SignatureOpener>(facts.publicKeyDer))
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
            const QList<Candidate> candidates = likelyMistakes(sh, tp);
            if (const Candidate *found = findCandidate(candidates, opened, nullptr))
                addMessageFindings(findings, introduction(false), *found);
        }
        return CodeCheckResult::success(result);
    }

    const bool sha256 = opened.digestName == QLatin1String(sha256Name);
    const Certificates::MessageDigester digester(opened.digestName);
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
    const QList<Candidate> candidates = likelyMistakes(sh, tp);
    if (const Candidate *found = findCandidate(candidates, opened, &digester)) {
        addMessageFindings(findings, introduction(sha256), *found);
        return CodeCheckResult::success(result);
    }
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
