#include "cli/list_pass.h"

#include "cli/command_line.h"
#include "core/whole_file.h"
#include "taxpayer_list/reader.h"
#include "taxpayer_list/writer.h"

#include <QSaveFile>
#include <QTextStream>

namespace Cli {

TaxpayerList::ColumnRequest columnRequest(const Request &request, bool codeColumnWanted)
{
    TaxpayerList::ColumnRequest columns;
    columns.softwareHouseCnpj = request.softwareHouseCnpj;
    columns.cnpjColumnName = request.cnpjColumnName;
    columns.codeColumnName = request.codeColumnName;
    columns.codeColumnWanted = codeColumnWanted;
    return columns;
}

void sayColumns(const TaxpayerList::Reader &reader)
{
    QTextStream err(stderr);
    for (const QString &said : reader.columnsSaid())
        err << said << '\n';
}

ExitStatus reportListInterruption(const QString &outputPath)
{
    QTextStream(stderr) << QStringLiteral("Interrompido: nada foi gravado em %1.").arg(outputPath) << '\n';
    return Interrupted;
}

ExitStatus finishListOutput(QSaveFile &output, const TaxpayerList::Reader &reader,
                            const TaxpayerList::Writer &writer, bool written, const QString &inputPath,
                            const QString &outputPath, bool replaceOutput)
{
    QTextStream err(stderr);
    if (interrupted()) {
        output.cancelWriting();
        return reportListInterruption(outputPath);
    }
    if (!reader.error().isEmpty()) {
        output.cancelWriting();
        err << QStringLiteral("Erro: %1: %2").arg(inputPath, reader.error()) << '\n';
        return UsageError;
    }
    const Core::ExistingFile existing = replaceOutput ? Core::ExistingFile::Replace : Core::ExistingFile::Keep;
    const QString notWritten =
        written ? Core::commitWholeFile(output, writer.bytesWritten(), existing) : writer.error();
    if (!notWritten.isEmpty()) {
        output.cancelWriting();
        err << QStringLiteral("Erro: não foi possível gravar %1: %2").arg(outputPath, notWritten) << '\n';
        return OutputNotWritten;
    }
    return Success;
}

} // namespace Cli
