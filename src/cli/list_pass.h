#pragma once

#include "cli/exit_status.h"
#include "taxpayer_list/reader.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Cli {

class Output;
struct Request;

// Rows read, worked on and written together: enough to keep every core busy, few enough
// that memory does not depend on the length of the list.
inline constexpr int rowsPerCorePerBatch = 256;

// One row of the list as a pass works on it.
struct ListRow
{
    TaxpayerList::Record record;
    QStringList added;   // the cells the output adds after the input's
    bool done = false;   // counted as done in the summary (a code made, a code that matches)
    QString endsTheRun;  // not empty: the certificate can do nothing for any row; said as the error
    ExitStatus endStatus = CertificateNotOpened;  // the run's status when endsTheRun is said
};

// What one core does to each row it is given; one a core, each on its own thread.
class RowWork
{
public:
    virtual ~RowWork() = default;
    virtual void work(ListRow &row) = 0;
};

// What stays the same whatever a pass does to its rows.
struct ListPassShape
{
    bool codeColumnWanted = false;  // the reader chooses the column of the codes too
    QStringList addedColumns;       // after the input's, one cell each in ListRow::added
    bool showsProgress = false;     // a progress line while standard error is a terminal
    bool seesEveryRowFirst = false; // a first reading of a regular file, for seeFirst()
    ExitStatus whenSomeNotDone = SomeRowsFailed;
    // The last line said, once the output is in place, from the rows, those done, those not,
    // and the output's path.
    QString (*summary)(qint64 rows, qint64 done, qint64 notDone, const QString &output) = nullptr;
    // The JSON answer's keys for the rows done and not done (beside "linhas" and "saida").
    QString doneKey;
    QString notDoneKey;
};

// One pass over the request's list, as signing and checking one make it: the list opened
// (a file, or a stream whose waits give way to Ctrl+C and SIGTERM) and read once more first
// when it is a regular file and the pass wants it (the progress line's total, or every row
// seen before any is worked on); then rows read, worked on every core and written in batches,
// in the input's order; the output list written whole or not at all. Without --substituir a
// file that took the output's name during the run (another run's list) is kept, and this
// run's output is not written. Says on the run's standard error which columns were used and
// the summary, or why nothing was written. Success when every row was done.
class ListPass
{
public:
    explicit ListPass(ListPassShape shape) : m_shape(std::move(shape)) {}
    virtual ~ListPass() = default;
    ExitStatus run(const Request &request, Output &output);

protected:
    // The first reading, row after row, and its end (reached, or cut short by Ctrl+C).
    virtual void seeFirst(const TaxpayerList::Record &) {}
    virtual void firstReadingDone() {}
    // A worker for one core, once the header is read.
    virtual std::unique_ptr<RowWork> newRowWork(const TaxpayerList::Reader &reader) = 0;
    // Works on one batch of rows: by default each row by one of the workers, on every core.
    virtual void workOn(std::vector<ListRow> &rows, const std::vector<std::unique_ptr<RowWork>> &workers);

private:
    qint64 readFirst(const QString &inputPath, const TaxpayerList::ColumnRequest &columns);

    ListPassShape m_shape;
};

} // namespace Cli
