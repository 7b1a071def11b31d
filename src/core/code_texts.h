#pragma once

#include <QString>

namespace Core {

// What both programs say, in those words, whenever a run ends without a code.
inline QString codeNotMadeText()
{
    return QStringLiteral("O Código de Vinculação não foi gerado");
}

} // namespace Core
