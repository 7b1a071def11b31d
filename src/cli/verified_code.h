#pragma once

#include "certificate/code_verification.h"
#include "cli/signing_key.h"

#include <QString>

#include <memory>

namespace Cli {

// Makes the codes of one thread: each signed with the key and verified against its
// certificate. One per thread.
class CodeMaker
{
public:
    explicit CodeMaker(const SigningKey &key);

    // The binding code of the software house's CNPJ followed by the taxpayer's; empty, with
    // the reason in Portuguese in `problem`, when no verified code came out.
    QString verifiedCode(const QString &softwareHouseCnpj, const QString &taxpayerCnpj, QString &problem);

private:
    std::unique_ptr<KeySigner> m_signer;
    Certificates::CodeVerifier m_verifier;
    const QString m_mismatch;  // the key's reason for a code that does not verify
};

} // namespace Cli
