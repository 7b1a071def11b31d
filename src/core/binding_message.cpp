#include "core/binding_message.h"

namespace Core {

QByteArray bindingMessage(const QString &softwareHouseCnpj, const QString &taxpayerCnpj)
{
    if (!isCnpjText(softwareHouseCnpj) || !isCnpjText(taxpayerCnpj))
        return {};
    return (softwareHouseCnpj + taxpayerCnpj).toLatin1();
}

} // namespace Core
