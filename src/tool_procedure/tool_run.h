#pragma once

#include "tool_procedure/binding_code.h"

#include <QString>
#include <QStringList>

namespace ToolProcedure {

// The message file the tool signs, in the working folder.
inline const QString messageFileName = QStringLiteral("out.txt");

// How one run ended, as the procedure finds it out.
struct ToolRun
{
    FailureCause cause = FailureCause::Unknown;
    QString code;         // the binding code; empty unless cause is None
    QString diagnostics;  // the tool's own messages, or the system's reason for a program failure
    QString messageFile;  // where out.txt was written, or was to be
    QStringList fullKeyFolders;  // the temporary folders with no room for the key, when that was the cause
};

// What to tell the user of a failed run, in Portuguese (see BindingCodeOutcome).
QString failureDescription(const ToolRun &run);

// The run in the shared result shape.
BindingCodeOutcome ended(const ToolRun &run);

} // namespace ToolProcedure
