#include "cli/list_signing.h"

#include "certificate_rules/certificate_rules.h"
#include "cli/interruption.h"
#include "cli/list_input.h"
#include "cli/list_pass.h"
#include "cli/progress_report.h"
#include "cli/code_problem.h"
#include "code_service/code_maker.h"
#include "taxpayer_list/reader.h"
#include "taxpayer_list/writer.h"
#include "core/guarded_open.h"
#include "core/whole_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Cli {

namespace {

struct SignedRow
{
    TaxpayerList::Record record;
    QString code;
    QString status;
};

QString okStatus()
{
    return QStringLiteral("ok");
}

class RowSigner
{
public:
    RowSigner(const CodeService::KeySource &key, const QString &softwareHouseCnpj, bool acceptWarnings)
        : m_key(key), m_softwareHouseCnpj(softwareHouseCnpj), m_acceptWarnings(acceptWarnings)
    {
    }

    void sign(SignedRow &row, CodeService::CodeMaker &codes) const
    {
        if (!row.record.cnpjError.isEmpty()) {
            row.status = row.record.cnpjError;
            return;
        }
        // The checks that concern one taxpayer: a list signed with a taxpayer's own certificate
        // is refused, and a CNPJ with wrong check digits is signed only when warnings are
        // accepted, as for one code. What concerns the certificate alone was said once.
        for (const Certificates::Finding &finding :
             Certificates::checkTaxpayer(m_key.facts(), m_softwareHouseCnpj, row.record.cnpj)) {
            if (finding.level == Certificates::FindingLevel::Block) {
                row.status = finding.text;
                return;
            }
            if (finding.kind == Certificates::FindingKind::TaxpayerCheckDigits && !m_acceptWarnings) {
                row.status = QStringLiteral("Aviso: %1 Sem código: use --aceitar-avisos para "
                                            "gerá-lo assim mesmo.")
                                 .arg(finding.text);
                return;
            }
        }
        const CodeService::BindingCode code = codes.verifiedCode(m_softwareHouseCnpj, row.record.cnpj);
        if (code)
            row.code = code.value();
        row.status = code ? okStatus() : codeProblem(code);
    }

private:
    const CodeService::KeySource &m_key;
    const QString m_softwareHouseCnpj;
    const bool m_acceptWarnings;
};

// How many rows the list has, for the progress line: a reading of its own, as the list is
// never held whole. Only a regular file can be read twice: a second reader of a pipe would
// take the rows from the first, so a stream's progress has no total.
qint64 countRows(const QString &inputPath, const TaxpayerList::ColumnRequest &columns)
{
    const Core::GuardedFile file = Core::openGuarded(inputPath);  // a regular file only
    if (!file)
        return ProgressReport::unknownTotal;
    TaxpayerList::Reader reader(file.value().get(), columns);
    if (!reader.readHeader())
        return 0;
    qint64 rows = 0;
    TaxpayerList::Record record;
    while (!interrupted() && reader.next(record))
        ++rows;
    return rows;
}

} // namespace

ExitStatus signList(const CodeService::KeySource &key, const Request &request)
{
    const QString &softwareHouseCnpj = request.softwareHouseCnpj;
    const QString &inputPath = request.inputList;
    const QString &outputPath = request.outputList;
    const bool acceptWarnings = request.acceptWarnings;
    QTextStream err(stderr);
    Core::Result<std::unique_ptr<QIODevice>> opened = openListInput(inputPath);
    if (!opened) {
        err << QStringLiteral("Erro: não foi possível abrir a lista %1: %2").arg(inputPath, opened.explanation())
            << '\n';
        return UsageError;
    }
    const std::unique_ptr<QIODevice> input = std::move(opened.value());
    const TaxpayerList::ColumnRequest columns = columnRequest(request, false);
    TaxpayerList::Reader reader(input.get(), columns);
    if (!reader.readHeader()) {
        if (interrupted())
            return reportListInterruption(outputPath);
        err << QStringLiteral("Erro: %1: %2").arg(inputPath, reader.error()) << '\n';
        return UsageError;
    }

    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly)) {
        err << QStringLiteral("Erro: não foi possível gravar %1: %2")
                   .arg(outputPath, output.errorString())
            << '\n';
        return OutputNotWritten;
    }
    TaxpayerList::Writer writer(&output, reader.header(), reader.separator());

    const int threads = qMax(1, QThread::idealThreadCount());
    const RowSigner signer(key, softwareHouseCnpj, acceptWarnings);
    std::vector<std::unique_ptr<CodeService::CodeMaker>> makers;  // one a thread
    for (int i = 0; i < threads; ++i)
        makers.push_back(std::make_unique<CodeService::CodeMaker>(key));
    ProgressReport progress(ProgressReport::shown() ? countRows(inputPath, columns) : ProgressReport::unknownTotal);
    qint64 signedRows = 0;
    qint64 failedRows = 0;
    bool readingGoesOn = true;
    bool written = writer.writeHeader();
    std::vector<SignedRow> batch;
    while (readingGoesOn && written && !interrupted()) {
        batch.clear();
        SignedRow row;
        while (batch.size() < size_t(threads * rowsPerCorePerBatch) && (readingGoesOn = reader.next(row.record)))
            batch.push_back(row);
        workOnAllCores(batch, makers, [&signer](SignedRow &row, CodeService::CodeMaker &codes) { signer.sign(row, codes); });
        for (const SignedRow &done : batch) {
            if (!(written = writer.writeRow(done.record.fields, done.code, done.status)))
                break;
            ++(done.code.isEmpty() ? failedRows : signedRows);
        }
        progress.update(signedRows + failedRows);
    }
    progress.finish();

    const ExitStatus finished = finishListOutput(output, reader, writer, written, inputPath, outputPath,
                                                     request.replaceOutput);
    if (finished != Success)
        return finished;
    sayColumns(reader);
    err << QStringLiteral("%1 linhas: %2 códigos gerados e conferidos, %3 sem código. Gravado em %4.")
               .arg(signedRows + failedRows)
               .arg(signedRows)
               .arg(failedRows)
               .arg(outputPath)
        << '\n';
    return failedRows == 0 ? Success : SomeRowsFailed;
}

} // namespace Cli
