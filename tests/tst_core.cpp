// The words every library shares: the CNPJ as typed and its check digits, the message a code
// signs, the code's form and its length for a key size.
#include "core/binding_message.h"
#include "core/cnpj.h"
#include "core/code_form.h"
#include "core/guarded_open.h"
#include "core/shown_text.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Base64 of size bytes, as the tool prints a signature of that size.
QString base64OfSize(int size)
{
    QByteArray bytes(size, '\0');
    // Stepping by 37, which is odd, passes through all 256 byte values before any repeats, so the
    // text is varied. Byte 48 is 48 * 37 + 11 = 1787, whose low eight bits are 251; it opens a
    // group of three, and its top six bits, 62, come out as '+'. The URL-safe rows need such a
    // character to replace.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 37 + 11);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// Qt Test runs the slots in the order declared here and calls each test once for each row that its
// _data slot adds. A call to the library inside a _data slot therefore happens while the table is
// being built. The class has no fields, so no test leaves anything behind for the next.
class CoreTest : public QObject
{
    Q_OBJECT

private slots:
    void cnpjAsTyped_data();
    void cnpjAsTyped();
    void checkDigits_data();
    void checkDigits();
    void messageIsTheTwentyEightDigits_data();
    void messageIsTheTwentyEightDigits();
    void alphanumericPairRefused_data();
    void alphanumericPairRefused();
    void cnpjFormatted_data();
    void cnpjFormatted();
    void codeLengthForKeySize_data();
    void codeLengthForKeySize();
    void wellFormedCheck_data();
    void wellFormedCheck();
    void signatureOfCode_data();
    void signatureOfCode();
    void countOfOneInTheSingular_data();
    void countOfOneInTheSingular();
    void fileNamesShown_data();
    void fileNamesShown();
    void refusalsSaidInPortuguese_data();
    void refusalsSaidInPortuguese();
};

// The second column is the 14 characters expected, the third the exact sentence of the refusal.
// Wrong check digits must still be read here, since judging them is left to hasValidCheckDigits();
// what decides is the count, the kind of each character and where the letters stand.
void CoreTest::cnpjAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");  // empty when the text is no CNPJ
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain") << "61099008000141" << "61099008000141" << QString();
    QTest::newRow("punctuated") << "61.099.008/0001-41" << "61099008000141" << QString();
    QTest::newRow("blanks around and inside") << " 61 099 008 0001 41 " << "61099008000141" << QString();
    QTest::newRow("a tab and a line end") << "\t61.099.008/0001-41\r\n" << "61099008000141" << QString();
    QTest::newRow("wrong check digits are still a CNPJ") << "61099008000199" << "61099008000199" << QString();
    // Without letters the sentence counts digits and does not quote the text; with letters it
    // counts characters and quotes it. Here 2 + 3 + 3 + 4 + 1 = 13 digits are left once the
    // punctuation is dropped.
    QTest::newRow("13 digits") << "61.099.008/0001-4" << QString() << "CNPJ com 13 dígitos (deve ter 14)";
    QTest::newRow("15 digits") << "610990080001410" << QString() << "CNPJ com 15 dígitos (deve ter 14)";
    QTest::newRow("one digit") << "7" << QString() << "CNPJ com 1 dígito (deve ter 14)";
    QTest::newRow("alphanumeric") << "12ABC34501DE35" << "12ABC34501DE35" << QString();
    QTest::newRow("alphanumeric punctuated") << "12.ABC.345/01DE-35" << "12ABC34501DE35" << QString();
    QTest::newRow("alphanumeric in lower case") << "12.abc.345/01de-35" << "12ABC34501DE35" << QString();
    QTest::newRow("alphanumeric, mixed case, blanks") << " pC3d 315k 0001 93 " << "PC3D315K000193" << QString();
    QTest::newRow("alphanumeric with wrong check digits is still a CNPJ") << "12ABC34501DE00" << "12ABC34501DE00"
                                                                          << QString();
    QTest::newRow("a letter among the check digits") << "61.099.008/0001-4l" << QString()
                                                     << "CNPJ com letra nos dígitos verificadores (os dois últimos são "
                                                        "sempre dígitos): “61.099.008/0001-4l”";
    QTest::newRow("13 characters with letters") << "12.ABC.345/01DE-3" << QString()
                                                << "CNPJ com 13 caracteres (deve ter 14): “12.ABC.345/01DE-3”";
    QTest::newRow("15 characters with letters") << "12ABC34501DE350" << QString()
                                                << "CNPJ com 15 caracteres (deve ter 14): “12ABC34501DE350”";
    QTest::newRow("a letter outside ASCII") << QString::fromUtf8("12ÁBC34501DE35") << QString()
                                            << QString::fromUtf8("CNPJ com caracteres que não são letras nem dígitos: "
                                                                 "“12ÁBC34501DE35”");
    // The first character is an Arabic-Indic six. Unicode counts it as a decimal digit and
    // QChar::isDigit() accepts it, so only a comparison with ASCII 0 to 9 refuses it.
    QTest::newRow("digits of another script") << QString::fromUtf8("٦1099008000141") << QString()
                                              << QString::fromUtf8("CNPJ com caracteres que não são letras nem dígitos: "
                                                                   "“٦1099008000141”");
    // The quote loses the blanks at both ends, shows the line end as a blank and the NUL as
    // U+FFFD, so that the sentence stays on one line.
    QTest::newRow("quoted trimmed, on one line") << QStringLiteral(" 12\n34x") + QChar(u'\0') + u' ' << QString()
                                                 << "CNPJ com caracteres que não são letras nem dígitos: “12 34x\uFFFD”";
    QTest::newRow("long text cut at 40 characters") << QString(50, u'*') << QString()
                                                    << "CNPJ com caracteres que não são letras nem dígitos: “"
                                                           + QString(40, u'*') + "…”";
    // The emoji takes two UTF-16 units, the 40th and 41st of the text. A cut after 40 units would
    // keep its first half alone, which is no character, so the quote ends after the 39 letters.
    QTest::newRow("no half of a surrogate pair at the cut")
        << QString(39, u'a') + QString::fromUtf8("😀") + "bbb" << QString()
        << "CNPJ com caracteres que não são letras nem dígitos: “" + QString(39, u'a') + "…”";
    QTest::newRow("empty") << QString() << QString() << "CNPJ em branco";
    QTest::newRow("punctuation alone") << " ../- " << QString() << "CNPJ em branco";
}

