#include "cli/verified_code.h"

#include "certificate/code_verification.h"
#include "signing/failure_cause.h"

#include <QCoreApplication>

namespace Cli {

QString verifiedCode(const Certificates::OpenedCertificate &certificate, const QString &softwareHouseCnpj,
                     const QString &taxpayerCnpj, QString &problem)
{
    const QByteArray message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();
    const QByteArray signature = certificate.sign(message);
    if (signature.isEmpty()) {
        problem = QCoreApplication::translate("Cli", "a chave do certificado não assinou a mensagem");
        return {};
    }
    const QString code = Certificates::bindingCodeText(signature);
    if (!Certificates::verifyBindingCode(certificate.facts().publicKeyDer, message, code)) {
        problem = Signing::causeDescription(Signing::FailureCause::CodeDoesNotMatchCertificate);
        return {};
    }
    return code;
}

} // namespace Cli
