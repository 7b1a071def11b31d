#include "tool_procedure/key_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <aclapi.h>
#include <memory>
#include <string>
#endif

namespace ToolProcedure {

namespace {

const QString directoryPrefix = QStringLiteral("gerador-vinculacao-");
const QString lockFileName = QStringLiteral("run.lock");

// A file system gives room in whole blocks, mostly of 4 KiB: a key of any usual size
// takes one, as this does.
constexpr qsizetype keySizedProbe = 4096;

QStringList &parentsInPlaceOfTheSystems()
{
    static QStringList parents;
    return parents;
}

QStringList systemKeyDirectoryParents()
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

// Whether a write that failed was refused for want of room, told by the system's error
// code (on Windows, by the words Qt makes of it), not by words a translation may change.
bool refusedForWantOfRoom(const QFileDevice &file)
{
#ifdef Q_OS_WIN
    return file.errorString() == qt_error_string(ERROR_DISK_FULL)
        || file.errorString() == qt_error_string(ERROR_HANDLE_DISK_FULL);
#else
    return file.error() == QFileDevice::ResourceError;  // what Qt makes of ENOSPC on a write
#endif
}

#ifdef Q_OS_WIN
// The folder's access list becomes one entry, full control for the user running the
// program, inherited by everything made in it and nothing inherited from above: the
// temporary folder may be one that other users can read.
bool makeOwnerOnly(const QString &path)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size]);
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
    if (!known)
        return false;

    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid);
    PACL list = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &list) != ERROR_SUCCESS)
        return false;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD result = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, list, nullptr);
    LocalFree(list);
    return result == ERROR_SUCCESS;
}
#endif

} // namespace

KeyDirectory::KeyDirectory(const QString &templatePath)
    : m_directory(templatePath)
{
    if (!m_directory.isValid())
        return;
#ifdef Q_OS_WIN
    if (!makeOwnerOnly(m_directory.path()))
        return;  // no lock: the directory is not used
#endif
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

std::unique_ptr<KeyDirectory> KeyDirectory::create(const QString &parent, QString *noRoom)
{
    const QFileInfo info(parent);
    if (!info.isDir() || !info.isWritable())
        return nullptr;
    // QTemporaryDir creates the directory readable and writable by its owner only.
    std::unique_ptr<KeyDirectory> directory(
        new KeyDirectory(QDir(parent).filePath(directoryPrefix + QStringLiteral("XXXXXX"))));
    if (directory->m_directory.isValid() && directory->m_lock)
        return directory;
    // A folder too full for the lock file still takes the directory itself, which tells.
    if (noRoom && directory->m_directory.isValid())
        *noRoom = directory->lackOfRoom();
    return nullptr;
}

std::unique_ptr<KeyDirectory> KeyDirectory::create()
{
    for (const QString &parent : keyDirectoryParents()) {
        if (std::unique_ptr<KeyDirectory> directory = create(parent))
            return directory;
    }
    return nullptr;
}

QString KeyDirectory::lackOfRoom() const
{
    // A probe of a key's size, flushed to the file system, which refuses it if full: the
    // failed run's own writes may have gone unreported (the tool does not check its key file).
    QTemporaryFile probe(m_directory.filePath(QStringLiteral("espaco-XXXXXX")));
    if (!probe.open())
        return {};
    const QByteArray block(keySizedProbe, '\0');
    if (probe.write(block) == block.size() && probe.flush())
        return {};
    return refusedForWantOfRoom(probe) ? probe.errorString() : QString();
}

QStringList keyDirectoryParents()
{
    const QStringList &parents = parentsInPlaceOfTheSystems();
    return parents.isEmpty() ? systemKeyDirectoryParents() : parents;
}

void setKeyDirectoryParents(const QStringList &parents)
{
    parentsInPlaceOfTheSystems() = parents;
}

int removeAbandonedKeyDirectories()
{
    int removed = 0;
    for (const QString &parent : keyDirectoryParents()) {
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

} // namespace ToolProcedure
