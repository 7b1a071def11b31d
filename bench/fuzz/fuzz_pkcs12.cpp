// libFuzzer target for the PKCS #12 reader (built and run by scripts/fuzz pkcs12): each
// input is a file's bytes, opened with the fixed passwords the seeds were made with (and the
// empty one), with and without the software house's CNPJ. Beyond not crashing, it checks what
// the reader promises:
// - a file opened has a key of a type OpenSSL names and a certificate's public key;
// - an RSA key said to be its certificate's own signs what that certificate verifies;
// - a failure says why.

#include "certificate/code_verification.h"
#include "certificate/pkcs12_reader.h"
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
const QByteArray message = "1234567800019561099008000141";

void fail(const char *promise)
{
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

void checkOpened(const OpenResult &opened)
{
    if (!opened) {
        if (opened.explanation().isEmpty() && Core::causeDescription(opened.cause()).isEmpty())
            fail("a failure without a reason");
        return;
    }
    const CertificateFacts &facts = opened.value()->facts();
    if (facts.keyType.isEmpty() || facts.publicKeyDer.isEmpty())
        fail("a file opened without a named key or a public key");
    if (facts.keyType == QLatin1String("RSA") && facts.privateKeyMatches) {
        const QString code = bindingCodeText(opened.value()->sign(message));
        if (!verifyBindingCode(facts.publicKeyDer, message, code))
            fail("the key said to be the certificate's signed what the certificate does not verify");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QDir::temp().filePath(QStringLiteral("fuzz-pkcs12-%1.p12").arg(getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size) || !file.flush())
        fail("the scratch file could not be written");
    file.close();
    for (const QString &password : {QStringLiteral("senha"), QString()}) {
        checkOpened(openPkcs12(path, password));
        checkOpened(openPkcs12(path, password, softwareHouse));
    }
    QFile::remove(path);
    return 0;
}
