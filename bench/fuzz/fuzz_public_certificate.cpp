// libFuzzer target for the reader of certificates without keys (built and run by
// scripts/fuzz public-certificate): each input is a file's contents (a DER or PEM
// certificate, several, a PKCS #7 bundle), read with and without the software house's CNPJ,
// and looked at as a file is before a password is asked. Beyond not crashing, it checks what
// the reader promises:
// - a certificate read has the public key every check needs, and its type and size;
// - a failure says why, in Portuguese;
// - a note on the choice is there only when the file held more than one certificate, and
//   the software house's CNPJ, when given, only narrows the choice: with it, a certificate
//   that has that CNPJ is the one chosen whenever one is read at all.

#include "certificate/certificate_bundle.h"
#include "certificate/certificate_file_kind.h"
#include "certificate/public_certificate.h"
#include "core/failure_cause.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Certificates;

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");

void fail(const char *promise)
{
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

void checkRead(const PublicCertificate &read, qsizetype certificatesInFile)
{
    if (!read) {
        if (read.explanation().isEmpty() && Core::causeDescription(read.cause()).isEmpty())
            fail("a failure without a reason");
        return;
    }
    if (read->publicKeyDer.isEmpty() || read->keyType.isEmpty() || read->keyBits <= 0)
        fail("a certificate read without its public key");
    if (read->privateKeyMatches)
        fail("a certificate alone said to have its private key");
    if (!read->choiceNote.isEmpty() && certificatesInFile < 2)
        fail("a choice noted where there was none");
}

QString scratchFile()
{
    return QDir::temp().filePath(QStringLiteral("fuzz-public-certificate-%1.bin").arg(getpid()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(data), qsizetype(size));
    const CertificateBundle bundle = readCertificateBundle(contents);
    const qsizetype certificates = bundle ? qsizetype(bundle->size()) : 0;

    const PublicCertificate plain = readPublicCertificate(contents);
    checkRead(plain, certificates);
    const PublicCertificate hinted = readPublicCertificate(contents, softwareHouse);
    checkRead(hinted, certificates);
    if (plain && plain->cnpj == softwareHouse && (!hinted || hinted->cnpj != softwareHouse))
        fail("the software house's CNPJ led away from its certificate");
    if (bundle && !plain && !hinted && certificates == 1)
        fail("one certificate read, and not taken");

    // As a file: its kind agrees with what the bytes hold.
    const QString path = scratchFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()
        || !file.flush())
        fail("the scratch file could not be written");
    file.close();
    const CertificateFileLook look = lookAtCertificateFile(path);
    if (contents.isEmpty() != (look.kind == CertificateFileKind::Empty))
        fail("an empty file not told as one");
    if (look.kind == CertificateFileKind::Unreadable)
        fail("a small regular file not read");
    if (bundle && look.kind != CertificateFileKind::CertificatesOnly && look.kind != CertificateFileKind::Pkcs12)
        fail("certificates read from bytes the file's kind says are none");
    const PublicCertificate fromFile = readPublicCertificateFile(path);
    if (bool(fromFile) != bool(plain) || (fromFile && fromFile->publicKeyDer != plain->publicKeyDer))
        fail("the file and its bytes read differently");
    QFile::remove(path);
    return 0;
}
