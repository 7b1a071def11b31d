#pragma once

#include "certificate/code_verification.h"
#include "certificate/opened_certificate.h"

#include <QString>

namespace Cli {

// Makes the codes of one thread: each signed with the certificate's key and verified
// against the certificate. One per thread.
class CodeMaker
{
public:
    explicit CodeMaker(const Certificates::OpenedCertificate &certificate);

    // The binding code of the software house's CNPJ followed by the taxpayer's; empty, with
    // the reason in Portuguese in `problem`, when no verified code came out.
    QString verifiedCode(const QString &softwareHouseCnpj, const QString &taxpayerCnpj, QString &problem);

private:
    Certificates::CertificateSigner m_signer;
    Certificates::CodeVerifier m_verifier;
};

} // namespace Cli
