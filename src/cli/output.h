#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace Cli {

// Where a run of the command line writes: standard output for what the user asked for (a
// code, a check's answer, the help), standard error for everything it says. The program
// writes to its own (ProcessOutput), a test to buffers (BufferOutput).
class Output
{
public:
    virtual ~Output() = default;

    // Writes bytes to standard output and makes sure they left: how many, or
    // OutputNotWritten with the reason as the explanation when any byte is missing.
    virtual Core::Result<qint64> writeOutput(const QByteArray &bytes) = 0;
    // Writes bytes to standard error as they come.
    virtual void writeError(const QByteArray &bytes) = 0;
    // True while a person reads standard error on a terminal (a progress line is shown).
    virtual bool errorIsTerminal() const = 0;

    // One line on standard error.
    void say(const QString &line);
    // "Erro: " and the explanation, in Portuguese, then "Detalhes: " and the system's, tool's
    // or module's own words, if any.
    void sayFailure(const QString &explanation, const QString &details);
};

// The run's output kept in memory, standard error never a terminal.
class BufferOutput final : public Output
{
public:
    Core::Result<qint64> writeOutput(const QByteArray &bytes) override;
    void writeError(const QByteArray &bytes) override;
    bool errorIsTerminal() const override { return false; }

    QByteArray output;
    QByteArray error;
};

// The output of the run going on, for what is said from deeper than the run hands its output
// (printFailure()); the process's own streams when no run goes on.
Output &runOutput();

// While one lives, runOutput() is `output`.
class RunOutputScope
{
public:
    explicit RunOutputScope(Output &output);
    ~RunOutputScope();
    RunOutputScope(const RunOutputScope &) = delete;
    RunOutputScope &operator=(const RunOutputScope &) = delete;

private:
    Output *m_previous;
};

} // namespace Cli
