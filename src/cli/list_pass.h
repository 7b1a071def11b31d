#pragma once

#include "cli/exit_status.h"
#include "cli/interruption.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QSaveFile;

namespace TaxpayerList {
class Reader;
class Writer;
struct ColumnRequest;
}

namespace Cli {

// What signing a list and checking one share: rows read, worked on and written in batches
// on every core, and an output written whole or not at all.

// Rows read, worked on and written together: enough to keep every core busy, few enough
// that memory does not depend on the length of the list.
inline constexpr int rowsPerCorePerBatch = 256;

// Works on every row of the batch, each on exactly one of the workers' threads (one a
// worker, the first on this thread), until the batch is done or the run is interrupted.
template <typename Row, typename Worker, typename Work>
void workOnAllCores(std::vector<Row> &rows, std::vector<std::unique_ptr<Worker>> &workers, const Work &work)
{
    std::atomic<size_t> next{0};
    const auto share = [&](Worker &worker) {
        for (size_t i = next++; i < rows.size() && !interrupted(); i = next++)
            work(rows[i], worker);
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers.size(); ++i)
        threads.emplace_back(share, std::ref(*workers[i]));
    share(*workers.front());
    for (std::thread &thread : threads)
        thread.join();
}

struct Request;

// What the reader of the request's list needs to choose its columns: the software house and
// the columns the user named; the code column too when the list is checked.
TaxpayerList::ColumnRequest columnRequest(const Request &request, bool codeColumnWanted);

// Says on standard error which columns of the list were used, with the summary of a pass
// that wrote its output (an error is said alone).
void sayColumns(const TaxpayerList::Reader &reader);

// Says that nothing was written to outputPath; Interrupted.
ExitStatus reportListInterruption(const QString &outputPath);

// Ends a pass over a list: an interruption or a reading error leave nothing behind, and the
// output is committed only when written whole. Without replaceOutput (--substituir) a file
// that took the output's name during the run (another run's list) is kept, and this run's
// output is not written. Says why on standard error when not; Success when the output list
// is in place.
ExitStatus finishListOutput(QSaveFile &output, const TaxpayerList::Reader &reader,
                            const TaxpayerList::Writer &writer, bool written, const QString &inputPath,
                            const QString &outputPath, bool replaceOutput);

} // namespace Cli
