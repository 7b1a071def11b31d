#include "cli/list_pass.h"

#include "cli/all_cores.h"
#include "cli/command_line.h"
#include "cli/interruption.h"
#include "cli/list_output_mark.h"
#include "terminal/standard_streams.h"
#include "cli/output.h"
#include "cli/progress_report.h"
#include "core/guarded_open.h"
#include "core/shown_text.h"
#include "core/whole_file.h"
#include "taxpayer_list/writer.h"

#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace Cli {

namespace {

// "-" names standard input, on every system (Windows has no /dev/stdin to name it by).
bool readsStandardInput(const QString &inputPath)
{
    return inputPath == QLatin1String("-");
}

ExitStatus reportInterruption(Output &output, const QString &outputPath)
{
    output.say(QStringLiteral("Interrompido: nada foi gravado em %1.").arg(outputPath));
    return Interrupted;
}

} // namespace

void ListPass::workOn(std::vector<ListRow> &rows, const std::vector<std::unique_ptr<RowWork>> &workers)
{
    workOnAllCores(rows, workers);
}

// Only a regular file can be read twice: a second reader of a pipe would take the rows from
// the first, so a stream has no first reading (and its progress no total).
qint64 ListPass::readFirst(const QString &inputPath, const TaxpayerList::ColumnRequest &columns)
{
    if (readsStandardInput(inputPath))
        return ProgressReport::unknownTotal;  // not a file called "-"
    const Core::GuardedFile file = Core::openGuarded(inputPath);  // a regular file only
    if (!file)
        return ProgressReport::unknownTotal;
    TaxpayerList::Reader reader(file.value().get(), columns);
    if (!reader.readHeader())
        return 0;
    qint64 rows = 0;
    TaxpayerList::Record record;
    while (!interrupted() && reader.next(record)) {
        ++rows;
        seeFirst(record);
    }
    firstReadingDone();
    return rows;
}

ExitStatus ListPass::run(const Request &request, Output &output)
{
    const QString &inputPath = request.inputList;
    const QString &outputPath = request.outputList;
    Core::Result<std::unique_ptr<QIODevice>> opened =
        readsStandardInput(inputPath) ? Terminal::openStandardInput() : Terminal::openInput(inputPath);
    if (!opened) {
        output.say(QStringLiteral("Erro: não foi possível abrir a lista %1: %2")
                       .arg(Core::shownText(inputPath), opened.explanation()));
        return UsageError;
    }
    const std::unique_ptr<QIODevice> input = std::move(opened.value());
    TaxpayerList::ColumnRequest columns;
    columns.softwareHouseCnpj = request.softwareHouseCnpj;
    columns.cnpjColumnName = request.cnpjColumnName;
    columns.codeColumnName = request.codeColumnName;
    columns.codeColumnWanted = m_shape.codeColumnWanted;
    TaxpayerList::Reader reader(input.get(), columns);
    if (!reader.readHeader()) {
        if (interrupted())
            return reportInterruption(output, outputPath);
        output.say(QStringLiteral("Erro: %1: %2").arg(Core::shownText(inputPath), reader.error()));
        return UsageError;
    }
    const bool progressShown = m_shape.showsProgress && output.errorIsTerminal();
    const qint64 total = progressShown || m_shape.seesEveryRowFirst ? readFirst(inputPath, columns)
                                                                     : ProgressReport::unknownTotal;
    if (interrupted())
        return reportInterruption(output, outputPath);

    // What runs killed while writing this output left beside it goes first: real codes.
    const int leftOver = removeAbandonedTemporaryOutputs(outputPath);
    if (leftOver > 0)
        output.say(QStringLiteral("Nota: %1 arquivo(s) temporário(s) de execuções interrompidas à força foram removidos "
                                  "ao lado de %2.")
                       .arg(leftOver)
                       .arg(outputPath));
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly)) {
        output.say(QStringLiteral("Erro: não foi possível gravar %1: %2").arg(outputPath, file.errorString()));
        return OutputNotWritten;
    }
    const TemporaryOutputMark mark(file, outputPath);
    TaxpayerList::Writer writer(&file, reader.header(), reader.separator(), m_shape.addedColumns);
    const int threads = qMax(1, QThread::idealThreadCount());
    std::vector<std::unique_ptr<RowWork>> workers;
    for (int i = 0; i < threads; ++i)
        workers.push_back(newRowWork(reader));
    std::optional<ProgressReport> progress;
    if (progressShown)
        progress.emplace(output, total);
    qint64 done = 0;
    qint64 notDone = 0;
    bool readingGoesOn = true;
    bool written = writer.writeHeader();
    std::vector<ListRow> batch;
    while (readingGoesOn && written && !interrupted()) {
        batch.clear();
        ListRow row;
        while (batch.size() < size_t(threads * rowsPerCorePerBatch) && (readingGoesOn = reader.next(row.record)))
            batch.push_back(row);
        workOn(batch, workers);
        for (const ListRow &worked : batch) {
            if (!worked.endsTheRun.isEmpty()) {
                file.cancelWriting();
                output.say(QStringLiteral("Erro: %1").arg(worked.endsTheRun));
                return worked.endStatus;
            }
            if (!(written = writer.writeRowWith(worked.record.fields, worked.added)))
                break;
            ++(worked.done ? done : notDone);
        }
        if (progress)
            progress->update(done + notDone);
    }
    if (progress)
        progress->finish();

    // An interruption or a reading error leave nothing behind; the output is committed only
    // when written whole.
    if (interrupted()) {
        file.cancelWriting();
        return reportInterruption(output, outputPath);
    }
    if (!reader.error().isEmpty()) {
        file.cancelWriting();
        output.say(QStringLiteral("Erro: %1: %2").arg(Core::shownText(inputPath), reader.error()));
        return UsageError;
    }
    const Core::ExistingFile existing = request.replaceOutput ? Core::ExistingFile::Replace : Core::ExistingFile::Keep;
    const QString notWritten = written ? Core::commitWholeFile(file, writer.bytesWritten(), existing) : writer.error();
    if (!notWritten.isEmpty()) {
        file.cancelWriting();
        output.say(QStringLiteral("Erro: não foi possível gravar %1: %2").arg(outputPath, notWritten));
        return OutputNotWritten;
    }
    for (const QString &said : reader.columnsSaid())
        output.say(said);
    output.answer(QStringLiteral("linhas"), done + notDone);
    output.answer(m_shape.doneKey, done);
    output.answer(m_shape.notDoneKey, notDone);
    output.answer(QStringLiteral("saida"), outputPath);
    output.say(m_shape.summary(done + notDone, done, notDone, outputPath));
    return notDone == 0 ? Success : m_shape.whenSomeNotDone;
}

} // namespace Cli