void CoreTest::cnpjAsTyped()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QFETCH(QString, reason);
    const Core::Result<QString> read = Core::cnpjDigitsFromText(text);
    // An empty digits column marks a row that must be refused. On success the explanation has to
    // be empty as well, which the next comparison covers because those rows have an empty reason.
    QCOMPARE(read.succeeded(), !digits.isEmpty());
    QCOMPARE(read.explanation(), reason);
    if (read)
        QCOMPARE(read.value(), digits);
    else
        QCOMPARE(read.cause(), Core::FailureCause::InvalidCnpj);
}

// A check digit is 11 minus the remainder by 11 of a weighted sum, or 0 when the remainder is 0 or
// 1. For 61099008000141 the first sum is 183, remainder 7, digit 4; the second, which takes in
// that 4, is 153, remainder 10, digit 1.
void CoreTest::checkDigits_data()
{
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<bool>("valid");

    // A remainder of 0 or 1 gives the digit 0: the cases a careless rule gets wrong.
    QTest::newRow("remainders 0 and 0") << "33372116000100" << true;
    QTest::newRow("remainders 1 and 1") << "86233192000100" << true;
    QTest::newRow("remainders 0 and 1") << "30724376000100" << true;
    QTest::newRow("remainders 1 and 0") << "68387380000100" << true;
    QTest::newRow("remainder 1, then 5") << "38049837000106" << true;
    QTest::newRow("remainder 5, then 1") << "65247069000160" << true;
    QTest::newRow("the development kits' software house") << "16716114000172" << true;
    QTest::newRow("an everyday one") << "61099008000141" << true;
    QTest::newRow("first digit wrong") << "61099008000151" << false;
    QTest::newRow("second digit wrong") << "61099008000140" << false;
    // The first sum for 862331920001 is 188, which is 17 * 11 + 1. 11 minus 1 would be 10, no
    // single digit, so the rule gives 0 and a 1 in that place is wrong.
    QTest::newRow("a 1 where a remainder of 1 gives 0") << "86233192000110" << false;
    // Only the bare form is judged: a text that is short, punctuated or in lower case gives false
    // and is not tidied up. Typed text has to go through cnpjDigitsFromText() first.
    QTest::newRow("not 14 digits") << "6109900800014" << false;
    QTest::newRow("punctuated") << "61.099.008/0001-41" << false;
    // Letters count as their ASCII code minus 48: 'A' is 17, 'Z' is 42.
    QTest::newRow("alphanumeric") << "12ABC34501DE35" << true;
    QTest::newRow("alphanumeric, letters spread") << "PC3D315K000193" << true;
    // Twelve times 42 gives a first sum of 2436, remainder 5, digit 6. The second sum is 2616 with
    // that 6 included, remainder 9, digit 2.
    QTest::newRow("only letters before the check digits") << "ZZZZZZZZZZZZ62" << true;
    QTest::newRow("a letter first") << "A0000000000113" << true;
    QTest::newRow("alphanumeric, first digit wrong") << "12ABC34501DE45" << false;
    QTest::newRow("alphanumeric, second digit wrong") << "12ABC34501DE36" << false;
    // With 'A' as 17 the first sum is 760, remainder 1, digit 0, and the second 746, remainder 9,
    // digit 2. The right ending is therefore 02, and 00 fails on its last digit.
    QTest::newRow("letters counted as 1 to 26 would give other digits") << "AB12CD34EF5600" << false;
    QTest::newRow("alphanumeric in lower case is not the form") << "12abc34501de35" << false;
    QTest::newRow("alphanumeric punctuated") << "12.ABC.345/01DE-35" << false;
}

