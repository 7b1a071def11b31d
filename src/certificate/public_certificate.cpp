#include "certificate/public_certificate.h"

#include "certificate/certificate_file.h"
#include "certificate/der_certificate.h"
#include "core/failure_cause.h"
#include "core/guarded_open.h"

#include <QIODevice>

namespace Certificates {

namespace {

const QByteArray pemBegin = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");
const QByteArray pemEnd = QByteArrayLiteral("-----END CERTIFICATE-----");

// The DER bytes of the first PEM certificate in contents; empty when there is none.
QByteArray derOfPem(const QByteArray &contents)
{
    const qsizetype begin = contents.indexOf(pemBegin);
    if (begin < 0)
        return {};
    const qsizetype bodyStart = begin + pemBegin.size();
    const qsizetype end = contents.indexOf(pemEnd, bodyStart);
    if (end < 0)
        return {};
    QByteArray body = contents.mid(bodyStart, end - bodyStart);
    body.replace('\r', QByteArray()).replace('\n', QByteArray()).replace(' ', QByteArray()).replace('\t', QByteArray());
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

PublicCertificate notACertificate(const QString &details)
{
    return PublicCertificate::failure(
        Core::FailureCause::NotPkcs12,
        QStringLiteral("O arquivo escolhido não é um certificado X.509 (PEM ou DER: .cer, .crt, .pem, .der) "
                       "nem um PKCS #12 (p12 / pfx) válido."),
        details);
}

} // namespace

PublicCertificate readPublicCertificate(const QByteArray &contents)
{
    const bool pem = contents.contains(pemBegin);
    const QByteArray der = pem ? derOfPem(contents) : contents;
    if (der.isEmpty())
        return notACertificate(QStringLiteral("PEM block without a readable certificate"));
    std::optional<DerCertificate> certificate = readDerCertificate(der);
    if (!certificate)
        return notACertificate(pem ? QStringLiteral("PEM block is not one whole X.509 certificate")
                                   : QStringLiteral("not one whole DER X.509 certificate"));
    certificate->facts.privateKeyMatches = false;
    return PublicCertificate::success(certificate->facts);
}

PublicCertificate readPublicCertificateFile(const QString &path)
{
    const CertificateFileContents file = readCertificateFile(path);
    if (file.cause != Core::FailureCause::None)
        return PublicCertificate::failure(file.cause, {}, file.diagnostics);
    return readPublicCertificate(QByteArray::fromRawData(file.bytes.data(), file.bytes.size()));
}

bool looksLikePublicCertificate(const QString &path)
{
    const Core::GuardedFile file = Core::openGuarded(path, {maximumCertificateFileSize, false, {}});
    if (!file)
        return false;
    const QByteArray start = file.value()->read(64 * 1024);
    if (start.contains(pemBegin))
        return true;
    // Both start with a SEQUENCE; a PKCS #12 file's first element is its version (INTEGER 3),
    // a certificate's is the tbsCertificate (another SEQUENCE).
    if (start.size() < 8 || quint8(start.at(0)) != 0x30)
        return false;
    const quint8 lengthByte = quint8(start.at(1));
    const int skip = lengthByte < 0x80 ? 2 : 2 + (lengthByte & 0x7f);
    return skip < start.size() && quint8(start.at(skip)) == 0x30;
}

} // namespace Certificates
