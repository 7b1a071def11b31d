#pragma once

#include "tool_procedure/key_directory.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace ToolProcedure {

// The procedure's two command lines and what they are given: the names a run's files take,
// and each stage's environment. Shared by the stages of one run.

// The key file the tool writes, in the run's key directory; by that name beside the program,
// an unencrypted key left by an interrupted run of an earlier version.
extern const QString keyFileName;
// The run's own copy of the message, beside the key: another copy of the program
// rewriting out.txt meanwhile cannot change what this run signs.
extern const QString signedMessageFileName;

// The tool's words for the key's extraction and for the signature: each one pipeline and
// nothing else, so the shell runs it in the background without a subshell of its own.
QString keyExtractionCommand(const QString &programDir);
QString signatureCommand(const QString &programDir);

// The signature stage's environment: the key and the message named, no secret in it.
QProcessEnvironment signatureEnvironment(const KeyDirectory &keyDirectory, const QString &programDir);

// The extraction stage's environment, with the certificate and, where the tool reads it
// there, the password; passwordInput receives the password where the tool reads it from
// standard input instead (Windows), to be wiped by the caller once handed over.
QProcessEnvironment extractionEnvironment(const KeyDirectory &keyDirectory, const QString &programDir,
                                          const QString &certificatePath, const QString &password,
                                          std::optional<QByteArray> &passwordInput);

} // namespace ToolProcedure
