#include "certificate_rules/certificate_rules.h"

#include "core/binding_message.h"
#include "core/cnpj.h"
#include "core/code_form.h"

#include <QCoreApplication>

#include <algorithm>

namespace Certificates {

namespace {


QString shownDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The certificate is the taxpayer's own: true, with the block, when so.
bool checkTaxpayerCertificate(const CertificateFacts &facts, const QString &softwareHouseCnpj,
                              const QString &taxpayerCnpj, QList<Finding> &findings)
{
    if (facts.cnpj.isEmpty() || facts.cnpj == softwareHouseCnpj || facts.cnpj != taxpayerCnpj)
        return false;
    findings.append({FindingLevel::Block, FindingKind::TaxpayerCertificate,
                     QStringLiteral("O certificado escolhido é do contribuinte (CNPJ %1), e o Código de Vinculação "
                                    "deve ser assinado com o certificado e-CNPJ da software house (CNPJ %2), não com o "
                                    "do contribuinte. Escolha o certificado da software house.")
                         .arg(Core::formatCnpj(facts.cnpj), Core::formatCnpj(softwareHouseCnpj))});
    return true;
}

void checkCnpj(const CertificateFacts &facts, const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
               QList<Finding> &findings)
{
    if (facts.cnpj.isEmpty() || facts.cnpj == softwareHouseCnpj)
        return;
    if (checkTaxpayerCertificate(facts, softwareHouseCnpj, taxpayerCnpj, findings))
        return;
    const QString certificate = Core::formatCnpj(facts.cnpj);
    const QString softwareHouse = Core::formatCnpj(softwareHouseCnpj);
    constexpr int companyRootLength = 8;
    if (facts.cnpj.left(companyRootLength) == softwareHouseCnpj.left(companyRootLength)) {
        findings.append({FindingLevel::Warning, FindingKind::SameCompanyOtherBranch,
                         QStringLiteral("O certificado é do CNPJ %1 e o CNPJ da software house informado é %2: são da "
                                        "mesma empresa, mas de estabelecimentos diferentes (matriz / filial). Confira "
                                        "qual dos dois deve ser informado como CNPJ da software house.")
                             .arg(certificate, softwareHouse)});
        return;
    }
    findings.append({FindingLevel::Warning, FindingKind::OtherCompany,
                     QStringLiteral("O certificado escolhido é do CNPJ %1, mas o CNPJ da software house informado é "
                                    "%2. Confira se escolheu o certificado certo e se o CNPJ da software house foi "
                                    "digitado corretamente.")
                         .arg(certificate, softwareHouse)});
}

void checkValidity(const CertificateFacts &facts, const QDate &today, QList<Finding> &findings)
{
    if (facts.notAfter.isValid()) {
        const QDate lastDay = facts.notAfter.toUTC().date();
        const qint64 daysLeft = today.daysTo(lastDay);
        if (daysLeft < 0) {
            findings.append({FindingLevel::Warning, FindingKind::Expired,
                             QStringLiteral("O certificado venceu em %1. Confira se este é o certificado em uso ou "
                                            "escolha um certificado dentro da validade.")
                                 .arg(shownDate(lastDay))});
        } else if (daysLeft <= expiryWarningDays) {
            const QString date = shownDate(lastDay);
            const QString when = daysLeft == 0 ? QStringLiteral("O certificado vence hoje, %1.").arg(date)
                                 : daysLeft == 1
                                     ? QStringLiteral("O certificado vence amanhã, %1.").arg(date)
                                     : QStringLiteral("O certificado vence em %1, daqui a %2 dias.")
                                           .arg(date)
                                           .arg(daysLeft);
            findings.append({FindingLevel::Warning, FindingKind::ExpiresSoon,
                             when + u' ' + QStringLiteral("Providencie a renovação do certificado.")});
        }
    }
    if (facts.notBefore.isValid()) {
        const QDate firstDay = facts.notBefore.toUTC().date();
        if (firstDay > today) {
            findings.append({FindingLevel::Warning, FindingKind::NotYetValid,
                             QStringLiteral("O certificado só é válido a partir de %1. Confira a data do computador ou "
                                            "escolha um certificado já válido.")
                                 .arg(shownDate(firstDay))});
        }
    }
    if (!facts.notBefore.isValid() || !facts.notAfter.isValid()) {
        findings.append({FindingLevel::Warning, FindingKind::ValidityUnreadable,
                         QStringLiteral("Não foi possível ler a validade do certificado. Confira as datas de validade "
                                        "dele antes de usar o código.")});
    }
}

void checkKey(const CertificateFacts &facts, QList<Finding> &findings)
{
    if (facts.issuesCertificates) {
        findings.append({FindingLevel::Block, FindingKind::CertificateAuthority,
                         QStringLiteral("O certificado escolhido é de uma autoridade certificadora (%1), que emite "
                                        "certificados e não assina Códigos de Vinculação. Escolha o certificado "
                                        "e-CNPJ da software house.")
                             .arg(facts.subjectCommonName)});
    }
    if (!facts.privateKeyMatches) {
        findings.append({FindingLevel::Block, FindingKind::KeyMismatch,
                         QStringLiteral("A chave privada contida no arquivo não pertence ao certificado dele. Exporte "
                                        "novamente o certificado junto com a sua própria chave privada.")});
    }
    // An unknown type is left to the signing, which names a key that is not RSA by itself.
    if (facts.keyType.isEmpty())
        return;
    if (facts.keyType == QLatin1String("RSA-PSS")) {
        findings.append({FindingLevel::Block, FindingKind::RsaPss,
                         QStringLiteral("A chave do certificado é RSA-PSS, que só serve para assinaturas PSS. O Código "
                                        "de Vinculação exige uma chave RSA comum (assinatura PKCS #1 v1.5); escolha "
                                        "outro certificado.")});
    } else if (facts.keyType != QLatin1String("RSA")) {
        findings.append({FindingLevel::Block, FindingKind::KeyNotRsa,
                         QStringLiteral("A chave do certificado é do tipo %1, não RSA. O Código de Vinculação exige um "
                                        "certificado com chave RSA; escolha outro certificado.")
                             .arg(facts.keyType)});
    } else if (facts.keyBits != Core::expectedKeyBits) {
        const QString text =
            facts.keyBits > 0
                ? QStringLiteral("A chave RSA do certificado tem %1 bits, não %2: o código gerado terá %3 caracteres, "
                                 "e o equipamento S@T espera um código de %4 caracteres. Confira se este é o "
                                 "certificado e-CNPJ da software house.")
                      .arg(facts.keyBits)
                      .arg(Core::expectedKeyBits)
                      .arg(Core::codeLengthForKeyBits(facts.keyBits))
                      .arg(Core::codeLengthForKeyBits(Core::expectedKeyBits))
                : QStringLiteral("Não foi possível ler o tamanho da chave RSA do certificado, e o equipamento S@T "
                                 "espera um código de %1 caracteres (chave de %2 bits). Confira o tamanho da chave do "
                                 "certificado.")
                      .arg(Core::codeLengthForKeyBits(Core::expectedKeyBits))
                      .arg(Core::expectedKeyBits);
        findings.append({FindingLevel::Warning, FindingKind::KeyNotRsa2048, text});
    }
}

// Why a CNPJ is no company's, or empty: check digits that do not compute, or one digit
// repeated, which the Receita never gives (of these, 00000000000000 alone has check digits that
// compute). Only a warning: test CNPJs are often made up on purpose. whose is "da software
// house" or "do contribuinte".
QString cnpjDoubt(const QString &cnpj, const QString &whose)
{
    const QString advice = QStringLiteral("Confira o CNPJ digitado; se for um CNPJ de teste, pode continuar.");
    if (!Core::hasValidCheckDigits(cnpj))
        return QStringLiteral("Os dígitos verificadores do CNPJ %1 (%2) não conferem. %3")
            .arg(whose, Core::formatCnpj(cnpj), advice);
    if (Core::isRepeatedCharacterCnpj(cnpj))
        return QStringLiteral("O CNPJ %1 (%2) é um só dígito repetido, e nenhuma empresa tem um CNPJ assim. %3")
            .arg(whose, Core::formatCnpj(cnpj), advice);
    return {};
}

void checkSoftwareHouseCheckDigits(const QString &softwareHouseCnpj, QList<Finding> &findings)
{
    const QString doubt = cnpjDoubt(softwareHouseCnpj, QStringLiteral("da software house"));
    if (!doubt.isEmpty())
        findings.append({FindingLevel::Warning, FindingKind::SoftwareHouseCheckDigits, doubt});
}

// A taxpayer is never its own software house: such a row is a list's header or a CNPJ typed
// in the wrong field.
bool checkTaxpayerIsSoftwareHouse(const QString &softwareHouseCnpj, const QString &taxpayerCnpj,
                                  QList<Finding> &findings)
{
    if (taxpayerCnpj != softwareHouseCnpj)
        return false;
    findings.append({FindingLevel::Block, FindingKind::TaxpayerIsSoftwareHouse,
                     QStringLiteral("O CNPJ do contribuinte é o da própria software house (%1). O Código de "
                                    "Vinculação liga a software house a outro CNPJ, o do contribuinte: confira os "
                                    "dois CNPJs.")
                         .arg(Core::formatCnpj(softwareHouseCnpj))});
    return true;
}

void checkTaxpayerCheckDigits(const QString &taxpayerCnpj, QList<Finding> &findings)
{
    const QString doubt = cnpjDoubt(taxpayerCnpj, QStringLiteral("do contribuinte"));
    if (!doubt.isEmpty())
        findings.append({FindingLevel::Warning, FindingKind::TaxpayerCheckDigits, doubt});
}

} // namespace

QList<Finding> checkBeforeSigning(const CertificateFacts &facts, const QString &softwareHouseCnpj,
                                  const QString &taxpayerCnpj, const QDate &today)
{
    QList<Finding> findings = checkPair(softwareHouseCnpj, taxpayerCnpj);
    checkTaxpayerIsSoftwareHouse(softwareHouseCnpj, taxpayerCnpj, findings);
    checkCnpj(facts, softwareHouseCnpj, taxpayerCnpj, findings);
    checkValidity(facts, today, findings);
    checkKey(facts, findings);
    checkSoftwareHouseCheckDigits(softwareHouseCnpj, findings);
    checkTaxpayerCheckDigits(taxpayerCnpj, findings);
    std::stable_partition(findings.begin(), findings.end(),
                          [](const Finding &finding) { return finding.level == FindingLevel::Block; });
    return findings;
}

QList<Finding> checkCertificateAlone(const CertificateFacts &facts, const QString &softwareHouseCnpj,
                                     const QDate &today)
{
    QList<Finding> findings = checkPair(softwareHouseCnpj, {});
    // Without a taxpayer the software house stands in for one: nothing about a taxpayer can
    // then be found.
    checkCnpj(facts, softwareHouseCnpj, softwareHouseCnpj, findings);
    checkValidity(facts, today, findings);
    checkKey(facts, findings);
    checkSoftwareHouseCheckDigits(softwareHouseCnpj, findings);
    std::stable_partition(findings.begin(), findings.end(),
                          [](const Finding &finding) { return finding.level == FindingLevel::Block; });
    return findings;
}

QList<Finding> checkTaxpayer(const CertificateFacts &facts, const QString &softwareHouseCnpj,
                             const QString &taxpayerCnpj)
{
    QList<Finding> findings;
    if (checkTaxpayerIsSoftwareHouse(softwareHouseCnpj, taxpayerCnpj, findings))
        return findings;
    // The software house's own was refused before the rows.
    if (findings = checkPair({}, taxpayerCnpj); !findings.isEmpty())
        return findings;
    if (!checkTaxpayerCertificate(facts, softwareHouseCnpj, taxpayerCnpj, findings))
        checkTaxpayerCheckDigits(taxpayerCnpj, findings);
    return findings;
}

QList<Finding> checkPair(const QString &softwareHouseCnpj, const QString &taxpayerCnpj)
{
    const QString refusal = Core::alphanumericPairRefusal(softwareHouseCnpj, taxpayerCnpj);
    if (refusal.isEmpty())
        return {};
    return {{FindingLevel::Block, FindingKind::AlphanumericCnpj, refusal}};
}

bool blocksSigning(const QList<Finding> &findings)
{
    return std::any_of(findings.cbegin(), findings.cend(),
                       [](const Finding &finding) { return finding.level == FindingLevel::Block; });
}

} // namespace Certificates
