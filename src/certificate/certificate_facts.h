#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Certificates {

// What the program knows of the certificate that belongs to the private key it holds.
struct CertificateFacts
{
    // The CNPJ the certificate names (numeric or alphanumeric, as Core::isCnpjText): from the
    // subjectAltName otherName 2.16.76.1.3.3, else after the last ':' of the subject's CN;
    // empty when neither.
    QString cnpj;
    // The kind its policy names: "A1", "A3", "SE-S", "SE-H", ..., "ICP-Brasil, política <OID>"
    // or "fora da ICP-Brasil" (see certificate_policy.h).
    QString kind;
    // As shown: control characters escaped (Core::shownText).
    QString subjectCommonName;
    QString issuerCommonName;
    QDateTime notBefore;  // UTC; invalid when the certificate's date could not be read
    QDateTime notAfter;
    QString keyType;      // "RSA", "RSA-PSS", "EC", ... as OpenSSL names it
    int keyBits = 0;
    bool privateKeyMatches = false;  // the private key is the certificate's own
    // An authority's certificate (basicConstraints CA with a key usage for signing certificates),
    // which signs no code. A self-signed certificate without a key usage, as tools make by
    // default, is not taken for one.
    bool issuesCertificates = false;
    QByteArray publicKeyDer;         // SubjectPublicKeyInfo, DER
    QByteArray certificateDer;       // the whole certificate, DER: its thumbprints; empty where not read
    // How this certificate (or key) was chosen among others in the same file, in Portuguese,
    // for the front ends to say; empty when the file held no other to choose from.
    QString choiceNote;
};

} // namespace Certificates
