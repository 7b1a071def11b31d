#include "windows_store/store_failure.h"

namespace WindowsStore {

QString failureDescription(StoreFailure failure)
{
    switch (failure) {
    case StoreFailure::None:
        return {};
    case StoreFailure::StoreNotOpened:
        return QStringLiteral("O repositório de certificados do Windows (Pessoal) não pôde ser aberto.");
    case StoreFailure::CertificateNotFound:
        return QStringLiteral("O certificado não está no repositório de certificados do Windows (Pessoal) deste "
                              "usuário. Confira se ele foi importado, ou se o token ou cartão está conectado.");
    case StoreFailure::KeyNotOnThisComputer:
        return QStringLiteral("A chave privada deste certificado não está neste computador: o certificado está no "
                              "repositório do Windows, mas a sua chave foi apagada, não foi importada com ele ou não "
                              "pode ser lida. Importe de novo o arquivo .pfx, ou conecte o token ou cartão.");
    case StoreFailure::TokenRemoved:
        return QStringLiteral("O token ou cartão deste certificado não está conectado. Conecte-o e tente de novo.");
    case StoreFailure::PinCancelled:
        return QStringLiteral("O PIN não foi informado: a janela do programa do token foi cancelada.");
    case StoreFailure::WrongPin:
        return QStringLiteral("O programa do token recusou o PIN. Ele não foi tentado de novo; confira o PIN antes "
                              "de tentar outra vez, para não bloqueá-lo.");
    case StoreFailure::PinLocked:
        return QStringLiteral("O PIN do token ou cartão está bloqueado. Desbloqueie-o com o programa do fabricante.");
    case StoreFailure::AlgorithmRefused:
        return QStringLiteral("O provedor da chave privada recusa assinar com RSA e SHA-256, mesmo pelo provedor AES "
                              "do Windows. Importe o certificado de novo (.pfx) ou atualize o programa do token.");
    case StoreFailure::KeyRefused:
        return QStringLiteral("O Windows não assinou com a chave privada deste certificado.");
    }
    return {};
}

} // namespace WindowsStore
