#include "cli/verified_code.h"

#include "certificate/code_verification.h"
#include "signing/failure_cause.h"

#include <QCoreApplication>

namespace Cli {

CodeMaker::CodeMaker(const Certificates::OpenedCertificate &certificate)
    : m_signer(certificate), m_verifier(certificate.facts().publicKeyDer)
{
}

QString CodeMaker::verifiedCode(const QString &softwareHouseCnpj, const QString &taxpayerCnpj, QString &problem)
{
    const QByteArray message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();
    const QByteArray signature = m_signer.sign(message);
    if (signature.isEmpty()) {
        problem = QCoreApplication::translate("Cli", "a chave do certificado não assinou a mensagem");
        return {};
    }
    const QString code = Certificates::bindingCodeText(signature);
    if (!m_verifier.verify(message, code)) {
        problem = Signing::causeDescription(Signing::FailureCause::CodeDoesNotMatchCertificate);
        return {};
    }
    return code;
}

} // namespace Cli
