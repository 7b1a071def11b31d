#include "signing/key_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace Signing {

namespace {

const QString directoryPrefix = QStringLiteral("gerador-vinculacao-");
const QString lockFileName = QStringLiteral("run.lock");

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

KeyDirectory::KeyDirectory(const QString &templatePath)
    : m_directory(templatePath)
{
    if (!m_directory.isValid())
        return;
    m_lock = std::make_unique<QLockFile>(m_directory.filePath(lockFileName));
    if (!m_lock->tryLock(0))
        m_lock.reset();
}

KeyDirectory::~KeyDirectory()
{
    if (m_lock)
        m_lock->unlock();
    // m_directory then removes itself with all it holds.
}

std::unique_ptr<KeyDirectory> KeyDirectory::create()
{
    for (const QString &parent : privateKeyDirectoryCandidates()) {
        const QFileInfo info(parent);
        if (!info.isDir() || !info.isWritable())
            continue;
        // QTemporaryDir creates the directory readable and writable by its owner only.
        std::unique_ptr<KeyDirectory> directory(
            new KeyDirectory(QDir(parent).filePath(directoryPrefix + QStringLiteral("XXXXXX"))));
        if (directory->m_directory.isValid() && directory->m_lock)
            return directory;
    }
    return nullptr;
}

int removeAbandonedKeyDirectories()
{
    int removed = 0;
    for (const QString &parent : privateKeyDirectoryCandidates()) {
        const QFileInfoList directories = QDir(parent).entryInfoList(
            {directoryPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &directory : directories) {
            if (!directory.isWritable() || directory.isSymLink())
                continue;  // another user's, or not one of ours
            const QString lockPath = QDir(directory.filePath()).filePath(lockFileName);
            if (!QFileInfo::exists(lockPath))
                continue;  // just being made: its lock comes next
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);  // stale only when its process is gone, however old
            if (!lock.tryLock(0))
                continue;  // a live run
            lock.unlock();
            if (QDir(directory.filePath()).removeRecursively())
                ++removed;
        }
    }
    return removed;
}

} // namespace Signing
