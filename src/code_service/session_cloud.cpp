// A certificate kept in the cloud by a PSC: the section of the PSC file, the one-time code of
// the PSC's phone app, the account's certificate of the software house, and a key that signs
// through the PSC.
#include "code_service/session_private.h"

#include "certificate/public_certificate.h"
#include "certificate/validity_order.h"
#include "cloud/psc_client.h"
#include "cloud/psc_settings.h"
#include "code_service/cloud_key.h"

namespace CodeService {

namespace {

// How long an authorization is asked for: one code takes seconds; a list, its signatures.
constexpr int oneCodeLifetime = 300;
constexpr int listLifetime = 3600;

template <typename Value, typename Other>
Core::Result<Value, SessionFailure> cloudFailure(const Cloud::CloudResult<Other> &failed)
{
    const SessionFailure cause = failed.cause() == Cloud::CloudFailure::Settings      ? SessionFailure::Unusable
                                 : failed.cause() == Cloud::CloudFailure::Interrupted ? SessionFailure::Stopped
                                                                                      : SessionFailure::NotOpened;
    return Core::Result<Value, SessionFailure>::failure(cause, failed.explanation(), failed.details());
}

// An account's certificate, read.
struct AccountCertificate
{
    QString alias;
    Certificates::CertificateFacts facts;
};

QString describe(const AccountCertificate &certificate)
{
    return QStringLiteral("%1: %2, CNPJ %3, %4")
        .arg(certificate.alias, certificate.facts.subjectCommonName,
             certificate.facts.cnpj.isEmpty() ? QStringLiteral("nenhum") : certificate.facts.cnpj,
             Certificates::validityText(certificate.facts));
}

} // namespace

struct SigningSession::Private::CloudAccount
{
    std::shared_ptr<Cloud::PscClient> client;
    QByteArray token;
    AccountCertificate certificate;
};

Core::Result<SigningSession::Private::CloudAccount, SessionFailure>
SigningSession::Private::openCloudAccount(const CertificateReference &reference, const QString &softwareHouseCnpj,
                                          bool forList)
{
    using Opened = Core::Result<CloudAccount, SessionFailure>;
    const QString path = settings.pscFile.isEmpty() ? Cloud::defaultPscFilePath() : settings.pscFile;
    const Cloud::CloudResult<Cloud::PscSettings> read = Cloud::readPscSettings(path, reference.cloudName);
    if (!read)
        return cloudFailure<CloudAccount>(read);
    if (!read->warning.isEmpty())
        frontEnd.sayNote(QStringLiteral("Aviso: %1").arg(read->warning));
    // Before the one-time code is asked: a program that cannot reach a PSC says so first.
    Cloud::CloudResult<std::shared_ptr<Cloud::PscClient>> client = Cloud::PscClient::open(read.value());
    if (!client)
        return cloudFailure<CloudAccount>(client);

    Core::Result<QString, SessionFrontEnd::SecretProblem> code =
        frontEnd.askSecret(SessionFrontEnd::Secret::CloudOneTimeCode);
    if (!code)
        return Opened::failure(code.cause() == SessionFrontEnd::SecretProblem::Stopped ? SessionFailure::Stopped
                                                                                      : SessionFailure::Unusable,
                               code.explanation());
    if (code->trimmed().isEmpty())
        return Opened::failure(SessionFailure::Unusable,
                               QStringLiteral("o código de uso único do PSC não foi dado: gere um no aplicativo do "
                                              "PSC no celular."));

    CloudAccount account;
    account.client = client.value();
    const QString user = read->account.isEmpty() ? softwareHouseCnpj : read->account;
    SessionFrontEnd::Wait wait;
    wait.text = QStringLiteral("Aguardando o PSC (%1)…").arg(reference.cloudName);
    std::optional<Cloud::CloudResult<QByteArray>> token = await(
        account.client->authorize(user, code->trimmed(), forList ? QStringLiteral("signature_session")
                                                                 : QStringLiteral("single_signature"),
                                  forList ? listLifetime : oneCodeLifetime),
        wait);
    code->fill(u'\0');
    if (!token)
        return Opened::failure(SessionFailure::Stopped);
    if (!*token)
        return cloudFailure<CloudAccount>(*token);
    account.token = token->value();
    token->value().fill('\0');

    std::optional<Cloud::CloudResult<QList<Cloud::DiscoveredCertificate>>> listed =
        await(account.client->discover(account.token), wait);
    if (!listed)
        return Opened::failure(SessionFailure::Stopped);
    if (!*listed)
        return cloudFailure<CloudAccount>(*listed);

    // The software house's certificate among the account's, by its CNPJ; several: the one a
    // choice among certificates offers first (valid, newest), said.
    QList<AccountCertificate> all;
    QList<AccountCertificate> ours;
    for (const Cloud::DiscoveredCertificate &discovered : listed->value()) {
        const Certificates::PublicCertificate facts =
            Certificates::readPublicCertificate(discovered.certificate, softwareHouseCnpj);
        if (!facts)
            continue;
        all << AccountCertificate{discovered.alias, facts.value()};
        if (facts->cnpj == softwareHouseCnpj)
            ours << all.last();
    }
    if (ours.isEmpty()) {
        QString text = QStringLiteral("a conta %1 no PSC %2 não tem certificado do CNPJ %3.")
                           .arg(user, reference.cloudName, softwareHouseCnpj);
        if (all.isEmpty())
            text += QStringLiteral(" Ela não tem nenhum certificado legível.");
        else
            text += QStringLiteral(" Certificados da conta:");
        for (const AccountCertificate &certificate : all)
            text += QStringLiteral("\n  ") + describe(certificate);
        return Opened::failure(SessionFailure::NotOpened, text);
    }
    Certificates::orderForChoice(ours, [](const AccountCertificate &certificate) { return certificate.facts; });
    account.certificate = ours.first();
    // The PSC holds the key of each certificate it lists; every signature is checked anyway.
    account.certificate.facts.privateKeyMatches = true;
    account.certificate.facts.choiceNote.clear();
    if (ours.size() > 1)
        account.certificate.facts.choiceNote =
            QStringLiteral("a conta no PSC tem %1 certificados do CNPJ %2; usado o primeiro pela validade: %3.")
                .arg(ours.size())
                .arg(softwareHouseCnpj)
                .arg(describe(account.certificate));
    return Opened::success(std::move(account));
}

SessionKey SigningSession::Private::openCloudKey(const CertificateReference &reference,
                                                 const QString &softwareHouseCnpj, const QString &taxpayerCnpj)
{
    Core::Result<CloudAccount, SessionFailure> account =
        openCloudAccount(reference, softwareHouseCnpj, taxpayerCnpj.isEmpty());
    if (!account)
        return SessionKey::failure(account);
    if (!certificateAccepted(account->certificate.facts, softwareHouseCnpj, taxpayerCnpj))
        return SessionKey::failure(SessionFailure::Blocked);
    const Core::Result<bool, SessionFailure> written = writeMessage(softwareHouseCnpj, taxpayerCnpj);
    if (!written)
        return SessionKey::failure(written);
    return SessionKey::success(std::make_unique<CloudKeySource>(account->client, account->token,
                                                                account->certificate.alias,
                                                                account->certificate.facts, frontEnd));
}

SessionCertificate SigningSession::Private::cloudCertificate(const CertificateReference &reference,
                                                             const QString &softwareHouseCnpj)
{
    const Core::Result<CloudAccount, SessionFailure> account = openCloudAccount(reference, softwareHouseCnpj, false);
    if (!account)
        return SessionCertificate::failure(account);
    Certificates::CertificateFacts facts = account->certificate.facts;
    if (!facts.choiceNote.isEmpty())
        frontEnd.confirmCertificate({}, facts.choiceNote);
    facts.privateKeyMatches = false;  // a certificate to check with, as one read alone
    return SessionCertificate::success({facts, nullptr});
}

} // namespace CodeService
