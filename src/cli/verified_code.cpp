#include "cli/verified_code.h"

#include "certificate/code_verification.h"
#include "signing/failure_cause.h"

#include <QCoreApplication>

namespace Cli {

QString verifiedCode(const SigningKey &key, const QString &softwareHouseCnpj,
                     const QString &taxpayerCnpj, QString &problem)
{
    const QByteArray message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();
    const QByteArray signature = key.sign(message, problem);
    if (signature.isEmpty())
        return {};
    const QString code = Certificates::bindingCodeText(signature);
    if (!Certificates::verifyBindingCode(key.facts().publicKeyDer, message, code)) {
        problem = Signing::causeDescription(Signing::FailureCause::CodeDoesNotMatchCertificate);
        return {};
    }
    return code;
}

QByteArray FileKey::sign(const QByteArray &message, QString &problem) const
{
    const QByteArray signature = m_certificate->sign(message);
    if (signature.isEmpty())
        problem = QCoreApplication::translate("Cli", "a chave do certificado não assinou a mensagem");
    return signature;
}

} // namespace Cli
