#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ToolProcedure {

// Where the certificate's unencrypted private key may lie for the length of one run: a
// fresh owner-only directory (on Windows, one whose access list names its user alone), on
// a RAM-backed file system where the system has one, held
// by a lock file that names the running process, and removed with everything in it when
// the object goes away.
class KeyDirectory
{
public:
    // Made in parent; null when it could not be. When the reason was that the folder had
    // no room left, noRoom (if given) receives the system's words for it.
    static std::unique_ptr<KeyDirectory> create(const QString &parent, QString *noRoom = nullptr);
    // Made in the first of keyDirectoryParents() that takes one; null when none does.
    static std::unique_ptr<KeyDirectory> create();
    ~KeyDirectory();

    QString filePath(const QString &name) const { return m_directory.filePath(name); }
    QString path() const { return m_directory.path(); }

    // The system's words when the directory cannot take a file of a key's size for want of
    // room (its file system full, a quota reached); empty when it can.
    QString lackOfRoom() const;

private:
    explicit KeyDirectory(const QString &templatePath);

    QTemporaryDir m_directory;
    std::unique_ptr<QLockFile> m_lock;
};

// The folders a key directory is made in, best first: the per-user runtime folder and
// /dev/shm (in memory) where the system has them, then the temporary folder.
QStringList keyDirectoryParents();

// Puts parents in the place of the system's folders, for a test that needs folders of its
// own making (a full one, say); an empty list gives the system's folders back.
void setKeyDirectoryParents(const QStringList &parents);

// Removes the key directories of runs whose process is gone (killed mid-way, a power
// cut), with whatever key they still hold. A directory whose lock is held by a live
// process, or that has no lock yet, is left alone. Returns how many were removed.
int removeAbandonedKeyDirectories();

} // namespace ToolProcedure
