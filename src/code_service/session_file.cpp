// A certificate in a file: a PKCS #12 opened in the process with its password, or, to check
// codes, a certificate file alone.
#include "code_service/session_private.h"

#include "certificate/certificate_file_kind.h"
#include "certificate/pkcs12_reader.h"
#include "certificate/public_certificate.h"
#include "code_service/file_key.h"
#include "core/failure_cause.h"

namespace CodeService {

namespace {

// What the file is, looked at before anything is asked for it, or why nothing can be done
// with it: missing, unreadable, too large, empty, of no kind known, or, when a private key is
// needed, certificates only.
Core::Result<Certificates::CertificateFileKind, SessionFailure> usableCertificateFile(const QString &path,
                                                                                     bool keyNeeded)
{
    using Certificates::CertificateFileKind;
    using Usable = Core::Result<CertificateFileKind, SessionFailure>;
    const Certificates::CertificateFileLook look = Certificates::lookAtCertificateFile(path);
    switch (look.kind) {
    case CertificateFileKind::Unreadable:
        return Usable::failure(SessionFailure::NotOpened,
                               QStringLiteral("o certificado não foi aberto. %1").arg(Core::causeDescription(look.cause)),
                               look.diagnostics);
    case CertificateFileKind::CertificatesOnly:
        if (!keyNeeded)
            return Usable::success(look.kind);
        [[fallthrough]];
    case CertificateFileKind::Empty:
    case CertificateFileKind::Unknown:
        return Usable::failure(SessionFailure::NotOpened, QStringLiteral("o certificado não foi aberto. %1")
                                                              .arg(Certificates::kindDescription(look.kind)));
    case CertificateFileKind::Pkcs12:
        break;
    }
    return Usable::success(look.kind);
}

} // namespace

Core::Result<std::unique_ptr<Certificates::OpenedCertificate>, SessionFailure>
SigningSession::Private::openWithPassword(const QString &path, const QString &softwareHouseCnpj)
{
    Private &session = *this;
    using Opened = Core::Result<std::unique_ptr<Certificates::OpenedCertificate>, SessionFailure>;
    Core::Result<QString, SessionFrontEnd::SecretProblem> password =
        session.frontEnd.askSecret(SessionFrontEnd::Secret::CertificatePassword);
    if (!password)
        return Opened::failure(password.cause() == SessionFrontEnd::SecretProblem::Stopped ? SessionFailure::Stopped
                                                                                          : SessionFailure::Unusable,
                               password.explanation());
    // Deriving a file's keys can take long; the user may stop waiting meanwhile.
    std::optional<Certificates::OpenResult> opened = session.awaitOffThread(
        [path, password = password.value(), softwareHouseCnpj]() mutable {
            Certificates::OpenResult result = Certificates::openPkcs12(path, password, softwareHouseCnpj);
            password.fill(u'\0');
            return result;
        });
    password->fill(u'\0');
    if (!opened)
        return Opened::failure(SessionFailure::Stopped);
    if (!*opened)
        return Opened::failure(SessionFailure::NotOpened,
                               QStringLiteral("o certificado não foi aberto. %1").arg(sentence(*opened)),
                               opened->details());
    return Opened::success(std::move(opened->value()));
}

SessionKey SigningSession::Private::openFileKey(const QString &path, const QString &softwareHouseCnpj,
                                                const QString &taxpayerCnpj)
{
    // A file no password opens says so before one is asked.
    const auto kind = usableCertificateFile(path, true);
    if (!kind)
        return SessionKey::failure(kind);
    auto opened = openWithPassword(path, softwareHouseCnpj);
    if (!opened)
        return SessionKey::failure(opened);
    if (!certificateAccepted(opened.value()->facts(), softwareHouseCnpj, taxpayerCnpj))
        return SessionKey::failure(SessionFailure::Blocked);
    return SessionKey::success(std::make_unique<FileKey>(std::move(opened.value())));
}

SessionCertificate SigningSession::Private::fileCertificate(const QString &path, const QString &softwareHouseCnpj)
{
    // A password only for a PKCS #12.
    const auto kind = usableCertificateFile(path, false);
    if (!kind)
        return SessionCertificate::failure(kind);
    if (kind.value() == Certificates::CertificateFileKind::CertificatesOnly) {
        const Certificates::PublicCertificate read = Certificates::readPublicCertificateFile(path, softwareHouseCnpj);
        if (!read)
            return SessionCertificate::failure(SessionFailure::NotOpened,
                                               QStringLiteral("o certificado não foi lido. %1").arg(sentence(read)),
                                               read.details());
        if (!read->choiceNote.isEmpty())
            frontEnd.confirmCertificate({}, read->choiceNote);
        return SessionCertificate::success({read.value(), nullptr});
    }
    auto opened = openWithPassword(path, softwareHouseCnpj);
    if (!opened)
        return SessionCertificate::failure(opened);
    const Certificates::CertificateFacts facts = opened.value()->facts();
    if (!facts.choiceNote.isEmpty())
        frontEnd.confirmCertificate({}, facts.choiceNote);
    return SessionCertificate::success({facts, std::make_shared<FileKey>(std::move(opened.value()))});
}

} // namespace CodeService
