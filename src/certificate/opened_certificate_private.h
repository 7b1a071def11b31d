#pragma once

#include "certificate/certificate_facts.h"
#include "certificate/opened_certificate.h"
#include "certificate/openssl_handles.h"

namespace Certificates {

struct OpenedCertificate::Private
{
    EvpPkeyHandle key;
    CertificateFacts facts;
};

} // namespace Certificates
