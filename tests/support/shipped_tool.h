#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#ifdef GV_SHIPPED_TOOL_FILES
// Lays the openssl tool out in dir as the Windows package lays it out beside the program:
// openssl.exe, the DLLs it loads, its legacy provider and openssl.cfg, taken from beside
// the test program, where the build puts them (tests/windows/CMakeLists.txt). A procedure
// given dir as the program's folder then runs that tool, never one on the search path.
inline QStringList shippedToolFiles()
{
    return QStringLiteral(GV_SHIPPED_TOOL_FILES).split(u',');
}

// The tool's program and modules, which name the PEM labels in their own bytes.
inline QStringList shippedToolBinaries()
{
    QStringList binaries = shippedToolFiles();
    binaries.removeAll(QStringLiteral("openssl.cfg"));
    return binaries;
}

inline bool installShippedTool(const QString &dir)
{
    const QDir beside(QCoreApplication::applicationDirPath());
    for (const QString &name : shippedToolFiles()) {
        const QString target = QDir(dir).filePath(name);
        QFile::remove(target);
        if (!QFile::copy(beside.filePath(name), target)) {
            qWarning("%s is not beside the test program: build the gv_shipped_tool_beside_tests target",
                     qPrintable(name));
            return false;
        }
    }
    return true;
}
#endif
