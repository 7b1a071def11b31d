#include "cli/code_checking.h"

#include "certificate/pkcs12_reader.h"
#include "certificate/public_certificate.h"
#include "cli/certificate_gate.h"
#include "cli/failure_report.h"
#include "cli/interruption.h"
#include "cli/list_input.h"
#include "cli/list_pass.h"
#include "cli/module_answer.h"
#include "cli/password_source.h"
#include "cli/standard_output.h"
#include "code_service/code_check.h"
#include "code_service/file_key.h"
#include "core/failure_cause.h"
#include "core/guarded_open.h"
#include "core/whole_file.h"
#include "taxpayer_list/cnpj_column.h"
#include "taxpayer_list/reader.h"
#include "taxpayer_list/writer.h"
#include "token/pkcs11_uri.h"
#include "token/token_module.h"

#include <QFile>
#include <QFileInfo>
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

// A code is a few hundred characters; a longer input is no code.
constexpr qint64 largestCodeInput = 64 * 1024;

// The whole of standard input, or nothing when it could not be read.
std::optional<QString> codeFromStandardInput()
{
#ifdef Q_OS_UNIX
    // As a list on a pipe or a terminal is read: every wait gives way to Ctrl+C and SIGTERM.
    Core::Result<std::unique_ptr<QIODevice>> input = openListInput(QStringLiteral("/dev/stdin"));
#else
    // The handler cancels a read of the main thread that waits (see interruption.cpp).
    auto file = std::make_unique<QFile>();
    Core::Result<std::unique_ptr<QIODevice>> input =
        file->open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)
            ? Core::Result<std::unique_ptr<QIODevice>>::success(std::move(file))
            : Core::Result<std::unique_ptr<QIODevice>>::failure(Core::FailureCause::InputNotRead,
                                                                QStringLiteral("a entrada padrão não abriu"));
