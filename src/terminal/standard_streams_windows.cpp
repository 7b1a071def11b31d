#include "terminal/standard_streams.h"

#include "core/failure_cause.h"

#include <QFile>

#include <cstdio>
#include <memory>

#include <io.h>

namespace Terminal {

bool standardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

bool isStandardInput(const QString &path)
{
    return path.compare(QLatin1String("CON"), Qt::CaseInsensitive) == 0;
}

Core::Result<std::unique_ptr<QIODevice>> openStandardInput()
{
    // The handler cancels a read of the main thread that waits (see interruption_windows.cpp).
    auto file = std::make_unique<QFile>();
    return file->open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)
               ? Core::Result<std::unique_ptr<QIODevice>>::success(std::move(file))
               : Core::Result<std::unique_ptr<QIODevice>>::failure(Core::FailureCause::InputNotRead,
                                                                   QStringLiteral("a entrada padrão não abriu"));
}

} // namespace Terminal
