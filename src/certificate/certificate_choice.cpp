#include "certificate/certificate_choice.h"

#include "core/cnpj.h"

#include <QStringList>

namespace Certificates {

namespace {

using Choice = Core::Result<DerCertificate>;

Choice chosen(DerCertificate certificate, qsizetype among, const QString &why)
{
    certificate.facts.choiceNote = QStringLiteral("O arquivo tem %1 certificados; foi usado o de %2, %3.")
                                       .arg(among)
                                       .arg(certificateName(certificate.facts), why);
    return Choice::success(std::move(certificate));
}

Choice ambiguous(const std::vector<const DerCertificate *> &candidates, const QString &softwareHouseCnpj)
{
    QStringList names;
    for (const DerCertificate *candidate : candidates)
        names << certificateName(candidate->facts);
    const QString how = softwareHouseCnpj.isEmpty()
                            ? QStringLiteral("Informe o CNPJ da software house ou use um arquivo só com o "
                                             "certificado dela.")
                            : QStringLiteral("Use um arquivo só com o certificado da software house (CNPJ %1).")
                                  .arg(Core::formatCnpj(softwareHouseCnpj));
    return Choice::failure(Core::FailureCause::Unknown,
                           QStringLiteral("O arquivo tem %1 certificados que podem ser o da software house: %2. "
                                          "Não é possível saber qual usar. %3")
                               .arg(candidates.size())
                               .arg(names.join(QStringLiteral("; ")), how),
                           QStringLiteral("several end-entity certificates"));
}

} // namespace

QString certificateName(const CertificateFacts &facts)
{
    const QString holder =
        facts.subjectCommonName.isEmpty() ? QStringLiteral("um certificado sem nome") : facts.subjectCommonName;
    return facts.cnpj.isEmpty() ? QStringLiteral("%1 (sem CNPJ)").arg(holder)
                                : QStringLiteral("%1 (CNPJ %2)").arg(holder, Core::formatCnpj(facts.cnpj));
}

Core::Result<DerCertificate> chooseCertificate(const std::vector<DerCertificate> &certificates,
                                               const QString &softwareHouseCnpj)
{
    if (certificates.size() == 1)
        return Choice::success(certificates.front());
    // An authority's certificate never signs a code: those of the chain, marked as such or
    // issuers of another certificate of the file, are passed over.
    const auto issuedAnother = [&certificates](const DerCertificate &candidate) {
        for (const DerCertificate &other : certificates) {
            if (&other != &candidate && other.issuerNameDer == candidate.subjectNameDer)
                return true;
        }
        return false;
    };
    std::vector<const DerCertificate *> candidates;
    for (const bool markedCountsToo : {true, false}) {
        for (const DerCertificate &certificate : certificates) {
            if (!issuedAnother(certificate) && !(markedCountsToo && certificate.certificateAuthority))
                candidates.push_back(&certificate);
        }
        if (!candidates.empty())
            break;
    }
    if (candidates.empty()) {
        for (const DerCertificate &certificate : certificates)
            candidates.push_back(&certificate);
    }
    const qsizetype among = qsizetype(certificates.size());
    if (!softwareHouseCnpj.isEmpty()) {
        std::vector<const DerCertificate *> ofSoftwareHouse;
        for (const DerCertificate *candidate : candidates) {
            if (candidate->facts.cnpj == softwareHouseCnpj)
                ofSoftwareHouse.push_back(candidate);
        }
        if (ofSoftwareHouse.size() == 1)
            return chosen(*ofSoftwareHouse.front(), among, QStringLiteral("o que tem o CNPJ da software house"));
        if (ofSoftwareHouse.size() > 1)
            return ambiguous(ofSoftwareHouse, softwareHouseCnpj);
    }
    if (candidates.size() == 1)
        return chosen(*candidates.front(), among, QStringLiteral("o único que não é de uma autoridade certificadora"));
    return ambiguous(candidates, softwareHouseCnpj);
}

} // namespace Certificates
