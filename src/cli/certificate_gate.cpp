#include "cli/certificate_gate.h"

#include "certificate/certificate_rules.h"
#include "certificate/pkcs12_reader.h"
#include "cli/interruption.h"
#include "cli/password_source.h"
#include "core/failure_cause.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

namespace Cli {

ExitStatus openFileKey(const Request &request, std::unique_ptr<SigningKey> &key)
{
    QTextStream err(stderr);
    QString problem;
    std::optional<QString> password = readPassword(request.passwordFromStandardInput,
                                                   QCoreApplication::translate("Cli", "Senha do certificado: "), problem);
    if (!password) {
        if (interrupted())
            return Interrupted;
        err << QCoreApplication::translate("Cli", "Erro: %1.").arg(problem) << '\n';
        return UsageError;
    }
    Certificates::OpenResult opened = [&] {
        const ExitAtOnceOnInterruption nothingToUndo;
        return Certificates::openPkcs12(request.certificatePath, *password);
    }();
    password->fill(u'\0');
    if (!opened.certificate) {
        err << QCoreApplication::translate("Cli", "Erro: o certificado não foi aberto. %1")
                   .arg(Core::causeDescription(opened.cause))
            << '\n';
        if (!opened.diagnostics.isEmpty())
            err << QCoreApplication::translate("Cli", "Detalhes: %1").arg(opened.diagnostics.trimmed()) << '\n';
        return CertificateNotOpened;
    }
    const ExitStatus checked = checkCertificate(opened.certificate->facts(), request.softwareHouseCnpj,
                                                request.taxpayerCnpj, request.acceptWarnings);
    if (checked == Success)
        key = std::make_unique<FileKey>(std::move(opened.certificate));
    return checked;
}

ExitStatus checkCertificate(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj, bool acceptWarnings)
{
    QTextStream err(stderr);
    // Without a taxpayer the software house stands in for one: nothing about a taxpayer
    // can then be found, and what concerns the certificate alone still is.
    const bool forList = taxpayerCnpj.isEmpty();
    QList<Certificates::Finding> findings = Certificates::checkBeforeSigning(
        facts, softwareHouseCnpj, forList ? softwareHouseCnpj : taxpayerCnpj,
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