void CoreTest::checkDigits()
{
    QFETCH(QString, cnpj);
    QFETCH(bool, valid);
    QCOMPARE(Core::hasValidCheckDigits(cnpj), valid);
}

// An empty message stands for a refused pair. bindingMessage() wants both CNPJs in their bare form
// and changes neither: punctuation is not stripped, letters are not raised, and wrong check digits
// pass.
void CoreTest::messageIsTheTwentyEightDigits_data()
{
    QTest::addColumn<QString>("softwareHouse");
    QTest::addColumn<QString>("taxpayer");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("the software house first") << "16716114000172" << "61099008000141"
                                              << QByteArray("1671611400017261099008000141");
    QTest::newRow("check digits are not this one's business") << "16716114000170" << "11111111111111"
                                                              << QByteArray("1671611400017011111111111111");
    QTest::newRow("punctuated") << "16.716.114/0001-72" << "61099008000141" << QByteArray();
    // A line end carried into the message would change what is signed. The pair is refused whole;
    // nothing is trimmed on the way.
    QTest::newRow("a line end") << "16716114000172" << "61099008000141\n" << QByteArray();
    QTest::newRow("13 digits") << "16716114000172" << "6109900800014" << QByteArray();
    QTest::newRow("digits of another script") << "16716114000172" << QString::fromUtf8("٦1099008000141")
                                              << QByteArray();
    // A code made elsewhere for such a pair is checked over the characters as written.
    QTest::newRow("alphanumeric taxpayer as written") << "16716114000172" << "12ABC34501DE35"
                                                      << QByteArray("1671611400017212ABC34501DE35");
    QTest::newRow("alphanumeric software house as written") << "PC3D315K000193" << "61099008000141"
                                                            << QByteArray("PC3D315K00019361099008000141");
    QTest::newRow("alphanumeric in lower case") << "16716114000172" << "12abc34501de35" << QByteArray();
    QTest::newRow("a letter among the check digits") << "16716114000172" << "12ABC34501DE3A" << QByteArray();
}

