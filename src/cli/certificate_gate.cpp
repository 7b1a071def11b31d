#include "cli/certificate_gate.h"

#include "certificate/certificate_rules.h"
#include "code_service/certificate_review.h"
#include "code_service/file_key.h"
#include "certificate/pkcs12_reader.h"
#include "cli/interruption.h"
#include "cli/password_source.h"
#include "core/failure_cause.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

namespace Cli {

OpenedKey openFileKey(const Request &request)
{
    QTextStream err(stderr);
    Core::Result<QString> password =
        readPassword(request.passwordFromStandardInput, QStringLiteral("Senha do certificado: "));
    if (!password) {
        if (interrupted())
            return OpenedKey::failure(Interrupted);
        err << QStringLiteral("Erro: %1.").arg(password.explanation()) << '\n';
        return OpenedKey::failure(UsageError);
    }
    Certificates::OpenResult opened = [&] {
        const ExitAtOnceOnInterruption nothingToUndo;
        return Certificates::openPkcs12(request.certificatePath, password.value());
    }();
    password->fill(u'\0');
    if (!opened) {
        err << QStringLiteral("Erro: o certificado não foi aberto. %1")
                   .arg(Core::causeDescription(opened.cause()))
            << '\n';
        if (!opened.details().isEmpty())
            err << QStringLiteral("Detalhes: %1").arg(opened.details().trimmed()) << '\n';
        return OpenedKey::failure(CertificateNotOpened);
    }
    const ExitStatus checked = checkCertificate(opened.value()->facts(), request.softwareHouseCnpj,
                                                request.taxpayerCnpj, request.acceptWarnings);
    if (checked != Success)
        return OpenedKey::failure(checked);
    return OpenedKey::success(std::make_unique<CodeService::FileKey>(std::move(opened.value())));
}

ExitStatus checkCertificate(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj, bool acceptWarnings)
{
    QTextStream err(stderr);
    // For a list, what concerns each taxpayer is checked on its own row.
    const CodeService::CertificateReview review =
        taxpayerCnpj.isEmpty() ? CodeService::reviewForList(facts, softwareHouseCnpj)
                               : CodeService::reviewForOneCode(facts, softwareHouseCnpj, taxpayerCnpj);
    if (review.blocked()) {
        for (const QString &text : review.texts())
            err << QStringLiteral("Erro: %1").arg(text) << '\n';
        return BlockedByChecks;
    }
    for (const QString &text : review.texts())
        err << QStringLiteral("Aviso: %1").arg(text) << '\n';
    if (review.hasWarnings() && !acceptWarnings) {
        err << QStringLiteral("Nada foi assinado. Para gerar assim mesmo, use --aceitar-avisos.")
            << '\n';
        return BlockedByChecks;
    }
    return Success;
}

} // namespace Cli
