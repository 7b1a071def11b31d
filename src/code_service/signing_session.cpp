#include "code_service/signing_session.h"

#include "code_service/certificate_review.h"
#include "code_service/code_maker.h"
#include "code_service/session_private.h"
#include "code_service/tool_procedure_key.h"
#include "certificate/certificate_file_kind.h"
#include "certificate/pkcs12_reader.h"
#include "core/binding_message.h"
#include "tool_procedure/message_folder.h"

#include <QDir>

namespace CodeService {

SigningSession::SigningSession(SessionFrontEnd &frontEnd, SessionSettings settings)
    : d(new Private{frontEnd, std::move(settings)})
{
}

SigningSession::~SigningSession() = default;

bool SigningSession::moduleLeftBehind() const
{
    return d->moduleLeftBehind;
}

bool SigningSession::Private::certificateAccepted(const Certificates::CertificateFacts &facts,
                                                  const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                                                  const std::function<void()> &beforeAsking) const
{
    const CertificateReview review = taxpayerCnpj.isEmpty()
                                         ? reviewForList(facts, softwareHouseCnpj)
                                         : reviewForOneCode(facts, softwareHouseCnpj, taxpayerCnpj);
    if (review.findings.isEmpty() && facts.choiceNote.isEmpty())
        return true;
    if (beforeAsking)
        beforeAsking();
    return frontEnd.confirmCertificate(review, facts.choiceNote) && !review.blocked();
}

bool SigningSession::Private::pairAccepted(const QString &softwareHouseCnpj, const QString &taxpayerCnpj) const
{
    const CertificateReview review{Certificates::checkPair(softwareHouseCnpj, taxpayerCnpj), {}};
    return review.findings.isEmpty() || (frontEnd.confirmCertificate(review, {}) && !review.blocked());
}

Core::Result<bool, SessionFailure> SigningSession::Private::writeMessage(const QString &softwareHouseCnpj,
                                                                         const QString &taxpayerCnpj) const
{
    if (settings.messageFolder.isEmpty())
        return Core::Result<bool, SessionFailure>::success(true);
    const Core::Result<QString> written =
        ToolProcedure::writeMessageFile(settings.messageFolder, Core::bindingMessage(softwareHouseCnpj, taxpayerCnpj));
    if (!written)
        return Core::Result<bool, SessionFailure>::failure(SessionFailure::NotWritten, written.explanation(),
                                                           written.details());
    return Core::Result<bool, SessionFailure>::success(true);
}

SessionKey SigningSession::openKey(const CertificateReference &reference, const QString &softwareHouseCnpj,
                                   const QString &taxpayerCnpj)
{
    if (!d->pairAccepted(softwareHouseCnpj, taxpayerCnpj))
        return SessionKey::failure(SessionFailure::Blocked);
    switch (reference.kind) {
    case CertificateReference::Kind::Token:
        return d->openTokenKey(reference, softwareHouseCnpj, taxpayerCnpj);
    case CertificateReference::Kind::Store:
        return d->openStoreKey(reference, softwareHouseCnpj, taxpayerCnpj);
    case CertificateReference::Kind::Cloud:
        return d->openCloudKey(reference, softwareHouseCnpj, taxpayerCnpj);
    case CertificateReference::Kind::File:
        break;
    }
    return d->openFileKey(reference.text, softwareHouseCnpj, taxpayerCnpj);
}

SessionCertificate SigningSession::certificateToCheckWith(const CertificateReference &reference,
                                                          const QString &softwareHouseCnpj)
{
    switch (reference.kind) {
    case CertificateReference::Kind::Token: {
        const Core::Result<Private::TokenChoice, SessionFailure> chosen = d->tokenCertificate(reference, true);
        if (!chosen)
            return SessionCertificate::failure(chosen);
        return SessionCertificate::success({chosen->certificate.facts, nullptr});
    }
    case CertificateReference::Kind::Store:
        return d->storeCertificate(reference);
    case CertificateReference::Kind::Cloud:
        return d->cloudCertificate(reference, softwareHouseCnpj);
    case CertificateReference::Kind::File:
        break;
    }
    return d->fileCertificate(reference.text, softwareHouseCnpj);
}

SessionKey SigningSession::openToolProcedureKey(const QString &certificatePath, const QString &password,
                                                const QString &programFolder, const QString &softwareHouseCnpj,
                                                const QString &taxpayerCnpj)
{
    // What the file is, told before the tool runs: a file no password opens says so here, in
    // the user's words, not in the tool's. A file that cannot be read is left to the tool,
    // which names the system's reason; one too large never reaches it.
    if (!d->pairAccepted(softwareHouseCnpj, taxpayerCnpj))
        return SessionKey::failure(SessionFailure::Blocked);
    using Certificates::CertificateFileKind;
    const QString absolutePath = QDir(d->settings.messageFolder).absoluteFilePath(certificatePath.trimmed());
    const CertificateFileKind kind = Certificates::lookAtCertificateFile(absolutePath).kind;
    if (kind == CertificateFileKind::Empty || kind == CertificateFileKind::CertificatesOnly
        || kind == CertificateFileKind::Unknown)
        return SessionKey::failure(SessionFailure::NotOpened, Certificates::kindDescription(kind));

    // The tool extracts the key while the certificate is read and checked here: a click
    // waits for the longer of the two, not for both.
    std::unique_ptr<ToolProcedure::BindingCodeRun> run = ToolProcedure::BindingCodeRun::start(
        {softwareHouseCnpj, taxpayerCnpj, certificatePath, password}, programFolder, d->settings.messageFolder);
    const Certificates::OpenResult opened = Certificates::openPkcs12(absolutePath, password, softwareHouseCnpj.trimmed());
    // No key lies out while the user reads the findings: the run goes first, and the key
    // starts a fresh one if the user goes on.
    const auto dropRun = [&run] { run.reset(); };
    if (opened && !d->certificateAccepted(opened.value()->facts(), softwareHouseCnpj, taxpayerCnpj, dropRun))
        return SessionKey::failure(SessionFailure::Blocked);
    // The tool is given the path as written: it runs in the message folder, as before.
    return SessionKey::success(std::make_unique<ToolProcedureKey>(
        certificatePath, password, programFolder, d->settings.messageFolder,
        opened ? std::make_optional(opened.value()->facts()) : std::nullopt, opened.cause(), std::move(run)));
}

BindingCode SigningSession::verifiedCode(std::unique_ptr<KeySource> key, const QString &softwareHouseCnpj,
                                         const QString &taxpayerCnpj)
{
    if (!key->mayWaitOnOthers()) {
        BindingCode code = CodeMaker(*key).verifiedCode(softwareHouseCnpj, taxpayerCnpj);
        if (code.cause() == SigningFailure::Interrupted) {
            // Its logout would wait on the module the user gave up on.
            d->moduleLeftBehind = true;
            (void)key.release();
        }
        return code;
    }
    // Left behind with its thread when the user gives up: the thread may still use it.
    std::shared_ptr<KeySource> shared(std::move(key));
    auto threadId = std::make_shared<std::atomic<quintptr>>(0);
    SessionFrontEnd::Wait wait;
    wait.text = shared->waitText();
    wait.userAskedElsewhere = [shared, threadId] {
        const quintptr id = threadId->load();
        return id != 0 && shared->threadShowsAWindow(id);
    };
    std::optional<BindingCode> code = d->awaitOffThread(
        [shared, softwareHouseCnpj, taxpayerCnpj] {
            return CodeMaker(*shared).verifiedCode(softwareHouseCnpj, taxpayerCnpj);
        },
        wait, threadId);
    if (!code)
        return BindingCode::failure(SigningFailure::Interrupted);
    return std::move(*code);
}

} // namespace CodeService
