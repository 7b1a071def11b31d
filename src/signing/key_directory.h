#pragma once

#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Signing {

// Where the certificate's unencrypted private key may lie for the length of one run: a
// fresh owner-only directory (on Windows, one whose access list names its user alone), on
// a RAM-backed file system where the system has one, held
// by a lock file that names the running process, and removed with everything in it when
// the object goes away.
class KeyDirectory
{
public:
    // Null when none could be made.
    static std::unique_ptr<KeyDirectory> create();
    ~KeyDirectory();

    QString filePath(const QString &name) const { return m_directory.filePath(name); }
    QString path() const { return m_directory.path(); }

private:
    explicit KeyDirectory(const QString &templatePath);

    QTemporaryDir m_directory;
    std::unique_ptr<QLockFile> m_lock;
};

// Removes the key directories of runs whose process is gone (killed mid-way, a power
// cut), with whatever key they still hold. A directory whose lock is held by a live
// process, or that has no lock yet, is left alone. Returns how many were removed.
int removeAbandonedKeyDirectories();

} // namespace Signing
