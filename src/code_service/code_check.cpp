#include "code_service/code_check.h"

#include "certificate/code_verification.h"
#include "certificate/signature_opening.h"
#include "code_service/certificate_review.h"
#include "code_service/code_form_findings.h"
#include "code_service/code_maker.h"
#include "code_service/key_source.h"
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

// The DER of a SHA-256 DigestInfo up to its 32 bytes: what a PKCS #1 v1.5 signature holds.
QByteArray sha256DigestInfoPrefix()
{
    return QByteArray::fromHex("3031300d060960864801650304020105000420");
}

QByteArray sha256Oid()
{
    return QByteArray::fromHex("0609608648016503040201");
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

CodeFinding caseSwappedFinding()
{
    return {CodeFinding::Kind::Altered,
            QStringLiteral("O código tem as letras maiúsculas e minúsculas trocadas: foi alterado depois de feito. Com "
                           "cada maiúscula no lugar da minúscula, e vice-versa, ele é deste certificado."),
            formRejection()};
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
        return QStringLiteral("Confere: %1").arg(confirmation)
               + (warnings.isEmpty() ? QString() : QStringLiteral(" Aviso: %1").arg(warnings.join(u' ')));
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

CodeChecker::CodeChecker(const Certificates::CertificateFacts &facts, const KeySource *rightCodeKey)
    : m_facts(facts),
      m_rightCodeKey(rightCodeKey),
      m_opener(std::make_unique<Certificates::SignatureOpener>(facts.publicKeyDer)),
      m_sha256(std::make_unique<Certificates::MessageDigester>(QLatin1String(sha256Name))),
      m_verifier(std::make_unique<Certificates::CodeVerifier>(facts.publicKeyDer))
{
    m_keyBits = m_opener->keyBits();
}

CodeChecker::~CodeChecker() = default;

// A code that does not open with the public key, with what is needed to say why.
struct CodeChecker::Unopened
{
    const QString &code;  // standard Base64
    const QList<int> &typedPositions;
    const QByteArray &signature;
    const QByteArray &message;
    const QString &softwareHouseCnpj;
    const QString &taxpayerCnpj;
};

void CodeChecker::explainUnopened(const Unopened &unopened, QList<CodeFinding> &findings)
{
    // RSA-PSS leaves no PKCS #1 v1.5 padding to open; only the right message tells it apart
    // from another key's code.
    if (m_opener->isPssSignatureOf(m_sha256->digest(unopened.message), unopened.signature)) {
        findings.append({Kind::RsaPss,
                         QStringLiteral("O código é deste certificado e assina os 28 dígitos certos, mas é uma "
                                        "assinatura RSA-PSS (-sigopt rsa_padding_mode:pss), e o equipamento só aceita "
                                        "a assinatura PKCS #1 v1.5: assine com openssl dgst -sha256 -sign, sem -sigopt."),
                         keyRejection()});
        return;
    }
    if (opensWithCaseSwapped(unopened.code)) {
        findings.append(caseSwappedFinding());
        return;
    }
    if (m_rightCodeKey) {
        const BindingCode right = CodeMaker(*m_rightCodeKey)
                                      .verifiedCode(unopened.softwareHouseCnpj, unopened.taxpayerCnpj);
        if (right && right->size() == unopened.code.size()) {
            const QString &made = right.value();
            qsizetype first = -1;
            int differences = 0;
            for (qsizetype i = 0; i < made.size(); ++i) {
                if (made.at(i) != unopened.code.at(i)) {
                    first = first < 0 ? i : first;
                    ++differences;
                }
            }
            const int position = unopened.typedPositions.value(first);
            // A code of another key differs nearly everywhere; one altered by hand, in a few places.
            constexpr int fewDifferences = 8;
            if (first >= 0 && differences <= fewDifferences) {
                const QChar want = made.at(first);
                const QChar have = unopened.code.at(first);
                QString text = QStringLiteral("O código foi alterado depois de feito: o código certo, feito agora com a "
                                              "chave privada do certificado, tem '%1' na posição %2, onde este tem "
                                              "'%3'%4.")
                                   .arg(want)
                                   .arg(position)
                                   .arg(have)
                                   .arg(want.toLower() == have.toLower()
                                            ? QStringLiteral(" (a mesma letra, em maiúscula ou minúscula trocada)")
                                            : QString());
                if (differences > 1)
                    text += QStringLiteral(" Ao todo, %1 caracteres diferem.").arg(differences);
                findings.append({Kind::Altered, text, formRejection()});
                return;
            }
            findings.append({Kind::OtherCertificate,
                             QStringLiteral("O código não abre com a chave pública deste certificado, e o código "
                                            "certo, feito agora com a chave privada dele, já é outro na posição %1 e "
                                            "difere em quase tudo: este foi feito com outro certificado, ou não é "
                                            "um Código de Vinculação.")
                                 .arg(position),
                             keyRejection()});
            return;
        }
    }
    findings.append({Kind::OtherCertificate,
                     QStringLiteral("O código não abre com a chave pública deste certificado: foi feito com outro "
                                    "certificado, ou alterado depois de feito (um caractere trocado, uma letra "
                                    "maiúscula no lugar de uma minúscula). Só com a chave pública não há como "
                                    "distinguir os dois; com o arquivo PKCS #12 do certificado e a senha dele, a "
                                    "conferência mostra onde ele difere do código certo."),
                     keyRejection()});
}

bool CodeChecker::opensWithCaseSwapped(const QString &code)
{
    QString swapped = code;
    for (QChar &c : swapped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    const Core::CodeSignature decoded = Core::signatureOfCode(swapped);
    return decoded && m_opener->open(decoded.value());
}

bool CodeChecker::explainSignedWithoutDigestInfo(const QByteArray &block, const QByteArray &message,
                                                 QList<CodeFinding> &findings)
{
    const QByteArray digest = m_sha256->digest(message);
    if (block == digest) {
        findings.append({Kind::RawDigest,
                         QStringLiteral("O código é deste certificado, mas assina o resumo SHA-256 dos 28 dígitos "
                                        "certos sozinho, sem o DigestInfo que diz qual resumo é: foi assinado o resumo "
                                        "como estava (como faz openssl pkeyutl -sign sobre um resumo), e não com "
                                        "openssl dgst -sha256 -sign."),
                         messageRejection()});
        return true;
    }
    if (block.size() > digest.size() && block.endsWith(digest) && block.contains(sha256Oid())) {
        findings.append({Kind::NonCanonicalDigestInfo,
                         QStringLiteral("O código é deste certificado e assina o resumo SHA-256 dos 28 dígitos "
                                        "certos, mas o DigestInfo que o acompanha não está na codificação padrão "
                                        "(DER): comprimentos na forma longa, por exemplo. O equipamento compara o "
                                        "bloco assinado inteiro, byte a byte; assine com openssl dgst -sha256 -sign."),
                         messageRejection()});
        return true;
    }
    return false;
}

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
    // What blocks signing with this certificate, the device refuses; what signing only
    // questions is said beside the answer.
    const CertificateReview review = reviewForChecking(m_facts, sh, tp);
    if (review.blocked())
        findings.append({Kind::CertificateRefused,
                         QStringLiteral("Um código assim não é aceito, e o programa se recusa a gerá-lo: %1")
                             .arg(review.texts().join(u' ')),
                         {}});
    else
        result.warnings = review.texts();
    const CodeForm form = lookAtForm(code, m_keyBits, findings);
    if (form.stops) {
        // Letters of swapped case leave stray bits before the padding, and are more than that.
        if (!form.text.isEmpty() && findings.last().kind == Kind::Altered && opensWithCaseSwapped(form.text))
            findings.last() = caseSwappedFinding();
        return CodeCheckResult::success(result);
    }

    const QByteArray &signature = form.signature;
    const Certificates::SignatureOpening opening = m_opener->open(signature);
    if (!opening) {
        explainUnopened({form.text, form.typedPositions, signature, message, sh, tp}, findings);
        return CodeCheckResult::success(result);
    }
    const Certificates::OpenedSignature &opened = opening.value();
    const QByteArray digest = m_sha256->digest(message);
    // The device takes the PKCS #1 v1.5 block the message gives, byte for byte, and nothing
    // else: only that block confirms a code, and the verification of a code made here agrees.
    if (opened.block == sha256DigestInfoPrefix() + digest && m_verifier->verify(message, form.text)) {
        if (!findings.isEmpty())
            findings.last().text += QStringLiteral(" Fora isso, confere: %1").arg(result.confirmation);
        return CodeCheckResult::success(result);
    }
    // %1: the message signed.
    const auto introduction = [&message](bool first) {
        return (first ? QStringLiteral("O código é deste certificado, mas assina %1 em vez de \"%2\".")
                      : QStringLiteral("E assina %1 em vez de \"%2\"."))
            .arg(QStringLiteral("%1"), QString::fromLatin1(message));
    };

    if (opened.digestName.isEmpty()) {
        if (explainSignedWithoutDigestInfo(opened.block, message, findings))
            return CodeCheckResult::success(result);
        if (opened.block.size() == digest.size()) {
            if (const std::optional<Candidate> found = findLikelyMistake(sh, tp, opened.block, m_sha256.get())) {
                findings.append({Kind::RawDigest,
                                 QStringLiteral("O código é deste certificado, mas assina um resumo SHA-256 sozinho, "
                                                "sem o DigestInfo que diz qual resumo é (como faz openssl pkeyutl "
                                                "-sign sobre um resumo)."),
                                 messageRejection()});
                addMessageFindings(findings, QStringLiteral("E o resumo é o de %1, em vez do de \"%2\".")
                                                 .arg(QStringLiteral("%1"), QString::fromLatin1(message)),
                                   *found);
                return CodeCheckResult::success(result);
            }
        }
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
    if (sha256 && opened.digest == digest) {
        const QString how = opened.parameters.isEmpty()
                                ? QStringLiteral("os parâmetros do algoritmo (NULL) foram deixados de fora")
                            : opened.parameters != QLatin1String("NULL")
                                ? QStringLiteral("os parâmetros do algoritmo são %1 em vez de NULL").arg(opened.parameters)
                                : QStringLiteral("ele não está na codificação DER (comprimentos na forma longa, por "
                                                 "exemplo)");
        findings.append({Kind::NonCanonicalDigestInfo,
                         QStringLiteral("O código é deste certificado e assina o resumo SHA-256 dos 28 dígitos certos, "
                                        "mas o DigestInfo que o acompanha não está na codificação padrão: %1. O "
                                        "equipamento compara o bloco assinado inteiro, byte a byte; assine com openssl "
                                        "dgst -sha256 -sign.")
                             .arg(how),
                         messageRejection()});
        return CodeCheckResult::success(result);
    }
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
    if (!sha256 && digester.digest(message) == opened.digest) {
        findings.last().text += QStringLiteral(" Os 28 dígitos assinados estão certos.");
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
                          const QString &softwareHouseCnpj, const QString &taxpayerCnpj, const KnownTaxpayers *known,
                          const KeySource *rightCodeKey)
{
    return CodeChecker(facts, rightCodeKey).check(code, softwareHouseCnpj, taxpayerCnpj, known);
}

} // namespace CodeService
