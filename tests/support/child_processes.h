#pragma once

// The processes a test started and has not reaped: what a part that claims to end every
// tool it starts must leave none of. POSIX systems with /proc only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

inline QStringList childProcesses()
{
    QStringList children;
    const QByteArray self = QByteArray::number(qint64(getpid()));
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const qsizetype afterName = fields.lastIndexOf(')');
        // After the name: the state, then the parent's process id.
        if (afterName > 0 && fields.mid(afterName + 2).split(' ').value(1) == self)
            children << pid;
    }
    return children;
}
