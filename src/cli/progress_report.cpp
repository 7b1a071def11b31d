#include "cli/progress_report.h"

#include "cli/output.h"
#include "core/words_for_count.h"

#include <QString>
#include <QTime>

namespace Cli {

ProgressReport::ProgressReport(Output &output, qint64 total)
    : m_output(output), m_total(total), m_shown(output.errorIsTerminal())
{
    m_clock.start();
}

void ProgressReport::update(qint64 done)
{
    if (!m_shown)
        return;
    const double seconds = qMax(m_clock.elapsed(), qint64(1)) / 1000.0;
    const double rate = done / seconds;
    QString line;
    if (m_total == unknownTotal) {
        line = QStringLiteral("\r%1, %2 por segundo   ")
                   .arg(Core::counted(done, QStringLiteral("linha"), QStringLiteral("linhas")))
                   .arg(qRound64(rate));
    } else {
        const qint64 left = rate > 0 && m_total > done ? qint64((m_total - done) / rate) : 0;
        line = QStringLiteral("\r%1 de %2, %3 por segundo, faltam %4   ")
                   .arg(done)
                   .arg(Core::counted(m_total, QStringLiteral("linha"), QStringLiteral("linhas")))
                   .arg(qRound64(rate))
                   .arg(QTime(0, 0).addSecs(int(left)).toString(QStringLiteral("HH:mm:ss")));
    }
    m_output.writeError(line.toLocal8Bit());
    m_printed = true;
}

void ProgressReport::finish()
{
    if (m_printed)
        m_output.writeError("\n");
}

} // namespace Cli
