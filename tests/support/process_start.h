#pragma once

#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

// Starts program and waits until it runs. Wine's CreateProcess now and then fails with an
// internal error and nothing runs; a test's own helper tries again rather than fail.
inline bool startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        process.start(program, arguments);
        if (process.waitForStarted(-1))
            return true;
        if (attempt == attempts)
            return false;
        qWarning("%s could not be started (%s); trying again", qPrintable(program),
                 qPrintable(process.errorString()));
        QThread::msleep(200);
    }
}
