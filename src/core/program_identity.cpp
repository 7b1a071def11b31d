/*
 * Returns fixed strings built at compile time; GV_PROGRAM_VERSION must expand to a string literal
 * for QStringLiteral to accept it.
 */
#include "core/program_identity.h"

#include "core/program_version.h"

namespace Core {

QString windowProgramName()
{
    return QStringLiteral("gerador-vinculacao");
}

QString commandLineProgramName()
{
    return QStringLiteral("gerador-vinculacao-cli");
}

QString programVersion()
{
    return QStringLiteral(GV_PROGRAM_VERSION);
}

} // namespace Core
