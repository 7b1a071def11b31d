#include "cli/certificate_gate.h"

#include "certificate/certificate_rules.h"
#include "signing/failure_cause.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

namespace Cli {

ExitStatus openAndCheckCertificate(const QString &path, const QString &password, const QString &softwareHouseCnpj,
                                   const QString &taxpayerCnpj, bool acceptWarnings,
                                   Certificates::OpenResult &opened)
{
    QTextStream err(stderr);
    opened = Certificates::openPkcs12(path, password);
    if (!opened.certificate) {
        err << QCoreApplication::translate("Cli", "Erro: o certificado não foi aberto. %1")
                   .arg(Signing::causeDescription(opened.cause))
            << '\n';
        if (!opened.diagnostics.isEmpty())
            err << QCoreApplication::translate("Cli", "Detalhes: %1").arg(opened.diagnostics.trimmed()) << '\n';
        return CertificateNotOpened;
    }

    // Without a taxpayer the software house stands in for one: nothing about a taxpayer
    // can then be found, and what concerns the certificate alone still is.
    const bool forList = taxpayerCnpj.isEmpty();
    QList<Certificates::Finding> findings = Certificates::checkBeforeSigning(
        opened.certificate->facts(), softwareHouseCnpj, forList ? softwareHouseCnpj : taxpayerCnpj,
        QDateTime::currentDateTimeUtc().date());
    if (forList) {
        findings.removeIf(
            [](const Certificates::Finding &finding) { return finding.kind == Certificates::FindingKind::TaxpayerCheckDigits; });
    }

    if (Certificates::blocksSigning(findings)) {
        for (const Certificates::Finding &finding : findings) {
            if (finding.level == Certificates::FindingLevel::Block)
                err << QCoreApplication::translate("Cli", "Erro: %1").arg(finding.text) << '\n';
        }
        return BlockedByChecks;
    }
    for (const Certificates::Finding &finding : findings)
        err << QCoreApplication::translate("Cli", "Aviso: %1").arg(finding.text) << '\n';
    if (!findings.isEmpty() && !acceptWarnings) {
        err << QCoreApplication::translate("Cli", "Nada foi assinado. Para gerar assim mesmo, use --aceitar-avisos.")
            << '\n';
        return BlockedByChecks;
    }
    return Success;
}

} // namespace Cli
