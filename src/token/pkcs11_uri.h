#pragma once

#include "token/token_certificate.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Tokens {

// A pkcs11: URI that names a certificate on a token (RFC 7512).
struct Pkcs11Uri
{
    QMap<QString, QByteArray> path;  // token, serial, manufacturer, model, object, id, type: decoded
    QString modulePath;              // the query's module-path, or empty
    QString error;                   // in Portuguese, why the text cannot be used; empty when it can
};

bool isPkcs11Uri(const QString &text);

// Reads the URI. A PIN in it (pin-value, pin-source) is refused: the URI stands on command
// lines and in scripts, where others read it.
Pkcs11Uri parsePkcs11Uri(const QString &text);

// Whether every attribute of the URI's path names the certificate or its token.
bool uriMatches(const Pkcs11Uri &uri, const TokenCertificate &certificate);

// The URI that names the certificate on its token, with module-path unless it is empty.
QString certificateUri(const TokenCertificate &certificate, const QString &modulePath = {});

} // namespace Tokens
