#pragma once

#include "core/cnpj.h"

#include <QByteArray>
#include <QString>

namespace Core {

// What a binding code signs: the software house's CNPJ followed by the taxpayer's, 28 ASCII
// digits, no separator and no line end.
inline constexpr int bindingMessageLength = 2 * cnpjLength;

// The message for the two CNPJs; empty unless each is exactly 14 ASCII digits.
QByteArray bindingMessage(const QString &softwareHouseCnpj, const QString &taxpayerCnpj);

} // namespace Core
