/*
 * Looks up the fixed Portuguese sentence for a failure cause in one table, and separately tells
 * which causes count as the program's own. The two answers are independent: a cause added to the
 * enum needs its own row in the table and a decision in isProgramFailure, and the build does not
 * fail when either is forgotten. Nothing is stored between calls, so both results depend on the
 * argument alone.
 */
#include "core/failure_cause.h"

#include <QCoreApplication>
#include <QStringList>

namespace Core {

namespace {

// Holds the sentence as a plain literal, so no QString is built until a row is looked up.
struct CauseText
{
    FailureCause cause;
    const char *text;
};

// Rows are found by cause, not by position, so their order need not follow the enum.
// FailureCause::None has no row.
const CauseText causeTexts[] = {
    {FailureCause::WrongPassword,
     "A senha do certificado está incorreta. Verifique a senha digitada."},
    {FailureCause::FileNotFound,
     "O arquivo do certificado não foi encontrado. Escolha o arquivo novamente."},
    {FailureCause::CertificateIsFolder,
     "O caminho escolhido é uma pasta, não um arquivo de certificado."},
    {FailureCause::NotARegularFile,
     "O caminho escolhido não é um arquivo comum (é um dispositivo, um pipe ou um socket). "
     "Escolha o arquivo do certificado (p12 / pfx)."},
    {FailureCause::CertificateUnreadable,
     "Sem permissão para ler o arquivo do certificado."},
    {FailureCause::FileTooLarge,
     "O arquivo escolhido é grande demais para ser um certificado (p12 / pfx). Escolha o arquivo "
     "do certificado."},
    {FailureCause::NotPkcs12,
     "O arquivo escolhido não é um certificado PKCS #12 (p12 / pfx) válido ou está danificado."},
    {FailureCause::NoPrivateKey,
     "O arquivo escolhido não contém a chave privada do certificado. Exporte o certificado com a "
     "chave privada."},
    {FailureCause::KeyNotRsa,
     "A chave do certificado não é RSA. O Código de Vinculação exige um certificado com chave RSA."},
    {FailureCause::LegacyCipherUnavailable,
     "O certificado usa uma cifra antiga que o OpenSSL só abre com o arquivo openssl.cfg instalado "
     "ao lado do programa. Verifique a instalação."},
    {FailureCause::ToolMissing,
     "O programa openssl não foi encontrado na pasta do programa nem no caminho de busca (PATH). "
     "Instale o OpenSSL."},
    {FailureCause::ShellNotStarted,
     "O interpretador de comandos do sistema não pôde ser iniciado para executar o OpenSSL. Tente "
     "novamente."},
    {FailureCause::InvalidCnpj,
     "Cada CNPJ deve ter exatamente 14 dígitos."},
    {FailureCause::MessageFileNotWritten,
     "Não foi possível gravar o arquivo de mensagem"},
    {FailureCause::NoPrivateKeyFolder,
     "Não foi possível criar uma pasta temporária privada para a chave do certificado"},
    {FailureCause::KeyFolderFull,
     "A pasta temporária onde a chave do certificado é extraída está cheia. Libere espaço nela e "
     "tente novamente."},
    {FailureCause::CodeDoesNotMatchCertificate,
     "O código gerado não confere com o certificado escolhido e foi descartado. Outra cópia do "
     "programa pode ter assinado ao mesmo tempo, na mesma pasta. Tente novamente."},
    {FailureCause::PasswordNotRead, "A senha não pôde ser lida."},
    {FailureCause::InputNotRead, "O arquivo informado não pôde ser lido."},
    {FailureCause::OutputNotWritten, "A saída não pôde ser gravada inteira."},
    {FailureCause::Unknown,
     "Verifique o arquivo do certificado, a senha e a instalação do OpenSSL."},
};

} // namespace

bool isProgramFailure(FailureCause cause)
{
    // Any other cause, Unknown and None included, gives false, so a new one does too until it is
    // named here.
    return cause == FailureCause::MessageFileNotWritten || cause == FailureCause::NoPrivateKeyFolder;
}

QString causeDescription(FailureCause cause)
{
    // The first matching row wins, and its bytes are decoded as UTF-8, which the accented letters
    // need.
    for (const CauseText &known : causeTexts) {
        if (known.cause == cause)
            return QString::fromUtf8(known.text);
    }
    // Reached by None and by a cause without a row: the caller gets an empty string, not the
    // sentence of Unknown.
    return {};
}

} // namespace Core