// An empty taxpayer counts as not given yet: it refuses nothing by itself, but an alphanumeric
// software house is refused without waiting for it. When both are alphanumeric, one sentence in
// the plural names both, the software house first.
void CoreTest::alphanumericPairRefused_data()
{
    QTest::addColumn<QString>("softwareHouse");
    QTest::addColumn<QString>("taxpayer");
    QTest::addColumn<QString>("named");  // what the sentence opens with; empty when nothing is refused

    QTest::newRow("both numeric") << "16716114000172" << "61099008000141" << QString();
    QTest::newRow("no taxpayer yet") << "16716114000172" << QString() << QString();
    QTest::newRow("alphanumeric taxpayer") << "16716114000172" << "12ABC34501DE35"
                                           << "O CNPJ do contribuinte (12.ABC.345/01DE-35) é alfanumérico.";
    QTest::newRow("alphanumeric software house") << "PC3D315K000193" << "61099008000141"
                                                 << "O CNPJ da software house (PC.3D3.15K/0001-93) é alfanumérico.";
    QTest::newRow("alphanumeric software house, no taxpayer")
        << "PC3D315K000193" << QString() << "O CNPJ da software house (PC.3D3.15K/0001-93) é alfanumérico.";
    QTest::newRow("both alphanumeric") << "PC3D315K000193" << "12ABC34501DE35"
                                       << "Os CNPJs da software house (PC.3D3.15K/0001-93) e do contribuinte "
                                          "(12.ABC.345/01DE-35) são alfanuméricos.";
}

void CoreTest::alphanumericPairRefused()
{
    QFETCH(QString, softwareHouse);
    QFETCH(QString, taxpayer);
    QFETCH(QString, named);
    const QString refusal = Core::alphanumericPairRefusal(softwareHouse, taxpayer);
    // An empty answer means that nothing is refused. Otherwise the text must open with the
    // sentence that names the CNPJ and close with the common reason; what may stand between the
    // two is not compared.
    if (named.isEmpty()) {
        QCOMPARE(refusal, QString());
        return;
    }
    QVERIFY2(refusal.startsWith(named + u' '), qPrintable(refusal));
    QVERIFY2(refusal.endsWith(QStringLiteral("O leiaute do S@T e do MF-e leva apenas CNPJs numéricos, e nenhuma regra "
                                             "foi publicada para os alfanuméricos: o Código de Vinculação não é gerado.")),
             qPrintable(refusal));
}

void CoreTest::messageIsTheTwentyEightDigits()
{
    QFETCH(QString, softwareHouse);
    QFETCH(QString, taxpayer);
    QFETCH(QByteArray, message);
    QCOMPARE(Core::bindingMessage(softwareHouse, taxpayer), message);
    // The length rule holds only for a pair that was accepted, 14 + 14 = 28 characters; a refused
    // one has length 0.
    if (!message.isEmpty())
        QCOMPARE(message.size(), Core::bindingMessageLength);
}

// Only a full CNPJ in its bare form gets punctuation, in groups of 2, 3, 3, 4 and 2 characters.
// Anything else comes back untouched, so a wrong text is never dressed up as a CNPJ.
void CoreTest::cnpjFormatted_data()
{
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("shown");

    QTest::newRow("numeric") << "61099008000141" << "61.099.008/0001-41";
    QTest::newRow("alphanumeric") << "12ABC34501DE35" << "12.ABC.345/01DE-35";
    QTest::newRow("alphanumeric, letters spread") << "PC3D315K000193" << "PC.3D3.15K/0001-93";
    QTest::newRow("13 characters, as it is") << "12ABC34501DE3" << "12ABC34501DE3";
    QTest::newRow("lower case is not the form, as it is") << "12abc34501de35" << "12abc34501de35";
}

void CoreTest::cnpjFormatted()
{
    QFETCH(QString, cnpj);
    QFETCH(QString, shown);
    QCOMPARE(Core::formatCnpj(cnpj), shown);
    // What is shown reads back as what was shown.
    if (shown != cnpj)
        QCOMPARE(Core::cnpjDigitsFromText(shown).value(), cnpj);
}

// A signature has as many bytes as the modulus, rounded up, and Base64 writes four characters for
// each group of three bytes, the last group filled up. 2048 bits are 256 bytes, 86 groups, 344
// characters; 3072 bits are 384 bytes, exactly 128 groups, 512 characters.
void CoreTest::codeLengthForKeySize_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("length");

    QTest::newRow("RSA-2048, what the device expects") << 2048 << 344;
    QTest::newRow("RSA-1024") << 1024 << 172;
    QTest::newRow("RSA-4096") << 4096 << 684;
    QTest::newRow("RSA-3072") << 3072 << 512;
    // Dividing 2047 by 8 without rounding up would give 255 bytes, 85 groups and a length of 340.
    QTest::newRow("a modulus of 2047 bits still takes 256 bytes") << 2047 << 344;
}

