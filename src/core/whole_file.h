#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
class QSaveFile;

namespace Core {

// Why the write just made on device failed, in Portuguese, with the system's own words:
// "o disco está cheio (No space left on device)". Qt's file classes lose the system's
// reason on a full disk ("Unknown error"), so it is taken from the system first; call it
// right after the failed write, before anything else can change that reason.
QString lastWriteError(const QIODevice &device);

// The same sentence for a system error number (errno) met while writing (see systemErrorText).
QString writeErrorText(int systemError);

// What a commit does with a file that is at the path when the new one is ready.
enum class ExistingFile {
    Replace,  // the new file takes its place
    Keep,     // the commit fails, and the file there (perhaps written meanwhile by another run) stays
};

// Gives a file written through QSaveFile its name only once all expectedSize bytes are in
// it and on the disk: the buffered bytes are flushed, the size checked, the file synced,
// then renamed. On failure the temporary file is removed, the file at the path (if any) is
// left as it was, and the reason comes back; on success the reason is empty. With
// ExistingFile::Keep the name is given only if nothing has it yet, in one step, so that of
// two runs writing the same path the second fails instead of replacing the first's file.
QString commitWholeFile(QSaveFile &file, qint64 expectedSize, ExistingFile existing = ExistingFile::Replace);

// Writes bytes to path whole or not at all (see commitWholeFile).
QString writeWholeFile(const QString &path, const QByteArray &bytes);

// writeWholeFile in two steps, so that its slow part (the sync to the disk) can be done
// while other work waits on something else. The constructor makes the file (unnamed where
// the system allows) and hands the bytes to the system: a file that cannot be made or
// written fails there, at once. commit() then checks, syncs and names it as
// commitWholeFile does. Dropped uncommitted, it leaves nothing under the name.
class StagedWholeFile
{
public:
    StagedWholeFile(const QString &path, const QByteArray &bytes);
    ~StagedWholeFile();
    StagedWholeFile(const StagedWholeFile &) = delete;
    StagedWholeFile &operator=(const StagedWholeFile &) = delete;

    // Why the bytes could not be written; empty when they were.
    QString problem() const { return m_problem; }
    // The reason the file could not be given its name whole; empty when it was. Once.
    QString commit();

private:
    std::unique_ptr<QSaveFile> m_file;
    qint64 m_size = 0;
    QString m_problem;
};

} // namespace Core
