// Elsewhere than on Windows no store reference is ever made (see readCertificateReference):
// these are never reached, and say so if they are.
#include "code_service/session_private.h"

namespace CodeService {

namespace {

const QString noStore = QStringLiteral("o repositório de certificados do Windows só existe no Windows.");

} // namespace

SessionKey SigningSession::Private::openStoreKey(const CertificateReference &, const QString &, const QString &)
{
    return SessionKey::failure(SessionFailure::Unusable, noStore);
}

SessionCertificate SigningSession::Private::storeCertificate(const CertificateReference &)
{
    return SessionCertificate::failure(SessionFailure::Unusable, noStore);
}

} // namespace CodeService
