#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace Cli {

class Output;

// One line on standard error, rewritten in place: rows done of the total, the rate and the
// time left; without a total (a list read from a pipe), rows done and the rate. Only while
// standard error is a terminal; silent otherwise.
class ProgressReport
{
public:
    static constexpr qint64 unknownTotal = -1;

    ProgressReport(Output &output, qint64 total);
    void update(qint64 done);
    void finish();  // ends the line

private:
    Output &m_output;
    qint64 m_total;
    bool m_shown;
    bool m_printed = false;
    QElapsedTimer m_clock;
};

} // namespace Cli
