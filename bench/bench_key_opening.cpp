// What opening a PKCS #12 key costs beyond reading the file.
//
// For a PKCS #12 exported as OpenSSL does today (AES-256, PBKDF2) and for a legacy one
// (RC2-40, 3DES), both RSA-2048, times in CPU time of this thread, alternately in one run:
//   (R) reading: PKCS12_parse of the file's bytes with the password, and nothing else;
//   (O) Certificates::openPkcs12, which reads the same file and also picks the key, reads the
//       certificate's facts and makes sure the private half of the key is whole;
// and prints the medians and O - R. Goal: at most 2 ms.
//
// Usage: bench_key_opening [runs]    (default 30, after two warm-up runs of each)
// Exit status: 0 when every opening succeeded (whether the goal is met or not), 1 when one
// failed, 2 on a bad argument.

#include "certificate/pkcs12_reader.h"
#include "certificate_factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int defaultRuns = 30;
constexpr int warmUpRuns = 2;
constexpr double goalMilliseconds = 2.0;
const QString password = QStringLiteral("senha de teste");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double threadCpuMilliseconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The file read and parsed the plain way; false when it does not open.
bool readPlainly(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto *cursor = reinterpret_cast<const unsigned char *>(bytes.constData());
    PKCS12 *pkcs12 = d2i_PKCS12(nullptr, &cursor, bytes.size());
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    const bool parsed = pkcs12 && PKCS12_parse(pkcs12, password.toUtf8().constData(), &key, &certificate, nullptr) == 1;
    EVP_PKEY_free(key);
    X509_free(certificate);
    PKCS12_free(pkcs12);
    return parsed && key;
}

struct Case
{
    QString label;
    QString path;
    bool legacy = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool valid = true;
    const int runs = arguments.size() > 1 ? arguments.at(1).toInt(&valid) : defaultRuns;
    if (!valid || runs <= 0 || arguments.size() > 2) {
        out() << "usage: bench_key_opening [runs]   (default " << defaultRuns << ")\n";
        return 2;
    }

    // The plain reading finds the legacy ciphers where the program finds them.
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) {
        out() << "the legacy provider could not be loaded\n";
        return 1;
    }
    QTemporaryDir work;
    const CertificateKey key = makeKey(work.path(), QStringLiteral("bench"), 2048);
    const std::vector<Case> cases = {
        {QStringLiteral("PKCS #12 as exported today (AES-256, PBKDF2)"),
         QDir(work.path()).filePath(QStringLiteral("atual.p12")), false},
        {QStringLiteral("legacy PKCS #12 (RC2-40, 3DES)"), QDir(work.path()).filePath(QStringLiteral("legado.p12")),
         true},
    };
    bool made = key.isValid();
    for (const Case &tested : cases)
        made = made && makePkcs12(key, tested.path, {password, tested.legacy});
    if (!made) {
        out() << "the throw-away certificate could not be made\n";
        return 1;
    }

    out() << "opening an RSA-2048 key from a PKCS #12 file, CPU time: " << runs << " runs of each, alternated, after "
          << warmUpRuns << " warm-up runs\n";
    for (const Case &tested : cases) {
        std::vector<double> reading;
        std::vector<double> opening;
        for (int run = 0; run < warmUpRuns + runs; ++run) {
            double start = threadCpuMilliseconds();
            const bool read = readPlainly(tested.path);
            const double readTime = threadCpuMilliseconds() - start;
            start = threadCpuMilliseconds();
            const bool opened = bool(Certificates::openPkcs12(tested.path, password));
            const double openTime = threadCpuMilliseconds() - start;
            if (!read || !opened) {
                out() << tested.label << ": the file did not open (" << (read ? "opening" : "reading") << ")\n";
                return 1;
            }
            if (run >= warmUpRuns) {
                reading.push_back(readTime);
                opening.push_back(openTime);
            }
        }
        const double added = median(opening) - median(reading);
        out() << "  " << tested.label << ": reading " << QString::number(median(reading), 'f', 2) << " ms, opening "
              << QString::number(median(opening), 'f', 2) << " ms\n"
              << "    added by opening: " << QString::number(added, 'f', 2) << " ms  (goal: at most "
              << goalMilliseconds << ") -> " << (added <= goalMilliseconds ? "met" : "NOT met") << "\n";
    }
    return 0;
}
