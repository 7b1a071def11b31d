// Runs the binding-code procedure once, in a process of its own, so tests can race two
// runs or kill one mid-way. The inputs come from the environment, the password too, so
// nothing secret stands in the arguments:
//   GV_PROBE_SH, GV_PROBE_TAXPAYER, GV_PROBE_CERTIFICATE, GV_PROBE_PASSWORD, GV_PROBE_APP_DIR
// The rest of its environment reaches the tool as the procedure runs it, so a test's stand-in
// for the tool can tell the copies apart (GV_TEST_COPY) and say where each has got to.
// Prints the code on success; otherwise "falhou: <cause number>" and the tool's messages.
// Exit status: 0 with a code, 1 without.

#include "tool_procedure/binding_code.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const ToolProcedure::BindingCodeOutcome outcome = ToolProcedure::generateBindingCode(
        {qEnvironmentVariable("GV_PROBE_SH"), qEnvironmentVariable("GV_PROBE_TAXPAYER"),
         qEnvironmentVariable("GV_PROBE_CERTIFICATE"), qEnvironmentVariable("GV_PROBE_PASSWORD")},
        qEnvironmentVariable("GV_PROBE_APP_DIR"));
    QTextStream out(stdout);
    if (outcome.succeeded()) {
        out << outcome->code;
        return 0;
    }
    out << "falhou: " << int(outcome.cause()) << '\n' << outcome.details();
    return 1;
}
