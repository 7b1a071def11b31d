/*
 * Converts between pkcs11: URI text and the certificate it names. Parsing splits the text at the
 * first question mark, decodes each attribute, and stops at the first problem with the error set,
 * so a caller must check error before using the path. Matching then compares the decoded bytes
 * with a certificate's fields, and certificateUri writes text that the parser can read back.
 */
#include "token/pkcs11_uri.h"

#include <QCoreApplication>
#include <QStringList>

namespace Tokens {

namespace {

const QLatin1String scheme("pkcs11:");
const QStringList knownPathAttributes = {
    QStringLiteral("token"), QStringLiteral("serial"), QStringLiteral("manufacturer"), QStringLiteral("model"),
    QStringLiteral("object"), QStringLiteral("id"), QStringLiteral("type"),
};


// A value is made of characters and %XX escapes; a stray % makes the URI unusable.
bool decodeValue(const QString &text, QByteArray &value)
{
    // fromPercentEncoding does not report bad escapes, so they are looked for first. "%41" passes
    // and becomes "A"; "%4" fails because two digits must follow the percent sign.
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == '%'
            && (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw.at(i + 1)))
                || !isxdigit(static_cast<unsigned char>(raw.at(i + 2)))))
            return false;
    }
    value = QByteArray::fromPercentEncoding(raw);
    return true;
}

QString encodeValue(const QByteArray &value)
{
    return QString::fromLatin1(value.toPercentEncoding());
}

// Every byte escaped, as an identifier is binary.
QString encodeBytes(const QByteArray &value)
{
    QString text;
    // Setting bit 8 keeps the leading zero: byte 0x0A becomes 0x10A, printed as "10a", and
    // dropping the first digit leaves "0A".
    for (const char byte : value)
        text += QLatin1Char('%') + QString::number(uchar(byte) | 0x100, 16).mid(1).toUpper();
    return text;
}

// One name=value of the path or the query; false, with the error set, when malformed.
bool splitAttribute(const QString &part, QString &name, QByteArray &value, Pkcs11Uri &uri)
{
    const qsizetype equals = part.indexOf(u'=');
    name = part.left(equals);
    if (equals < 0 || !decodeValue(part.mid(equals + 1), value)) {
        uri.error = QStringLiteral("atributo malformado na URI pkcs11: %1").arg(part);
        return false;
    }
    return true;
}

} // namespace

bool isPkcs11Uri(const QString &text)
{
    // Only the scheme ignores case. Attribute names are compared exactly, so "PKCS11:token=A" is
    // accepted and "pkcs11:Token=A" is refused.
    return text.startsWith(scheme, Qt::CaseInsensitive);
}

Pkcs11Uri parsePkcs11Uri(const QString &text)
{
    Pkcs11Uri uri;
    if (!isPkcs11Uri(text)) {
        uri.error = QStringLiteral("não é uma URI pkcs11:");
        return uri;
    }
    const QString rest = text.mid(scheme.size());
    const qsizetype queryStart = rest.indexOf(u'?');
    // Without a question mark queryStart is -1, and left(-1) returns the whole string, so
    // everything is path.
    const QString pathText = rest.left(queryStart);
    const QString queryText = queryStart < 0 ? QString() : rest.mid(queryStart + 1);

    QString name;
    QByteArray value;
    for (const QString &part : pathText.split(u';', Qt::SkipEmptyParts)) {
        if (!splitAttribute(part, name, value, uri))
            return uri;
        if (name.startsWith(QLatin1String("x-")))
            continue;  // another program's own attribute
        // Refused rather than skipped: ignoring a condition would let the URI match more
        // certificates than it was written for.
        if (!knownPathAttributes.contains(name)) {
            uri.error = QStringLiteral("a URI pkcs11: tem um atributo que este programa não usa: %1").arg(name);
            return uri;
        }
        // QMap::insert would replace the first value silently, so a repeated name is caught before
        // it.
        if (uri.path.contains(name)) {
            uri.error = QStringLiteral("o atributo %1 aparece duas vezes na URI pkcs11:").arg(name);
            return uri;
        }
        uri.path.insert(name, value);
    }
    // The type is checked only here, as uriMatches does not look at it. A private key's URI is
    // accepted too, because the key shares its id with the certificate.
    if (uri.path.contains(QStringLiteral("type")) && uri.path.value(QStringLiteral("type")) != "cert"
        && uri.path.value(QStringLiteral("type")) != "private") {
        uri.error = QStringLiteral("a URI pkcs11: deve indicar um certificado (type=cert) ou a sua chave "
                                   "(type=private)");
        return uri;
    }

    for (const QString &part : queryText.split(u'&', Qt::SkipEmptyParts)) {
        if (!splitAttribute(part, name, value, uri))
            return uri;
        if (name == QLatin1String("pin-value") || name == QLatin1String("pin-source")) {
            uri.error = QStringLiteral("o PIN não pode vir na URI pkcs11: (%1), que fica visível na linha de comando; "
                                       "informe-o como a senha de um certificado em arquivo")
                            .arg(name);
            return uri;
        }
        // Other query attributes are ignored, unlike those of the path, since they do not narrow
        // which certificate is meant. If module-path is repeated, the last one stands.
        if (name == QLatin1String("module-path"))
            uri.modulePath = QString::fromUtf8(value);
    }
    return uri;
}

bool uriMatches(const Pkcs11Uri &uri, const TokenCertificate &certificate)
{
    // An attribute absent from the path matches anything, so a URI with only a token label fits
    // every certificate on that token, and an empty path fits all. One that is present must be
    // equal byte for byte, even when empty.
    const auto matches = [&uri](const char *name, const QByteArray &value) {
        const QString key = QLatin1String(name);
        return !uri.path.contains(key) || uri.path.value(key) == value;
    };
    return matches("token", certificate.tokenLabel.toUtf8()) && matches("serial", certificate.tokenSerial.toUtf8())
        && matches("manufacturer", certificate.tokenManufacturer.toUtf8())
        && matches("model", certificate.tokenModel.toUtf8()) && matches("object", certificate.label.toUtf8())
        && matches("id", certificate.id);
}

QString certificateUri(const TokenCertificate &certificate, const QString &modulePath)
{
    // Token and serial are written even when empty; id and object only when the certificate has
    // them. Values are escaped, so a semicolon in a label becomes %3B and does not split the
    // attribute.
    QString uri = scheme + QStringLiteral("token=") + encodeValue(certificate.tokenLabel.toUtf8())
        + QStringLiteral(";serial=") + encodeValue(certificate.tokenSerial.toUtf8());
    if (!certificate.id.isEmpty())
        uri += QStringLiteral(";id=") + encodeBytes(certificate.id);
    if (!certificate.label.isEmpty())
        uri += QStringLiteral(";object=") + encodeValue(certificate.label.toUtf8());
    uri += QStringLiteral(";type=cert");
    if (!modulePath.isEmpty())
        uri += QStringLiteral("?module-path=") + encodeValue(modulePath.toUtf8());
    return uri;
}

} // namespace Tokens
