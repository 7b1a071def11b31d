#include "cli/progress_report.h"

#include <QCoreApplication>
#include <QString>
#include <QTime>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace Cli {

bool ProgressReport::shown()
{
#ifdef Q_OS_UNIX
    return isatty(STDERR_FILENO) == 1;
#elif defined(Q_OS_WIN)
    return _isatty(_fileno(stderr)) != 0;
#else
    return false;
#endif
}

ProgressReport::ProgressReport(qint64 total) : m_total(total), m_shown(shown())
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
        line = QStringLiteral("\r%1 linhas, %2 por segundo   ").arg(done).arg(qRound64(rate));
    } else {
        const qint64 left = rate > 0 && m_total > done ? qint64((m_total - done) / rate) : 0;
        line = QStringLiteral("\r%1 de %2 linhas, %3 por segundo, faltam %4   ")
                   .arg(done)
                   .arg(m_total)
                   .arg(qRound64(rate))
                   .arg(QTime(0, 0).addSecs(int(left)).toString(QStringLiteral("HH:mm:ss")));
    }
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    m_printed = true;
}

void ProgressReport::finish()
{
    if (m_printed)
        std::fputs("\n", stderr);
}

} // namespace Cli
