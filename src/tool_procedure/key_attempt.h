#pragma once

#include "tool_procedure/command_runner.h"
#include "tool_procedure/key_directory.h"
#include "tool_procedure/tool_run.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ToolProcedure {

// What every try at signing needs, whichever folder the key is taken out into.
struct SigningRun
{
    QByteArray message;
    QString certificatePath;  // absolute, in native separators
    QString password;
    QString programDir;
    QString workingDir;
};

// One try at signing with the key taken out into a key directory made in one folder. Begun,
// the tool extracts the key while the signing shell already waits for it; ended, it signs.
// Dropped unended, it signs nothing: the signing shell is let go unrun, the extraction is
// waited for, and the directory goes with the key in it.
class KeyAttempt
{
public:
    // Null when parent could not hold the directory or the run's copy of the message:
    // noRoom then holds the system's words if room was what it lacked.
    static std::unique_ptr<KeyAttempt> begin(const QString &parent, const SigningRun &run, QString &noRoom);
    ~KeyAttempt();

    // How the try ended; nothing when the key did not fit in the folder, with noRoom then
    // holding the system's words, and the next folder may serve. Once.
    std::optional<ToolRun> end(QString &noRoom);

private:
    explicit KeyAttempt(std::unique_ptr<KeyDirectory> keyDirectory);

    // Declared in this order so that they go in the other: the signing shell first, then
    // the extraction, then the key's directory, once no tool can write into it.
    std::unique_ptr<KeyDirectory> m_keyDirectory;
    std::unique_ptr<StartedCommand> m_extraction;
    std::unique_ptr<StartedCommand> m_signature;
};

} // namespace ToolProcedure