void CoreTest::codeLengthForKeySize()
{
    QFETCH(int, bits);
    QFETCH(int, length);
    QCOMPARE(Core::codeLengthForKeyBits(bits), length);
}

void CoreTest::wellFormedCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wellFormed");

    const QString code2048 = base64OfSize(256);
    QString nonCanonical = code2048;  // the bits that padding leaves over must be zero
    // 256 bytes are 85 groups of three and one byte more, so the last group is two characters and
    // two '='. The second of them, at size - 3, carries two bits of data and four spare ones. It
    // was 'g', 100000; 'B' is 000001, with a spare bit set. A lenient decoder drops the spare bits
    // and reads 'A' and 'B' there alike.
    nonCanonical[nonCanonical.size() - 3] = u'B';
    // Guards the edit above: with less padding, size - 3 would be some other character. A failure
    // returns from here before any row is added.
    QVERIFY(nonCanonical.endsWith(QStringLiteral("B==")) && code2048.endsWith(QStringLiteral("==")));

    QTest::newRow("RSA-2048 signature, 344 characters") << code2048 << true;
    QTest::newRow("RSA-4096 signature, 684 characters") << base64OfSize(512) << true;
    QTest::newRow("smallest RSA signature, 64 bytes") << base64OfSize(64) << true;
    QTest::newRow("largest RSA signature, 2048 bytes") << base64OfSize(2048) << true;
    // Both limits are inclusive: 64 bytes belong to a key of 512 bits, 2048 bytes to one of 16384.
    // These two rows are flawless Base64 and fail by their size alone.
    QTest::newRow("63 bytes: no RSA signature") << base64OfSize(63) << false;
    QTest::newRow("2049 bytes: no RSA signature") << base64OfSize(2049) << false;
    QTest::newRow("trailing newline") << code2048 + u'\n' << false;
    QTest::newRow("warning line beside the code") << "WARNING: something\n" + code2048 << false;
    QTest::newRow("non-canonical padding") << nonCanonical << false;
    QTest::newRow("padding missing") << code2048.chopped(2) << false;
    // Two characters give way to two '=', so the length stays 344 and only the place of the
    // padding is wrong.
    QTest::newRow("padding in the middle") << code2048.left(4) + "==" + code2048.mid(6) << false;
    QTest::newRow("URL-safe alphabet") << QString(code2048).replace(u'+', u'-').replace(u'/', u'_') << false;
    QTest::newRow("empty") << QString() << false;
}

void CoreTest::wellFormedCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, wellFormed);
    QCOMPARE(Core::isWellFormedBindingCode(text), wellFormed);
}

// The problems come in steps: no text, a character outside the alphabet, allowed characters in a
// form that standard Base64 does not have, and last a decoded size out of range. Padding that is
// missing or misplaced involves only allowed characters, so it belongs to the third step and not
// to the second.
void CoreTest::signatureOfCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Core::CodeFormProblem>("problem");

    using Problem = Core::CodeFormProblem;
    const QString code2048 = base64OfSize(256);
    QString strayBits = code2048;
    strayBits[strayBits.size() - 3] = u'B';
    QString accented = code2048;
    accented[10] = u'é';  // Latin-1, so that no conversion turns it into a '?' Base64 would refuse anyway

    QTest::newRow("RSA-2048 signature") << code2048 << Problem::None;
    // 128 bytes are 42 groups and two bytes more, which leaves one '='; the 384 bytes of the next
    // row are 128 full groups and leave none.
    QTest::newRow("one padding character") << base64OfSize(128) << Problem::None;
    QTest::newRow("no padding at all") << base64OfSize(384) << Problem::None;
    QTest::newRow("empty") << QString() << Problem::Empty;
    // Blanks and line ends are refused, not skipped, so a code copied from a terminal has to be
    // trimmed before it comes here.
    QTest::newRow("a line end after it") << code2048 + u'\n' << Problem::NotBase64;
    QTest::newRow("a blank inside") << code2048.left(100) + u' ' + code2048.mid(100) << Problem::NotBase64;
    QTest::newRow("an accented letter") << accented << Problem::NotBase64;
    QTest::newRow("URL-safe alphabet") << QString(code2048).replace(u'+', u'-').replace(u'/', u'_')
                                       << Problem::NotBase64;
    QTest::newRow("stray bits before the padding") << strayBits << Problem::NotStandardBase64;
    QTest::newRow("padding missing") << code2048.chopped(2) << Problem::NotStandardBase64;
    QTest::newRow("padding in the middle") << code2048.left(4) + "==" + code2048.mid(6)
                                           << Problem::NotStandardBase64;
    QTest::newRow("63 bytes") << base64OfSize(63) << Problem::NotSignatureSize;
    QTest::newRow("2049 bytes") << base64OfSize(2049) << Problem::NotSignatureSize;
}

