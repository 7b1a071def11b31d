#pragma once

#include <QString>

// One sentence, in Portuguese, that names the likely cause of a run that produced no
// binding code, read from the tool's messages, and what the user should check.
QString diagnoseSigningFailure(const QString &toolMessages);
