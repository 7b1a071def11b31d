#include "cli/code_checking.h"

#include "certificate/pkcs12_reader.h"
#include "certificate/public_certificate.h"
#include "cli/certificate_gate.h"
#include "cli/failure_report.h"
#include "cli/interruption.h"
#include "cli/module_answer.h"
#include "cli/output.h"
#include "cli/password_source.h"
#include "cli/standard_output.h"
#include "code_service/code_check.h"
#include "code_service/file_key.h"
#include "core/failure_cause.h"
#include "core/guarded_open.h"
#include "core/whole_file.h"
#include "terminal/standard_streams.h"
#include "token/pkcs11_uri.h"
#include "token/token_module.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <memory>

namespace Cli {

namespace {

// A code is a few hundred characters; a longer input is no code.
constexpr qint64 largestCodeInput = 64 * 1024;

CheckingCertificate tokenCertificate(const Request &request)
{
    const Tokens::Pkcs11Uri uri = Tokens::parsePkcs11Uri(request.certificatePath);
    if (!uri.error.isEmpty()) {
        printFailure(uri.error + u'.', {});
        return CheckingCertificate::failure(UsageError);
    }
    QString modulePath = uri.modulePath;
    if (modulePath.isEmpty())
        modulePath = request.modulePath.isEmpty() ? Tokens::TokenModule::configuredModulePath() : request.modulePath;
    Tokens::TokenModule module(modulePath);
    const Tokens::CertificateListing listing = answerOrEndRun(module.listCertificates());
    if (!listing) {
        printFailure(listing.explanation(), listing.details());
        return CheckingCertificate::failure(CertificateNotOpened);
    }
    QList<Certificates::CertificateFacts> named;
    for (const Tokens::TokenCertificate &certificate : listing.value()) {
        if (Tokens::uriMatches(uri, certificate))
            named << certificate.facts;
    }
    if (named.size() != 1) {
        printFailure(named.isEmpty()
                         ? QStringLiteral("nenhum certificado em token ou cartão corresponde a %1; --listar-tokens "
                                          "mostra os certificados encontrados.")
                               .arg(request.certificatePath)
                         : QStringLiteral("%1 certificados correspondem a %2; indique um deles (--listar-tokens).")
                               .arg(named.size())
                               .arg(request.certificatePath),
                     {});
        return CheckingCertificate::failure(named.isEmpty() ? CertificateNotOpened : UsageError);
    }
    return CheckingCertificate::success({named.first(), nullptr});
}

CheckingCertificate fileCertificate(const Request &request)
{
    // What the file is, told before anything is asked: a password only for a PKCS #12.
    const std::optional<Certificates::CertificateFileKind> kind = usableCertificateFile(request.certificatePath, false);
    if (!kind)
        return CheckingCertificate::failure(CertificateNotOpened);
    if (*kind == Certificates::CertificateFileKind::CertificatesOnly) {
        const Certificates::PublicCertificate read =
            Certificates::readPublicCertificateFile(request.certificatePath, request.softwareHouseCnpj);
        if (!read) {
            printFailure(QStringLiteral("o certificado não foi lido. %1")
                             .arg(read.explanation().isEmpty() ? Core::causeDescription(read.cause())
                                                               : read.explanation()),
                         read.details());
            return CheckingCertificate::failure(CertificateNotOpened);
        }
        printChoiceNote(read.value());
        return CheckingCertificate::success({read.value(), nullptr});
    }
    Core::Result<QString> password =
        readPassword(request.passwordFromStandardInput, QStringLiteral("Senha do certificado: "));
    if (!password) {
        if (interrupted())
            endInterruptedRun();
        printFailure(password.explanation() + u'.', {});
        return CheckingCertificate::failure(UsageError);
    }
    Certificates::OpenResult opened = [&] {
        const ExitAtOnceOnInterruption nothingToUndo;
        return Certificates::openPkcs12(request.certificatePath, password.value(), request.softwareHouseCnpj);
    }();
    password->fill(u'\0');
    if (!opened) {
        printNotOpened(opened);
        return CheckingCertificate::failure(CertificateNotOpened);
    }
    const Certificates::CertificateFacts facts = opened.value()->facts();
    printChoiceNote(facts);
    return CheckingCertificate::success(
        {facts, std::make_shared<CodeService::FileKey>(std::move(opened.value()))});
}

// The whole of standard input, or nothing when it could not be read.
std::optional<QString> codeFromStandardInput()
{
    // Every wait gives way to Ctrl+C and SIGTERM.
    Core::Result<std::unique_ptr<QIODevice>> input = Terminal::openStandardInput();
    if (!input) {
        printFailure(QStringLiteral("a entrada padrão não pôde ser lida: %1.").arg(input.explanation()), {});
        return std::nullopt;
    }
    QByteArray bytes;
    char piece[4096];
    for (;;) {
        const qint64 got = input.value()->read(piece, sizeof piece);
        if (interrupted())
            endInterruptedRun();
        if (got < 0) {
            printFailure(QStringLiteral("a entrada padrão não pôde ser lida: %1.").arg(input.value()->errorString()),
                         {});
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(piece, qsizetype(got));
        if (bytes.size() > largestCodeInput) {
            printFailure(QStringLiteral("a entrada padrão tem mais de %1 bytes: não é um Código de Vinculação.")
                             .arg(largestCodeInput),
                         {});
            return std::nullopt;
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

CheckingCertificate certificateForChecking(const Request &request)
{
    return Tokens::isPkcs11Uri(request.certificatePath) ? tokenCertificate(request) : fileCertificate(request);
}

ExitStatus checkOneCode(const Request &request, const CertificateToCheckWith &certificate, Output &output)
{
    const Certificates::CertificateFacts &facts = certificate.facts;
    QString code = request.codeToCheck;
    if (request.codeFromStandardInput) {
        std::optional<QString> read = codeFromStandardInput();
        if (!read)
            return UsageError;
        code = *read;
    }
    const CodeService::CodeCheckResult checked = CodeService::checkCode(
        facts, code, request.softwareHouseCnpj, request.taxpayerCnpj, nullptr, certificate.key.get());
    if (!checked) {
        output.sayFailure(checked.explanation(), checked.details());
        return CertificateNotOpened;
    }
    const Core::Result<qint64> written = output.writeOutput(checked->text().toUtf8() + '\n');
    if (!written) {
        output.sayFailure(
            QStringLiteral("a conferência não pôde ser escrita na saída padrão: %1").arg(written.explanation()), {});
        return OutputNotWritten;
    }
    // A certificate whose codes the device refuses is refused as signing refuses it.
    return checked->matches() ? Success : checked->certificateRefused() ? BlockedByChecks : CodeDoesNotMatch;
}

} // namespace Cli
