#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/signing_session.h"

namespace Cli {

class Output;

// --conferir-cfe: a CF-e file, its fields and its verdict on standard output; or every .xml of
// a folder, checked on every core, one row per file in the CSV report --saida names, written
// whole or not at all. Success when every CF-e confere; CodeDoesNotMatch when one does not or
// could not be read; UsageError for a file that could not be read, a folder without .xml or
// without --saida; BlockedByChecks when the certificate is refused for a single file.
ExitStatus checkCfe(const Request &request, const CodeService::CertificateToCheckWith &certificate, Output &output);

// The report's columns.
QStringList cfeReportColumns();

// The files --conferir-cfe reads from a folder: every .xml (in any case) of the folder itself,
// a FIFO or a device too, to be a row that says why it was not read; in the order of their
// names, as paths.
QStringList cfeFolderFiles(const QString &folder);

// A report cell as a spreadsheet shows it: text that begins as a formula does (=, +, -, @, and
// the tab and carriage return some spreadsheets skip before one) gets a leading ', so that a
// file name or a CF-e's text is never run as a formula. Anything else as it is.
QString spreadsheetInertCell(const QString &cell);

} // namespace Cli
