#include "code_service/code_form_findings.h"

#include "certificate/signature_opening.h"
#include "core/code_form.h"
#include "core/words_for_count.h"
#include "core/shown_text.h"

#include <QStringList>

#include <algorithm>

#include <optional>

namespace CodeService {

using Kind = CodeFinding::Kind;

namespace {

// The RSA key sizes people have certificates of, to name the one a code's length belongs to.
const int knownKeyBits[] = {1024, 2048, 3072, 4096};

QString lengthFinding(qsizetype length, int keyBits, const QString &compact)
{
    const int expected = Core::codeLengthForKeyBits(keyBits);
    const QString ours = QStringLiteral("O código tem %1, e um código deste certificado (RSA de %2 bits) "
                                        "tem %3")
                             .arg(Core::counted(length, QStringLiteral("caractere"), QStringLiteral("caracteres")))
                             .arg(keyBits)
                             .arg(expected);
    for (const int bits : knownKeyBits) {
        if (bits == keyBits || Core::codeLengthForKeyBits(bits) != length)
            continue;
        // A whole code of that key is standard Base64 of a signature of its size; a longer code
        // cut to that length keeps no padding where that size needs it.
        const int bytes = (bits + 7) / 8;
        const Core::CodeSignature decoded = Core::signatureOfCode(compact);
        if (!decoded || decoded->size() != bytes)
            continue;
        const QString keySize = QStringLiteral(": %1 caracteres são o tamanho do código de uma chave RSA de %2 bits")
                                    .arg(length)
                                    .arg(bits);
        if (bytes % 3 != 0)
            return ours + keySize + QStringLiteral(", com o preenchimento dela no fim. Ele foi feito com outro "
                                                   "certificado, de chave de %1 bits.")
                                        .arg(bits);
        return ours + keySize + QStringLiteral(": ele foi feito com outro certificado, de chave de %1 bits, ou foi "
                                               "cortado ao ser copiado.")
                                    .arg(bits);
    }
    // Whatever bytes the text holds, even out of a code's form: what they are names the mistake.
    const QByteArray bytes = QByteArray::fromBase64(compact.toLatin1());
    if (Certificates::isEcdsaSignature(bytes))
        return ours + QStringLiteral(": é uma assinatura ECDSA, feita com outro certificado, de chave EC (curva "
                                     "elíptica), e o Código de Vinculação é uma assinatura RSA.");
    if (length == 2 * expected && compact.left(expected) == compact.mid(expected))
        return ours + QStringLiteral(": é o mesmo código duas vezes, colado duas vezes.");
    const qsizetype difference = length - expected;
    if (difference < 0)
        return ours + u';' + u' '
               + (difference == -1 ? QStringLiteral("falta 1") : QStringLiteral("faltam %1").arg(-difference))
               + QStringLiteral(": ele foi cortado ao ser copiado.");
    return ours + u';' + u' '
           + (difference == 1 ? QStringLiteral("sobra 1") : QStringLiteral("sobram %1").arg(difference))
           + QStringLiteral(": algo foi acrescentado a ele.");
}

// Why text of the right length is no standard Base64: the padding, or a last character whose
// unused bits are not zero, which no encoder writes.
CodeFinding base64Finding(const QString &compact, int keyBits, const QList<int> &typedPositions)
{
    const qsizetype firstPadding = compact.indexOf(u'=');
    qsizetype trailing = 0;
    while (trailing < compact.size() && compact.at(compact.size() - 1 - trailing) == u'=')
        ++trailing;
    const int signatureBytes = (keyBits + 7) / 8;
    const int expectedPadding = (3 - signatureBytes % 3) % 3;
    if (firstPadding >= 0 && firstPadding < compact.size() - trailing)
        return {Kind::NotBase64,
                QStringLiteral("O código não é Base64 válido: o '=' de preenchimento está fora do lugar (posição %1); "
                               "ele só vem no fim.")
                    .arg(typedPositions.value(firstPadding)),
                formRejection()};
    if (trailing != expectedPadding)
        return {Kind::Altered,
                QStringLiteral("O código termina com %1 '=' de preenchimento, e um código deste certificado termina "
                               "com %2: ele foi alterado depois de feito.")
                    .arg(trailing)
                    .arg(expectedPadding),
                formRejection()};
    const qsizetype last = compact.size() - 1 - trailing;
    return {Kind::Altered,
            QStringLiteral("O caractere '%1' (posição %2), o último antes do '=', não pode terminar um código: os bits "
                           "que sobram dele não são zero, e nenhum programa escreve assim. O código foi alterado "
                           "depois de feito.")
                .arg(compact.at(last))
                .arg(typedPositions.value(last)),
            formRejection()};
}

} // namespace

QString formRejection()
{
    return QStringLiteral("13003 (fora do padrão)");
}

CodeForm lookAtForm(const QString &code, int keyBits, QList<CodeFinding> &findings)
{
    CodeForm form;
    if (code.trimmed().isEmpty()) {
        findings.append({Kind::Empty, QStringLiteral("O código está vazio."), formRejection()});
        form.stops = true;
        return form;
    }
    // Characters as typed: a character outside the first plane is one, not two.
    const QList<uint> typed = code.toUcs4();
    qsizetype first = 0;
    qsizetype end = typed.size();
    while (first < end && QChar::isSpace(typed.at(first)))
        ++first;
    while (end > first && QChar::isSpace(typed.at(end - 1)))
        --end;
    QString compact;
    int blanks = 0;
    int lineBreaks = 0;
    std::optional<CodeFinding> notBase64;
    for (qsizetype i = first; i < end; ++i) {
        const char32_t c = typed.at(i);
        if (c == U'\n' || c == U'\r') {
            ++lineBreaks;
        } else if (QChar::isSpace(c)) {
            ++blanks;
        } else if (notBase64) {
            continue;
        } else if (!Core::isBase64Character(c) && c != U'-' && c != U'_') {
            notBase64 = CodeFinding{Kind::NotBase64,
                                    QStringLiteral("O código não é Base64: o caractere '%1' (posição %2) não faz "
                                                   "parte do alfabeto.")
                                        .arg(Core::shownCharacter(c))
                                        .arg(i + 1),
                                    formRejection()};
        } else {
            compact.append(QChar(char16_t(c)));
            form.typedPositions.append(int(i + 1));
        }
    }
    if (blanks + lineBreaks > 0) {
        findings.append({Kind::BlanksInside,
                         QStringLiteral("O código tem %1 no meio, que o equipamento não aceita; o resto foi "
                                        "conferido sem eles.")
                             .arg(Core::blanksAndLineBreaks(blanks, lineBreaks)),
                         formRejection()});
    }
    if (notBase64) {
        findings.append(*notBase64);
        form.stops = true;
        return form;
    }
    if (compact.contains(u'-') || compact.contains(u'_')) {
        compact.replace(u'-', u'+').replace(u'_', u'/');
        findings.append({Kind::UrlSafeAlphabet,
                         QStringLiteral("O código usa o alfabeto Base64 de URLs ('-' e '_' no lugar de '+' e '/'); "
                                        "o resto foi conferido com '+' e '/'."),
                         formRejection()});
    }
    const int expected = Core::codeLengthForKeyBits(keyBits);
    if (compact.size() != expected) {
        findings.append({Kind::WrongLength, lengthFinding(compact.size(), keyBits, compact), formRejection()});
        form.stops = true;
        return form;
    }
    // A signature's Base64 has letters of both cases all over it: text of one case was changed.
    const bool lower = std::any_of(compact.cbegin(), compact.cend(), [](QChar c) { return c.isLower(); });
    const bool upper = std::any_of(compact.cbegin(), compact.cend(), [](QChar c) { return c.isUpper(); });
    if (lower != upper) {
        findings.append({Kind::Altered,
                         QStringLiteral("O código está todo em letras %1, e o Base64 distingue maiúsculas de "
                                        "minúsculas: ele foi alterado depois de feito, e não há como saber quais "
                                        "letras eram %2. Copie de novo o código original.")
                             .arg(upper ? QStringLiteral("maiúsculas") : QStringLiteral("minúsculas"),
                                  upper ? QStringLiteral("minúsculas") : QStringLiteral("maiúsculas")),
                         formRejection()});
        form.stops = true;
        return form;
    }
    form.text = compact;
    const Core::CodeSignature decoded = Core::signatureOfCode(compact);
    if (!decoded || decoded->size() != (keyBits + 7) / 8) {
        findings.append(base64Finding(compact, keyBits, form.typedPositions));
        form.stops = true;
        return form;
    }
    form.signature = decoded.value();
    return form;
}

} // namespace CodeService
