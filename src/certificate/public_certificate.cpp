/*
 * Takes a certificate without its key from raw bytes to its facts: the bytes become a bundle, one
 * certificate of it is chosen, and its facts go back to the caller. A failure to read the bundle
 * or to choose is handed on with its own cause and words. The path form loads the file and then
 * takes the same way.
 */
#include "certificate/public_certificate.h"

#include "certificate/certificate_bundle.h"
#include "certificate/certificate_choice.h"
#include "certificate/certificate_file.h"
#include "certificate/certificate_file_kind.h"
#include "core/failure_cause.h"

namespace Certificates {

PublicCertificate readPublicCertificate(const QByteArray &contents, const QString &softwareHouseCnpj)
{
    const CertificateBundle bundle = readCertificateBundle(contents);
    if (!bundle)
        return PublicCertificate::failure(bundle);
    Core::Result<DerCertificate> chosen = chooseCertificate(bundle.value(), softwareHouseCnpj);
    if (!chosen)
        return PublicCertificate::failure(chosen);
    CertificateFacts facts = chosen.value().facts;
    facts.privateKeyMatches = false;
    return PublicCertificate::success(facts);
}

PublicCertificate readPublicCertificateFile(const QString &path, const QString &softwareHouseCnpj)
{
    const CertificateFileContents file = readCertificateFile(path);
    if (file.cause != Core::FailureCause::None)
        return PublicCertificate::failure(file.cause, Core::causeDescription(file.cause), file.diagnostics);
    // The array borrows file.bytes without copying, so file has to stay alive until this call
    // returns.
    return readPublicCertificate(QByteArray::fromRawData(file.bytes.data(), file.bytes.size()), softwareHouseCnpj);
}

bool looksLikePublicCertificate(const QString &path)
{
    return lookAtCertificateFile(path).kind == CertificateFileKind::CertificatesOnly;
}

} // namespace Certificates
