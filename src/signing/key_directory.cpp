#include "signing/key_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace Signing {

namespace {

// The parent folders tried, best first.
QStringList privateKeyDirectoryCandidates()
{
    QStringList candidates;
#ifdef Q_OS_UNIX
    // The per-user runtime directory is owner-only and in memory; /dev/shm is in memory.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        candidates << runtime;
    candidates << QStringLiteral("/dev/shm");
#endif
    candidates << QDir::tempPath();
    return candidates;
}

} // namespace

std::unique_ptr<QTemporaryDir> makePrivateKeyDirectory()
{
    for (const QString &parent : privateKeyDirectoryCandidates()) {
        const QFileInfo info(parent);
        if (!info.isDir() || !info.isWritable())
            continue;
        // QTemporaryDir creates the directory readable and writable by its owner only.
        auto directory = std::make_unique<QTemporaryDir>(
            QDir(parent).filePath(QStringLiteral("gerador-vinculacao-XXXXXX")));
        if (directory->isValid())
            return directory;
    }
    return nullptr;
}

} // namespace Signing
