/*
 * Turns the ToolRun a signing run leaves behind into the result callers receive, and offers that
 * run as one blocking call. generateBindingCode starts a BindingCodeRun and finishes it at once;
 * finish() hands its ToolRun to ended(), which passes on the code or has failureDescription word
 * the failure. writeMessageFile runs no tool, but fills a ToolRun so that its failure is worded
 * the same way.
 */
#include "tool_procedure/binding_code.h"

#include "core/whole_file.h"
#include "tool_procedure/tool_run.h"

#include <QCoreApplication>
#include <QDir>

namespace ToolProcedure {

using Core::causeDescription;

QString failureDescription(const ToolRun &outcome)
{
    switch (outcome.cause) {
    case FailureCause::MessageFileNotWritten:
        // Both values go into one arg() call, so a "%2" inside the path is not taken for a
        // placeholder.
        return causeDescription(outcome.cause) + QStringLiteral(" \"%1\": %2")
                                                     .arg(QDir::toNativeSeparators(outcome.messageFile),
                                                          outcome.diagnostics);
    case FailureCause::KeyFolderFull: {
        // With no folder recorded, the sentences below would have nothing to name.
        if (outcome.fullKeyFolders.isEmpty())
            return causeDescription(outcome.cause);
        QStringList folders;
        for (const QString &folder : outcome.fullKeyFolders)
            folders << QLatin1Char('"') + QDir::toNativeSeparators(folder) + QLatin1Char('"');
        if (folders.size() == 1)
            return QStringLiteral("A pasta temporária %1 está cheia: não há espaço para extrair a "
                                  "chave do certificado. Libere espaço nela e tente novamente.")
                .arg(folders.first());
        return QStringLiteral("As pastas temporárias %1 estão cheias: não há espaço para extrair a "
                              "chave do certificado. Libere espaço em uma delas e tente novamente.")
            .arg(folders.join(QStringLiteral(", ")));
    }
    default:
        return causeDescription(outcome.cause);
    }
}

BindingCodeOutcome ended(const ToolRun &run)
{
    if (run.cause == FailureCause::None)
        return BindingCodeOutcome::success({run.code, run.messageFile});
    return BindingCodeOutcome::failure(run.cause, failureDescription(run), run.diagnostics);
}

QString applicationDirectory()
{
    const QString directory = QCoreApplication::applicationDirPath();
    // A root such as "/" already ends in the separator; "/opt/app" becomes "/opt/app/".
    return directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
}

Core::Result<QString> writeMessageFile(const QString &workingDir, const QByteArray &message)
{
    ToolRun written;
    written.messageFile = QDir(workingDir).filePath(messageFileName);
    written.diagnostics = Core::writeWholeFile(written.messageFile, message);
    // An empty text from writeWholeFile means the write succeeded.
    if (!written.diagnostics.isEmpty()) {
        written.cause = FailureCause::MessageFileNotWritten;
        return Core::Result<QString>::failure(written.cause, failureDescription(written), written.diagnostics);
    }
    return Core::Result<QString>::success(written.messageFile);
}

BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request, const QString &programDir,
                                       const QString &workingDir)
{
    // The temporary run lives until finish() has returned its outcome, then is destroyed with its
    // key directory.
    return BindingCodeRun::start(request, programDir, workingDir)->finish();
}

} // namespace ToolProcedure
