#include "failure_diagnosis.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

struct KnownCause
{
    QStringList markers;  // any of these, case-insensitive, in the tool's messages
    const char *explanation;
};

// Most specific first: once the key is missing, the signature stage's own complaint
// ("No such file or directory" about the key file) follows every earlier cause.
const KnownCause knownCauses[] = {
    {{QStringLiteral("openssl: not found"), QStringLiteral("openssl: command not found"),
      QStringLiteral("is not recognized as an internal or external command"),
      QStringLiteral("não é reconhecido como um comando interno")},
     QT_TRANSLATE_NOOP("SigningFailure",
                       "O programa openssl não foi encontrado na pasta do programa nem no caminho de busca "
                       "(PATH). Instale o OpenSSL.")},
    {{QStringLiteral("invalid password")},
     QT_TRANSLATE_NOOP("SigningFailure", "A senha do certificado está incorreta. Verifique a senha digitada.")},
    {{QStringLiteral("for reading, No such file or directory")},
     QT_TRANSLATE_NOOP("SigningFailure", "O arquivo do certificado não foi encontrado. Escolha o arquivo novamente.")},
    {{QStringLiteral("Is a directory")},
     QT_TRANSLATE_NOOP("SigningFailure", "O caminho escolhido é uma pasta, não um arquivo de certificado.")},
    {{QStringLiteral("for reading, Permission denied")},
     QT_TRANSLATE_NOOP("SigningFailure", "Sem permissão para ler o arquivo do certificado.")},
    {{QStringLiteral("Not an RSA key"), QStringLiteral("expecting an rsa key")},
     QT_TRANSLATE_NOOP("SigningFailure",
                       "A chave do certificado não é RSA. O Código de Vinculação exige um certificado com chave "
                       "RSA.")},
    {{QStringLiteral("Algorithm (RC2"), QStringLiteral("unsupported:")},
     QT_TRANSLATE_NOOP("SigningFailure",
                       "O certificado usa uma cifra antiga que o OpenSSL só abre com o arquivo openssl.cfg "
                       "instalado ao lado do programa. Verifique a instalação.")},
    {{QStringLiteral("asn1 encoding routines"), QStringLiteral("Could not read PKCS12"),
      QStringLiteral("PKCS12 routines")},
     QT_TRANSLATE_NOOP("SigningFailure",
                       "O arquivo escolhido não é um certificado PKCS #12 (p12 / pfx) válido ou está danificado.")},
};

} // namespace

QString diagnoseSigningFailure(const QString &toolMessages)
{
    for (const KnownCause &cause : knownCauses) {
        for (const QString &marker : cause.markers) {
            if (toolMessages.contains(marker, Qt::CaseInsensitive))
                return QCoreApplication::translate("SigningFailure", cause.explanation);
        }
    }
    return QCoreApplication::translate("SigningFailure",
                                       "Verifique o arquivo do certificado, a senha e a instalação do OpenSSL.");
}
