// What a certificate on a token costs the user, on a SoftHSM token made for the run with a
// 2048-bit RSA key:
//   (L) listing the certificates on every token: the module loaded and initialised, each
//       certificate read and its facts taken, no login;
//   (S) one signature: the token found again, one login, the key found, the DigestInfo
//       signed, logout and the session closed;
//   (F) for scale, the same signature with the key in a PKCS #12 file, in the process.
// Prints the median of each, and L and S as fractions of one second: the goal is well under
// a second, at most 0.25 each.
//
// Usage: bench_token [iterations]    (default 30)
// Exit status: 0 when every signature equalled the file's, 1 otherwise, 2 on a bad argument.

#include "certificate/pkcs12_reader.h"
#include "certificate_factory.h"
#include "soft_tokens.h"
#include "token/token_module.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

constexpr int defaultIterations = 30;
constexpr double goalSeconds = 0.25;
const QString pin = QStringLiteral("8642");
const QByteArray message = "1234567800019598765432000110";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    bool ok = true;
    const int iterations = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt(&ok) : defaultIterations;
    if (!ok || iterations < 1) {
        out << "usage: bench_token [iterations]\n";
        return 2;
    }

    QTemporaryDir work;
    SoftTokens tokens;
    CertificateRequest request;
    request.commonName = "EMPRESA:12345678000195";
    request.extensions = {"subjectAltName=otherName:2.16.76.1.3.3;UTF8:12345678000195"};
    const CertificateKey key = makeCertificate(work.path(), "empresa", request);
    const QString pkcs12 = work.filePath("empresa.p12");
    if (!tokens.isValid() || !key.isValid() || tokens.addToken("Token", pin).isEmpty()
        || !tokens.addKey("Token", pin, key.keyPem, "\x01") || !tokens.addCertificate("Token", key.certPem, "\x01", "e-CNPJ")
        || !makePkcs12(key, pkcs12, {pin})) {
        out << "the token could not be made\n";
        return 1;
    }
    const Certificates::OpenResult file = Certificates::openPkcs12(pkcs12, pin);
    const QByteArray expected = file ? file.value()->sign(message) : QByteArray();

    std::vector<double> listing, signing, fileSigning;
    bool allEqual = !expected.isEmpty();
    QElapsedTimer clock;
    for (int i = 0; i < iterations; ++i) {
        clock.start();
        Tokens::TokenModule module(SoftTokens::modulePath());
        const Tokens::CertificateListing listed = module.listCertificates().get();
        listing.push_back(clock.nsecsElapsed() / 1e9);
        if (listed.value().size() != 1)
            return 1;

        clock.start();
        {
            Tokens::TokenModule::KeyOpening opening = module.openKey(listed.value().first(), pin).get();
            const QByteArray signature = opening ? opening.value()->sign(message).get().value() : QByteArray();
            allEqual = allEqual && signature == expected;
        }
        signing.push_back(clock.nsecsElapsed() / 1e9);

        clock.start();
        const Certificates::OpenResult opened = Certificates::openPkcs12(pkcs12, pin);
        allEqual = allEqual && opened && opened.value()->sign(message) == expected;
        fileSigning.push_back(clock.nsecsElapsed() / 1e9);
    }

    const double l = median(listing), s = median(signing), f = median(fileSigning);
    out << QStringLiteral("%1 runs on SoftHSM, 2048-bit RSA\n").arg(iterations);
    out << QStringLiteral("(L) listing the token certificates: %1 ms, %2 of a second (goal %3)\n")
               .arg(l * 1000, 0, 'f', 2).arg(l, 0, 'f', 4).arg(goalSeconds);
    out << QStringLiteral("(S) one signature on the token:    %1 ms, %2 of a second (goal %3)\n")
               .arg(s * 1000, 0, 'f', 2).arg(s, 0, 'f', 4).arg(goalSeconds);
    out << QStringLiteral("(F) the same from a PKCS #12 file: %1 ms; S/F %2\n")
               .arg(f * 1000, 0, 'f', 2).arg(s / f, 0, 'f', 2);
    out << (allEqual ? "every token signature equalled the file's\n" : "a token signature differed from the file's\n");
    return allEqual ? 0 : 1;
}
