#include "ui/output_text.h"

namespace Gui {

QString boundedForOutput(const QString &text)
{
    if (text.size() <= outputTextLimit)
        return text;
    return text.left(outputTextLimit)
        + QStringLiteral("\n(… e mais %1 caracteres de mensagens, não mostrados.)").arg(text.size() - outputTextLimit);
}

} // namespace Gui
