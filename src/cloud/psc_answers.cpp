#include "cloud/psc_answers.h"

#include "core/one_line_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace Cloud {

namespace {

template <typename Value>
CloudResult<Value> badAnswer(const QString &text, const QString &details = {})
{
    return CloudResult<Value>::failure(CloudFailure::BadAnswer, text, details);
}

// The body as JSON, or the parser's words.
std::optional<QJsonDocument> jsonOf(const QByteArray &body, QString &parserWords)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        parserWords = QStringLiteral("%1, no byte %2").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    return document;
}

// The answer's list: the body itself when it is an array, else the object's field; a
// failure naming `what` when the body is no JSON.
CloudResult<QJsonArray> listIn(const QByteArray &body, const QString &field, const QString &what)
{
    QString words;
    const std::optional<QJsonDocument> json = jsonOf(body, words);
    if (!json)
        return badAnswer<QJsonArray>(QStringLiteral("%1 não é um JSON válido.").arg(what), words);
    return CloudResult<QJsonArray>::success(json->isArray() ? json->array() : json->object().value(field).toArray());
}

// A Base64 text, standard or URL-safe, strictly: nothing but its alphabet.
std::optional<QByteArray> base64Bytes(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    for (const QByteArray::FromBase64Result &decoded :
         {QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors),
          QByteArray::fromBase64Encoding(bytes, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors)}) {
        if (decoded && !decoded.decoded.isEmpty())
            return decoded.decoded;
    }
    return std::nullopt;
}

// An id the PSC sent, as a reason quotes it: one line of plain text, and short, whatever the
// PSC put in it.
QString shownId(const QString &id)
{
    constexpr qsizetype longest = 40;
    return Core::oneLineText(id.size() > longest ? id.left(longest) + QStringLiteral("…") : id);
}

// The first of the names the object has as a string.
QString firstString(const QJsonObject &object, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString())
            return value.toString();
    }
    return {};
}

} // namespace

QString encodedHash(const QByteArray &sha256, HashEncoding encoding)
{
    return QString::fromLatin1(encoding == HashEncoding::Hex ? sha256.toHex() : sha256.toBase64());
}

QByteArray signatureRequestBody(const QString &alias, const QList<HashToSign> &hashes, HashEncoding encoding)
{
    QJsonArray array;
    for (const HashToSign &hash : hashes) {
        array.append(QJsonObject{{QStringLiteral("id"), hash.id},
                                 {QStringLiteral("alias"), alias},
                                 {QStringLiteral("hash"), encodedHash(hash.sha256, encoding)},
                                 {QStringLiteral("hash_algorithm"), QLatin1String(sha256Oid)},
                                 {QStringLiteral("signature_format"), QStringLiteral("RAW")}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("certificate_alias"), alias}, {QStringLiteral("hashes"), array}})
        .toJson(QJsonDocument::Compact);
}

CloudResult<QByteArray> accessTokenFrom(const QByteArray &body)
{
    QString words;
    const std::optional<QJsonDocument> json = jsonOf(body, words);
    if (!json)
        return badAnswer<QByteArray>(QStringLiteral("a resposta do PSC à autorização não é um JSON válido."), words);
    const QString token = json->object().value(QStringLiteral("access_token")).toString();
    if (token.isEmpty())
        return badAnswer<QByteArray>(QStringLiteral("a resposta do PSC à autorização não traz access_token."));
    return CloudResult<QByteArray>::success(token.toUtf8());
}

CloudResult<QList<DiscoveredCertificate>> certificatesFrom(const QByteArray &body)
{
    using Listed = QList<DiscoveredCertificate>;
    const CloudResult<QJsonArray> array =
        listIn(body, QStringLiteral("certificates"), QStringLiteral("a lista de certificados do PSC"));
    if (!array)
        return CloudResult<Listed>::failure(array);
    Listed certificates;
    for (const QJsonValue &item : array.value()) {
        const QJsonObject object = item.toObject();
        DiscoveredCertificate certificate;
        certificate.alias = firstString(object, {"alias", "certificate_alias"});
        const QString text = firstString(object, {"certificate", "certificado"}).trimmed();
        if (text.startsWith(QLatin1String("-----BEGIN"))) {
            certificate.certificate = text.toLatin1();
        } else if (const std::optional<QByteArray> der = base64Bytes(QString(text).remove(QRegularExpression(QStringLiteral("\\s"))))) {
            certificate.certificate = *der;
        }
        if (certificate.alias.isEmpty() || certificate.certificate.isEmpty())
            return badAnswer<Listed>(QStringLiteral("a lista de certificados do PSC tem um item sem alias ou sem "
                                                    "certificado legível."));
        certificates << certificate;
    }
    return CloudResult<Listed>::success(certificates);
}

CloudResult<QHash<QString, QByteArray>> signaturesFrom(const QByteArray &body, const QStringList &idsAsked)
{
    using Signatures = QHash<QString, QByteArray>;
    const CloudResult<QJsonArray> listed =
        listIn(body, QStringLiteral("signatures"), QStringLiteral("a resposta do PSC às assinaturas"));
    if (!listed)
        return CloudResult<Signatures>::failure(listed);
    const QJsonArray &array = listed.value();
    if (array.size() != idsAsked.size())
        return badAnswer<Signatures>(QStringLiteral("o PSC devolveu %1 assinaturas para %2 resumos pedidos.")
                                         .arg(array.size())
                                         .arg(idsAsked.size()));
    const QSet<QString> asked(idsAsked.cbegin(), idsAsked.cend());
    Signatures signatures;
    for (const QJsonValue &item : array) {
        const QJsonObject object = item.toObject();
        const QString id = object.value(QStringLiteral("id")).isDouble()
                               ? QString::number(object.value(QStringLiteral("id")).toInteger())
                               : object.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            return badAnswer<Signatures>(QStringLiteral("o PSC devolveu uma assinatura sem id."));
        if (!asked.contains(id))
            return badAnswer<Signatures>(QStringLiteral("o PSC devolveu uma assinatura de id %1, que não foi pedido.")
                                             .arg(shownId(id)));
        if (signatures.contains(id))
            return badAnswer<Signatures>(QStringLiteral("o PSC devolveu duas assinaturas de id %1.").arg(shownId(id)));
        const std::optional<QByteArray> bytes = base64Bytes(firstString(object, {"raw_signature", "signature"}));
        if (!bytes)
            return badAnswer<Signatures>(
                QStringLiteral("a assinatura de id %1 devolvida pelo PSC não é um texto Base64.").arg(shownId(id)));
        signatures.insert(id, *bytes);
    }
    // Each answer has an id asked and none twice, as many as asked: every id asked is there.
    return CloudResult<Signatures>::success(signatures);
}

} // namespace Cloud