#endif
    if (!input) {
        printFailure(QStringLiteral("a entrada padrão não pôde ser lida: %1.").arg(input.explanation()), {});
        return std::nullopt;
    }
    QByteArray bytes;
    char piece[4096];
    for (;;) {
        const qint64 got = input.value()->read(piece, sizeof piece);
        if (interrupted())
            endInterruptedRun();
        if (got < 0) {
            printFailure(QStringLiteral("a entrada padrão não pôde ser lida: %1.").arg(input.value()->errorString()),
                         {});
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(piece, qsizetype(got));
        if (bytes.size() > largestCodeInput) {
            printFailure(QStringLiteral("a entrada padrão tem mais de %1 bytes: não é um Código de Vinculação.")
                             .arg(largestCodeInput),
                         {});
            return std::nullopt;
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

ExitStatus checkOneCode(const Request &request, const CodeService::CertificateToCheckWith &certificate)
{
    const Certificates::CertificateFacts &facts = certificate.facts;
    QString code = request.codeToCheck;
    if (request.codeFromStandardInput) {
        std::optional<QString> read = codeFromStandardInput();
        if (!read)
            return UsageError;
        code = *read;
    }
    const CodeService::CodeCheckResult checked = CodeService::checkCode(
        facts, code, request.softwareHouseCnpj, request.taxpayerCnpj, nullptr, certificate.key.get());
    if (!checked) {
        printFailure(checked.explanation(), checked.details());
        return CertificateNotOpened;
    }
    const Core::Result<qint64> written = writeStandardOutput(checked->text().toUtf8() + '\n');
    if (!written) {
        printFailure(QStringLiteral("a conferência não pôde ser escrita na saída padrão: %1").arg(written.explanation()),
                     {});
        return OutputNotWritten;
    }
    // A certificate whose codes the device refuses is refused as signing refuses it.
    return checked->matches() ? Success : checked->certificateRefused() ? BlockedByChecks : CodeDoesNotMatch;
}

namespace {

// The list's taxpayers and their lines, to name the one a code of another pair was made
// for. Only a regular file can be read twice; a stream's codes are checked without them.
// What is kept of each row is its CNPJ and line, a few bytes (see KnownTaxpayers).
CodeService::KnownTaxpayers taxpayersOfList(const QString &inputPath, const QString &softwareHouseCnpj,
                                            const TaxpayerList::ColumnRequest &columns)
{
    CodeService::KnownTaxpayers known(softwareHouseCnpj, QStringLiteral("linha %1 da lista"));
    const Core::GuardedFile file = Core::openGuarded(inputPath);  // a regular file only
    if (!file)
        return known;
    TaxpayerList::Reader reader(file.value().get(), columns);
    if (!reader.readHeader())
        return known;
    TaxpayerList::Record record;
    while (!interrupted() && reader.next(record)) {
        if (record.cnpjError.isEmpty())
            known.add(record.cnpj, quint32(record.lineNumber));
    }
    known.seal();
    return known;
}

struct CheckedRow
{
    TaxpayerList::Record record;
    QString verdict;         // "confere", or why not, for the Conferência column
    bool matches = false;
    bool checkable = true;   // false when no code can be checked with the certificate at all
};

void checkRow(CheckedRow &row, CodeService::CodeChecker &checker, int codeColumn, const QString &softwareHouseCnpj,
              const CodeService::KnownTaxpayers &known)
{
    if (!row.record.cnpjError.isEmpty()) {
        row.verdict = QStringLiteral("Não conferido: %1").arg(row.record.cnpjError);
        return;
    }
    const CodeService::CodeCheckResult checked =
        checker.check(row.record.fields.value(codeColumn), softwareHouseCnpj, row.record.cnpj, &known);
    if (!checked) {
        row.checkable = false;
        row.verdict = checked.explanation();
        return;
    }
    row.matches = checked->matches();
    // A code that confere with a certificate signing only questions says so beside it.
    row.verdict = !row.matches                  ? checked->text()
                  : checked->warnings.isEmpty() ? QStringLiteral("confere")
                                                : QStringLiteral("confere. Aviso: %1").arg(checked->warnings.join(u' '));
}

} // namespace

ExitStatus checkList(const Request &request, const CodeService::CertificateToCheckWith &certificate)
{
    const Certificates::CertificateFacts &facts = certificate.facts;
    QTextStream err(stderr);
    const QString &inputPath = request.inputList;
    const QString &outputPath = request.outputList;
    Core::Result<std::unique_ptr<QIODevice>> opened = openListInput(inputPath);
    if (!opened) {
        err << QStringLiteral("Erro: não foi possível abrir a lista %1: %2").arg(inputPath, opened.explanation())
            << '\n';
        return UsageError;
    }
    const std::unique_ptr<QIODevice> input = std::move(opened.value());
    const TaxpayerList::ColumnRequest columns = columnRequest(request, true);
    TaxpayerList::Reader reader(input.get(), columns);
    if (!reader.readHeader()) {
        if (interrupted())
            return reportListInterruption(outputPath);
        err << QStringLiteral("Erro: %1: %2").arg(inputPath, reader.error()) << '\n';
        return UsageError;
    }
    const int codeColumn = reader.codeColumn();
    const CodeService::KnownTaxpayers known = taxpayersOfList(inputPath, request.softwareHouseCnpj, columns);
    if (interrupted())
        return reportListInterruption(outputPath);

    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly)) {
        err << QStringLiteral("Erro: não foi possível gravar %1: %2").arg(outputPath, output.errorString()) << '\n';
        return OutputNotWritten;
    }
    TaxpayerList::Writer writer(&output, reader.header(), reader.separator(), {checkColumnName()});
    // One checker a core; rows read, checked and written in batches, as a list is signed.
    const int threads = qMax(1, QThread::idealThreadCount());
    std::vector<std::unique_ptr<CodeService::CodeChecker>> checkers;
    for (int i = 0; i < threads; ++i)
        checkers.push_back(std::make_unique<CodeService::CodeChecker>(facts, certificate.key.get()));
    qint64 matching = 0;
    qint64 notMatching = 0;
    bool readingGoesOn = true;
    bool written = writer.writeHeader();
    std::vector<CheckedRow> batch;
    while (readingGoesOn && written && !interrupted()) {
        batch.clear();
        CheckedRow row;
        while (batch.size() < size_t(threads * rowsPerCorePerBatch) && (readingGoesOn = reader.next(row.record)))
            batch.push_back(row);
        workOnAllCores(batch, checkers, [&](CheckedRow &row, CodeService::CodeChecker &checker) {
            checkRow(row, checker, codeColumn, request.softwareHouseCnpj, known);
        });
        for (const CheckedRow &done : batch) {
            if (!done.checkable) {
                output.cancelWriting();
                err << QStringLiteral("Erro: %1").arg(done.verdict) << '\n';
                return CertificateNotOpened;
            }
            if (!(written = writer.writeRowWith(done.record.fields, {done.verdict})))
                break;
            ++(done.matches ? matching : notMatching);
        }
    }
    const ExitStatus finished = finishListOutput(output, reader, writer, written, inputPath, outputPath,
                                                     request.replaceOutput);
    if (finished != Success)
        return finished;
    sayColumns(reader);
    err << QStringLiteral("%1 linhas: %2 códigos conferem, %3 não conferem. Gravado em %4.")
               .arg(matching + notMatching)
               .arg(matching)
               .arg(notMatching)
               .arg(outputPath)
        << '\n';
    return notMatching == 0 ? Success : CodeDoesNotMatch;
}

} // namespace Cli
