#include "cli/store_choice.h"

#include "cli/store_gate.h"
#include "windows_store/store_certificate.h"

namespace Cli {

bool storeAvailable()
{
    return true;
}

QString storeHelp()
{
    return QStringLiteral("Repositório do Windows: --listar-certificados mostra os certificados com chave privada do\n"
                          "repositório Pessoal deste usuário (A1 importado de um .pfx, ou A3 que o programa do token\n"
                          "registra ali) e os dos tokens, cada um com a sua referência, repositorio: seguido da\n"
                          "impressão digital SHA-1 do certificado, que --certificado aceita e que não muda de uma\n"
                          "execução para outra. Nenhuma senha é lida: o PIN, se houver, é pedido pelo programa do\n"
                          "token, uma vez por execução.\n"
                          "\n");
}

bool namesStoreCertificate(const QString &certificatePath)
{
    return WindowsStore::isStoreReference(certificatePath);
}

ExitStatus listStoreAndTokenCertificates(const Request &request, Output &output)
{
    return listAllCertificates(request, output);
}

} // namespace Cli
