#include "code_service/certificate_review.h"

#include <QDateTime>

namespace CodeService {

QStringList CertificateReview::texts() const
{
    const bool onlyBlocks = blocked();
    QStringList said;
    for (const Certificates::Finding &finding : findings) {
        if (!onlyBlocks || finding.level == Certificates::FindingLevel::Block)
            said << finding.text;
    }
    return said;
}

CertificateReview reviewForOneCode(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                                   const QString &taxpayerCnpj)
{
    return {Certificates::checkBeforeSigning(facts, softwareHouseCnpj, taxpayerCnpj,
                                             QDateTime::currentDateTimeUtc().date())};
}

CertificateReview reviewForChecking(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                                    const QString &taxpayerCnpj)
{
    CertificateReview review = reviewForOneCode(facts, softwareHouseCnpj, taxpayerCnpj);
    review.findings.removeIf([](const Certificates::Finding &finding) {
        return finding.kind == Certificates::FindingKind::KeyMismatch;
    });
    return review;
}

CertificateReview reviewForList(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj)
{
    return {Certificates::checkCertificateAlone(facts, softwareHouseCnpj, QDateTime::currentDateTimeUtc().date())};
}

} // namespace CodeService
