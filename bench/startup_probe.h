#pragma once

// Shared by the two start-up probes of bench_startup: ends the program once the watched
// window has had its first paint event, or with status 3 when none came in time.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class QuitOnFirstPaint : public QObject
{
public:
    static constexpr int timeLimitMs = 10000;
    static constexpr int notPaintedStatus = 3;

    explicit QuitOnFirstPaint(QWidget *window) : m_window(window)
    {
        window->installEventFilter(this);
        QTimer::singleShot(timeLimitMs, this, [] {
            std::fprintf(stderr, "the window was not painted within %d ms\n", timeLimitMs);
            QCoreApplication::exit(notPaintedStatus);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The quit is queued, so the paint under way (the window and its children) is
        // finished and flushed before the event loop returns.
        if (watched == m_window && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    bool m_painted = false;
};
