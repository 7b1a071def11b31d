#include "tool_procedure/binding_code.h"

#include "core/certificate_size_limit.h"
#include "core/cnpj.h"
#include "core/whole_file.h"
#include "tool_procedure/key_attempt.h"
#include "tool_procedure/tool_commands.h"
#include "tool_procedure/tool_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ToolProcedure {

namespace {

// A path the tool could open but that holds no certificate file: reading a pipe or a
// device would wait for ever or never end, and the tool reads a huge file whole into memory.
FailureCause certificatePathProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FailureCause::None;  // the tool says so in its own words
    if (info.isDir())
        return FailureCause::CertificateIsFolder;
    if (!info.isFile())
        return FailureCause::NotARegularFile;
    if (info.size() > Core::maximumCertificateFileSize)
        return FailureCause::FileTooLarge;
    return FailureCause::None;
}

// Removes characters at or below the blank from both ends, control characters included.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

struct BindingCodeRun::Private
{
    ToolRun outcome;  // where out.txt goes; and how the run ended, when it did before any tool ran
    bool endedEarly = false;
    QByteArray message;
    // out.txt, written and named only at finish(): a run dropped before leaves the old one.
    std::unique_ptr<Core::StagedWholeFile> messageWrite;
    SigningRun run;
    QStringList parents;  // where a key directory may be made, best first
    qsizetype nextParent = 0;
    QStringList noRoomReasons;
    // Last, so that it goes first: its key is removed before anything else of the run.
    std::unique_ptr<KeyAttempt> attempt;

    ~Private() { run.password.fill(u'\0'); }

    void endEarly(FailureCause cause, const QString &diagnostics = {})
    {
        endedEarly = true;
        outcome.cause = cause;
        outcome.diagnostics = diagnostics;
    }
    void noteNoRoom(const QString &parent, const QString &noRoom);
    // Begins a try in the next folder that takes a key directory, if any does.
    void beginAttempt();
    ToolRun signWithTheTool();
};

void BindingCodeRun::Private::noteNoRoom(const QString &parent, const QString &noRoom)
{
    if (noRoom.isEmpty())
        return;
    outcome.fullKeyFolders << parent;
    noRoomReasons << QDir::toNativeSeparators(parent) + QStringLiteral(": ") + noRoom;
}

void BindingCodeRun::Private::beginAttempt()
{
    while (!attempt && nextParent < parents.size()) {
        const QString &parent = parents.at(nextParent++);
        QString noRoom;
        attempt = KeyAttempt::begin(parent, run, noRoom);
        if (!attempt)
            noteNoRoom(parent, noRoom);
    }
}

ToolRun BindingCodeRun::Private::signWithTheTool()
{
    // Earlier runs' keys are looked for while this one's is being extracted.
    removeAbandonedKeyDirectories();
    while (attempt) {
        QString noRoom;
        std::optional<ToolRun> signedHere = attempt->end(noRoom);
        attempt.reset();
        if (signedHere) {
            signedHere->messageFile = outcome.messageFile;
            return *signedHere;
        }
        noteNoRoom(parents.at(nextParent - 1), noRoom);
        beginAttempt();
    }
    outcome.cause = outcome.fullKeyFolders.isEmpty() ? FailureCause::NoPrivateKeyFolder : FailureCause::KeyFolderFull;
    outcome.diagnostics = noRoomReasons.join(QLatin1Char('\n'));
    return outcome;
}

BindingCodeRun::BindingCodeRun() : d(new Private) {}

BindingCodeRun::~BindingCodeRun() = default;

std::unique_ptr<BindingCodeRun> BindingCodeRun::start(const BindingCodeRequest &request, const QString &programDir,
                                                      const QString &workingDir)
{
    std::unique_ptr<BindingCodeRun> started(new BindingCodeRun);
    Private &p = *started->d;
    const QDir workDir(workingDir);
    p.outcome.messageFile = workDir.filePath(messageFileName);

    const QString softwareHouseCnpj = trimBlanks(request.softwareHouseCnpj);
    const QString taxpayerCnpj = trimBlanks(request.taxpayerCnpj);
    if (!Core::isCnpjText(softwareHouseCnpj) || !Core::isCnpjText(taxpayerCnpj)) {
        p.endEarly(FailureCause::InvalidCnpj);
        return started;
    }
    p.message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();

    // A pout.pem beside the program is an unencrypted key left by an interrupted earlier run.
    QFile::remove(QDir(programDir).filePath(keyFileName));

    // Written now, so that a file that cannot be written keeps every tool from running;
    // synced and named at finish(), while the tool works.
    p.messageWrite = std::make_unique<Core::StagedWholeFile>(p.outcome.messageFile, p.message);
    if (!p.messageWrite->problem().isEmpty()) {
        p.endEarly(FailureCause::MessageFileNotWritten, p.messageWrite->problem());
        p.messageWrite.reset();
        return started;
    }

    QString certificatePath = trimBlanks(request.certificatePath);
    if (!certificatePath.isEmpty())  // a relative name means the same file to the tool
        certificatePath = QDir::toNativeSeparators(workDir.absoluteFilePath(certificatePath));
    if (const FailureCause problem = certificatePathProblem(certificatePath); problem != FailureCause::None) {
        p.endEarly(problem);
        return started;
    }

    p.run = SigningRun{p.message, certificatePath, request.certificatePassword, programDir, workingDir};
    p.parents = keyDirectoryParents();
    p.beginAttempt();
    return started;
}

QByteArray BindingCodeRun::message() const
{
    return d->message;
}

BindingCodeOutcome BindingCodeRun::finish()
{
    if (d->messageWrite) {
        const QString notWritten = d->messageWrite->commit();
        d->messageWrite.reset();
        if (!notWritten.isEmpty()) {
            d->attempt.reset();  // nothing is signed for a message the user cannot find
            d->endEarly(FailureCause::MessageFileNotWritten, notWritten);
        }
    }
    if (d->endedEarly)
        return ended(d->outcome);
    return ended(d->signWithTheTool());
}

} // namespace ToolProcedure