void CoreTest::signatureOfCode()
{
    QFETCH(QString, code);
    QFETCH(Core::CodeFormProblem, problem);
    const Core::CodeSignature signature = Core::signatureOfCode(code);
    QCOMPARE(signature.cause(), problem);
    QCOMPARE(signature.succeeded(), problem == Core::CodeFormProblem::None);
    if (signature) {
        // One signature, one code: the bytes give the very text back.
        QCOMPARE(QString::fromLatin1(signature.value().toBase64()), code);
        // QByteArray::fromBase64() by default skips characters it does not know, so equal bytes
        // alone would say little about the text. Together with the round trip above, they tie one
        // text to one signature.
        QCOMPARE(signature.value(), QByteArray::fromBase64(code.toLatin1()));
    } else {
        QVERIFY(!signature.explanation().isEmpty());
    }
}

// The sentences are made while the table is built. base64OfSize(1) is Cw== and base64OfSize(2) is
// CzA=, both sound Base64, so the refusal is about the size and has to name it. Only the start of
// each sentence is compared.
void CoreTest::countOfOneInTheSingular_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("a CNPJ of one letter") << Core::cnpjDigitsFromText(QStringLiteral("A")).explanation()
                                          << "CNPJ com 1 caractere (deve ter 14)";
    QTest::newRow("a code of one byte") << Core::signatureOfCode(base64OfSize(1)).explanation()
                                        << "O código tem 1 byte, e uma assinatura RSA";
    QTest::newRow("a code of two bytes") << Core::signatureOfCode(base64OfSize(2)).explanation()
                                         << "O código tem 2 bytes, e uma assinatura RSA";
}

// A sentence built from a count says one thing in the singular.
void CoreTest::countOfOneInTheSingular()
{
    QFETCH(QString, said);
    QFETCH(QString, sentence);
    QVERIFY2(said.startsWith(sentence), qPrintable(said));
}

// A name as the system gives it: the same bytes back whatever they are, and shown on one line,
// escaped where a terminal would act on it or where it is not UTF-8.
void CoreTest::fileNamesShown_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80.xml") << QString::fromUtf8("café 😀.xml");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.xml") << "caf\\xe9.xml";
    // The literal is split because a hexadecimal escape takes in every hex digit after it, and the
    // b would be one. C0 AF is a slash spelled in two bytes, which UTF-8 forbids, so each byte is
    // shown on its own.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << "a\\xc0\\xafb";
    // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 may not encode. Likewise F4
    // 90 80 80 below would be U+110000, one past the last code point.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
    QTest::newRow("cut sequence at the end") << QByteArray("x\xe2\x82") << "x\\xe2\\x82";
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
    QTest::newRow("escape sequence and line end") << QByteArray("\x1b[2Jnome\r\nConfere") << "\\x1b[2Jnome\\r\\nConfere";
    // C2 9B is sound UTF-8 for U+009B. The escape therefore gives the number of the character, 9b,
    // and not its two bytes.
    QTest::newRow("DEL, C1 CSI, NUL and tab") << QByteArray("a\x7f\xc2\x9b\tb") << "a\\x7f\\x9b\\tb";
    // E2 80 AE is U+202E, which makes the text after it run from right to left. Unescaped, this
    // name could look like faturaexe.xml on the screen.
    QTest::newRow("direction turned") << QByteArray("fatura\xe2\x80\xaelmx.exe") << "fatura\\u202elmx.exe";
}

