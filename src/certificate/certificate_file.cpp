#include "certificate/certificate_file.h"

#include "core/guarded_open.h"

#include <QIODevice>

namespace Certificates {

using Core::FailureCause;

namespace {

CertificateFileContents failure(FailureCause cause, const QString &diagnostics)
{
    CertificateFileContents contents;
    contents.cause = cause;
    contents.diagnostics = diagnostics;
    return contents;
}

CertificateFileContents tooLarge(qint64 size)
{
    return failure(FailureCause::FileTooLarge,
                   QStringLiteral("o arquivo tem %1 bytes, mais que os %2 que um arquivo de certificado pode ter")
                       .arg(size)
                       .arg(maximumCertificateFileSize));
}

// Reads at most one byte past the limit into a buffer allocated once, so no reallocation
// leaves an unwiped copy of the file behind; more than the limit means the file grew.
template <typename ReadFunction>
CertificateFileContents readAtMostLimit(ReadFunction readSome)
{
    QByteArray buffer(maximumCertificateFileSize + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < buffer.size()) {
        const qint64 got = readSome(buffer.data() + total, buffer.size() - total);
        if (got < 0) {
            WipedBytes discarded(std::move(buffer));
            return failure(FailureCause::CertificateUnreadable, QStringLiteral("a leitura falhou"));
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maximumCertificateFileSize) {
        WipedBytes discarded(std::move(buffer));
        return tooLarge(total);
    }
    buffer.resize(total);  // shrinking keeps the allocation: nothing is copied
    CertificateFileContents contents;
    contents.bytes = WipedBytes(std::move(buffer));
    contents.cause = FailureCause::None;
    return contents;
}

} // namespace

CertificateFileContents readCertificateFile(const QString &path)
{
    // A pipe or a device is never opened (a FIFO would wait for its writer), nor a file
    // larger than the limit read.
    Core::GuardedOpenRules rules;
    rules.sizeLimit = maximumCertificateFileSize;
    Core::GuardedFile opened = Core::openGuarded(path, rules);
    if (!opened) {
        switch (opened.cause()) {
        case Core::OpenRefusal::Missing:
            return failure(FailureCause::FileNotFound, opened.details());
        case Core::OpenRefusal::Folder:
            return failure(FailureCause::CertificateIsFolder, opened.details());
        case Core::OpenRefusal::NotRegularFile:
            return failure(FailureCause::NotARegularFile, opened.details());
        case Core::OpenRefusal::TooLarge:
            return failure(FailureCause::FileTooLarge, opened.details());
        case Core::OpenRefusal::None:
        case Core::OpenRefusal::Unreadable:
            break;
        }
        return failure(FailureCause::CertificateUnreadable, opened.details());
    }
    QIODevice &file = *opened.value();
    return readAtMostLimit([&file](char *into, qint64 room) { return file.read(into, room); });
}

} // namespace Certificates
