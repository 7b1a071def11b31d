#pragma once

#include "core/failure_cause.h"

#include <QString>

namespace ToolProcedure {

// The cause a failed run's tool messages point to; Unknown when none is recognised.
Core::FailureCause causeFromToolMessages(const QString &toolMessages);

} // namespace ToolProcedure
