#include "cli/certificate_gate.h"

#include "certificate_rules/certificate_rules.h"
#include "code_service/certificate_review.h"
#include "code_service/file_key.h"
#include "cli/failure_report.h"
#include "cli/interruption.h"
#include "cli/password_source.h"
#include "core/failure_cause.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

namespace Cli {

std::optional<Certificates::CertificateFileKind> usableCertificateFile(const QString &path, bool keyNeeded)
{
    using Certificates::CertificateFileKind;
    const Certificates::CertificateFileLook look = Certificates::lookAtCertificateFile(path);
    switch (look.kind) {
    case CertificateFileKind::Unreadable:
        printFailure(QStringLiteral("o certificado não foi aberto. %1").arg(Core::causeDescription(look.cause)),
                     look.diagnostics);
        return std::nullopt;
    case CertificateFileKind::CertificatesOnly:
        if (!keyNeeded)
            return look.kind;
        [[fallthrough]];
    case CertificateFileKind::Empty:
    case CertificateFileKind::Unknown:
        printFailure(QStringLiteral("o certificado não foi aberto. %1").arg(Certificates::kindDescription(look.kind)),
                     {});
        return std::nullopt;
    case CertificateFileKind::Pkcs12:
        break;
    }
    return look.kind;
}

void printChoiceNote(const Certificates::CertificateFacts &facts)
{
    if (!facts.choiceNote.isEmpty())
        QTextStream(stderr) << QStringLiteral("Nota: %1").arg(facts.choiceNote) << '\n';
}

void printNotOpened(const Certificates::OpenResult &opened)
{
    printFailure(QStringLiteral("o certificado não foi aberto. %1")
                     .arg(opened.explanation().isEmpty() ? Core::causeDescription(opened.cause()) : opened.explanation()),
                 opened.details());
}

OpenedKey openFileKey(const Request &request)
{
    // A file no password opens says so before one is asked.
    if (!usableCertificateFile(request.certificatePath, true))
        return OpenedKey::failure(CertificateNotOpened);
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
        return Certificates::openPkcs12(request.certificatePath, password.value(), request.softwareHouseCnpj);
    }();
    password->fill(u'\0');
    if (!opened) {
        printNotOpened(opened);
        return OpenedKey::failure(CertificateNotOpened);
    }
    printChoiceNote(opened.value()->facts());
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