void CoreTest::fileNamesShown()
{
    QFETCH(QByteArray, native);
    QFETCH(QString, shown);
    // The way there and back must keep every byte, also those that are not UTF-8: a name that
    // changed on the way would mean another file or none.
    const QString name = Core::fileNameFromNative(native);
    QCOMPARE(Core::nativeFileName(name), native);
    QCOMPARE(Core::shownText(name), shown);
    // QString::fromUtf8() puts U+FFFD in place of what it cannot decode, so converting back gives
    // other bytes when something was undecodable: E9 in the Latin-1 row comes back as EF BF BD.
    QCOMPARE(Core::hasUndecodedBytes(name), QString::fromUtf8(native).toUtf8() != native);
}

// What a refusal to open says, explanation and details, is Portuguese: the system's words
// stay only in parentheses, as a diagnosis of a sentence of ours.
void CoreTest::refusalsSaidInPortuguese_data()
{
    // kind chooses the obstacle that the test builds at the path; for "missing" it builds nothing.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");  // a part of the explanation
    QTest::newRow("missing") << "missing" << "não existe";
    QTest::newRow("symbolic link loop") << "loop" << "links simbólicos";
    QTest::newRow("FIFO") << "fifo" << "não é um arquivo comum";
    QTest::newRow("folder") << "folder" << "é uma pasta";
    QTest::newRow("too large") << "large" << "mais que os 16 aceitos";
#ifdef Q_OS_WIN
    // Windows says a path under a file is not there at all.
    QTest::newRow("under a file") << "under file" << "não existe";
#else
    QTest::newRow("under a file") << "under file" << "não é uma pasta";
#endif
}

void CoreTest::refusalsSaidInPortuguese()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("alvo"));
    const QByteArray native = QFile::encodeName(path);
    // The obstacle sits at path in every row. Only the row under a file opens something else, a
    // name below it.
    QString opened = path;
    if (kind == QLatin1String("loop") || kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        // The link points to its own path, so following it never arrives and the system gives up.
        // Opening a FIFO for reading normally waits for a writer, and none comes: a plain open
        // would hang the test here.
        if (kind == QLatin1String("loop"))
            QCOMPARE(::symlink(native.constData(), native.constData()), 0);
        else
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
#else
        QSKIP("a link that loops and a FIFO are made only on Linux");
#endif
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("alvo")));
    } else if (kind == QLatin1String("large") || kind == QLatin1String("under file")) {
        // 17 bytes are one more than the limit set below. The file object ends with this block,
        // which closes it and writes out its buffer, so the bytes are in place before
        // openGuarded() looks.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(17, 'x')) == 17);
        if (kind == QLatin1String("under file"))
            opened = path + QStringLiteral("/dentro");
    }
    Core::GuardedOpenRules rules;
    rules.sizeLimit = 16;
    const Core::GuardedFile file = Core::openGuarded(opened, rules);
    QVERIFY(!file);
    const QString whole = file.explanation() + QStringLiteral(" | ") + file.details();
    // Printed in every row, so the sentences can be read in the test's output even when all is
    // well.
    qInfo().noquote() << whole;
    QVERIFY2(file.explanation().contains(said), qPrintable(whole));
    // Take out what parentheses hold, innermost first: what is left is ours.
    QString ours = whole;
    // The pattern matches only parentheses with no others inside, and the loop repeats it: "a (b
    // (c) d)" loses "(c)" in the first round and the rest of the bracket in the second.
    const QRegularExpression parenthesised(QStringLiteral("\\([^()]*\\)"));
    while (ours.contains(parenthesised))
        ours.remove(parenthesised);
    // The word boundaries let a Portuguese word pass that merely contains one of these: "modelo"
    // holds "mode" and does not match.
    const QRegularExpression english(
        QStringLiteral("\\b(stat|fstat|open|such|file|directory|too many|levels|regular|mode|more than|allowed)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!ours.contains(english), qPrintable(ours));
}

// These tests need no window system, so the program runs with a QCoreApplication and starts
// without a display.
QTEST_GUILESS_MAIN(CoreTest)
#include "tst_core.moc"
