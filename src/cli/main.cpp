#include "cli/command_line.h"
#include "cli/run.h"
#include "cli/standard_output.h"
#include "core/program_identity.h"
#include "core/shown_text.h"
#include "program_setup/program_setup.h"

#include <QCoreApplication>

namespace {

// The arguments as given. On Linux an argument is bytes, and a file's name need not be UTF-8:
// Qt's own decoding would make such bytes U+FFFD and name another file, so each is kept as
// fileNameFromNative keeps it, and openGuarded opens the same bytes. On Windows Qt takes them
// as the system's text, from the command line itself.
QStringList argumentsAsGiven([[maybe_unused]] int argc, [[maybe_unused]] char *argv[])
{
#ifdef Q_OS_UNIX
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << Core::fileNameFromNative(QByteArray(argv[i]));
    return arguments;
#else
    return QCoreApplication::arguments();
#endif
}

int runProgram(int argc, char *argv[])
{
    Cli::reportBrokenPipes();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(Core::commandLineProgramName());
    QCoreApplication::setApplicationVersion(Core::programVersion());
    ProgramSetup::usePortuguese(application);
    ProgramSetup::removeKeysLeftByKilledRuns();

    Cli::ProcessOutput output;
    return Cli::run(Cli::parseCommandLine(argumentsAsGiven(argc, argv)), output);
}

} // namespace

int main(int argc, char *argv[])
{
    Cli::holdClosedStandardDescriptors();
    return ProgramSetup::endProcess(runProgram(argc, argv));
}
