#include "cli/store_gate.h"

#include "certificate/validity_order.h"
#include "cli/failure_report.h"
#include "cli/interruption.h"
#include "cli/module_answer.h"
#include "cli/standard_output.h"
#include "cli/token_gate.h"
#include "code_service/store_and_tokens.h"
#include "code_service/store_key_source.h"
#include "core/cnpj.h"
#include "token/token_module.h"
#include "windows_store/store_key.h"
#include "windows_store/store_listing.h"

#include <QTextStream>

namespace Cli {

namespace {

template <typename Answer>
void printStoreFailure(const Answer &answer)
{
    printFailure(answer.explanation().isEmpty() ? WindowsStore::failureDescription(answer.cause())
                                                : answer.explanation(),
                 answer.details());
}

void describeStoreCertificate(QTextStream &out, const WindowsStore::StoreCertificate &certificate)
{
    out << WindowsStore::storeReference(certificate.thumbprint) << '\n';
    out << QStringLiteral("  Titular: %1").arg(certificate.facts.subjectCommonName) << '\n';
    out << QStringLiteral("  CNPJ: %1").arg(Core::formatCnpj(certificate.facts.cnpj)) << '\n';
    out << QStringLiteral("  Validade: %1").arg(Certificates::validityPeriodText(certificate.facts)) << '\n';
    out << QStringLiteral("  Chave: %1").arg(certificate.keyPlace) << '\n';
}

// The thumbprint the request names, or nothing after saying why it names none.
std::optional<QByteArray> namedThumbprint(const Request &request)
{
    const std::optional<QByteArray> thumbprint = WindowsStore::thumbprintFromReference(request.certificatePath);
    if (!thumbprint)
        printFailure(QStringLiteral("%1 não é uma referência do repositório do Windows: use \"repositorio:\" seguido "
                                    "da impressão digital SHA-1 do certificado (40 dígitos hexadecimais), como "
                                    "--listar-certificados mostra.")
                         .arg(request.certificatePath),
                     {});
    return thumbprint;
}

} // namespace

ExitStatus listAllCertificates(const Request &request)
{
    QString listed;
    QTextStream out(&listed);
    QTextStream err(stderr);
    const WindowsStore::StoreListing store = WindowsStore::listStoreCertificates();
    if (!store) {
        printStoreFailure(store);
    } else {
        for (const WindowsStore::StoreCertificate &certificate : store.value())
            describeStoreCertificate(out, certificate);
    }
    if (store && store->isEmpty())
        err << QStringLiteral("Nenhum certificado com chave privada e CNPJ foi encontrado no repositório de "
                              "certificados do Windows (Pessoal) deste usuário.")
            << '\n';

    // Tokens, when a module is named: Windows has no p11-kit to reach them otherwise.
    const QString modulePath = request.modulePath.isEmpty() ? Tokens::TokenModule::configuredModulePath()
                                                            : request.modulePath;
    if (modulePath != Tokens::TokenModule::defaultModulePath()) {
        Tokens::TokenModule module(modulePath);
        const Tokens::CertificateListing tokens = answerOrEndRun(module.listCertificates());
        if (!tokens) {
            printFailure(tokens.explanation(), tokens.details());
        } else {
            const QList<WindowsStore::StoreCertificate> inStore =
                store ? store.value() : QList<WindowsStore::StoreCertificate>();
            for (const Tokens::TokenCertificate &certificate : CodeService::tokensNotInStore(tokens.value(), inStore))
                describeTokenCertificate(out, certificate, modulePath);
        }
    }
    out.flush();
    const Core::Result<qint64> written = writeStandardOutput(listed.toUtf8());
    if (!written) {
        err << QStringLiteral("Erro: a lista de certificados não pôde ser escrita na saída padrão: %1")
                   .arg(written.explanation())
            << '\n';
        return OutputNotWritten;
    }
    return store ? Success : CertificateNotOpened;
}

OpenedKey openStoreKey(const Request &request)
{
    QTextStream err(stderr);
    const std::optional<QByteArray> thumbprint = namedThumbprint(request);
    if (!thumbprint)
        return OpenedKey::failure(UsageError);

    // A middleware may ask for its PIN already here, and wait on the user: Ctrl+C ends the
    // run meanwhile, as nothing is written yet. At a signature, its dialog's own "Cancel" is
    // the way out.
    WindowsStore::StoreKey::Opening opened = [&] {
        const ExitAtOnceOnInterruption nothingToUndo;
        return WindowsStore::StoreKey::open(*thumbprint);
    }();
    if (!opened) {
        printStoreFailure(opened);
        return OpenedKey::failure(CertificateNotOpened);
    }
    const ExitStatus checked = checkCertificate(opened.value()->certificate().facts, request.softwareHouseCnpj,
                                                request.taxpayerCnpj, request.acceptWarnings);
    if (checked != Success)
        return OpenedKey::failure(checked);

    return OpenedKey::success(std::make_unique<CodeService::StoreKeySource>(std::move(opened.value())));
}

CheckingCertificate storeCertificateForChecking(const Request &request)
{
    const std::optional<QByteArray> thumbprint = namedThumbprint(request);
    if (!thumbprint)
        return CheckingCertificate::failure(UsageError);
    const WindowsStore::StoreListing store = WindowsStore::listStoreCertificates();
    if (!store) {
        printStoreFailure(store);
        return CheckingCertificate::failure(CertificateNotOpened);
    }
    for (const WindowsStore::StoreCertificate &certificate : store.value()) {
        if (certificate.thumbprint == *thumbprint)
            return CheckingCertificate::success({certificate.facts, nullptr});
    }
    printFailure(WindowsStore::failureDescription(WindowsStore::StoreFailure::CertificateNotFound), {});
    return CheckingCertificate::failure(CertificateNotOpened);
}

} // namespace Cli
