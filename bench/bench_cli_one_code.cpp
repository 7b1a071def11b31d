// What the command line costs for one code, as another program (an ERP) asks for it: a
// PKCS #12 file, the password in the environment, the answer as JSON.
//
// Times, alternately in one run and on the same throw-away RSA-2048 certificate:
//   (P) gerador-vinculacao-cli --software-house --contribuinte --certificado --json, which
//       reads the certificate, checks it and the CNPJs, signs, verifies the code and answers;
//   (H) the same signature by hand in one shell line, which checks and verifies nothing:
//       openssl pkcs12 to a pipe, openssl dgst -sha256 -sign, base64;
// for a PKCS #12 exported as OpenSSL does today (AES-256, PBKDF2) and for a legacy one
// (RC2-40, 3DES), and prints the medians and the ratio P/H. Goal: at most 1.1.
// Both codes are checked with `openssl dgst -sha256 -verify` and must be equal (PKCS #1 v1.5
// is deterministic).
//
// Usage: bench_cli_one_code [runs]    (default 30, after two warm-up runs of each)
// Exit status: 0 when every code came out right (whether the goal is met or not), 1 when
// one did not, 2 on a bad argument.

#include "certificate_factory.h"
#include "measured_run.h"
#include "openssl_verifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

constexpr int defaultRuns = 30;
constexpr int warmUpRuns = 2;
constexpr double goal = 1.1;
const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
const QByteArray password = "senha de teste";

// The message in M, the certificate in P and the password in PW, as the program gets it.
const QString byHandLine = QStringLiteral(
    R"(openssl pkcs12 -in "$P" -nocerts -nodes -passin env:PW $LEGACY | openssl dgst -sha256 -sign /dev/stdin "$M" | base64 -w0)");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Case
{
    QString label;
    QString certificate;
    bool legacy = false;
};

struct Figures
{
    std::vector<double> program;
    std::vector<double> byHand;
};

// One run of each; false, with the reason printed, when a code is missing or wrong.
bool runBoth(const Case &tested, const QString &workDir, const CertificateKey &key, Figures *figures)
{
    const QString programOutput = QDir(workDir).filePath(QStringLiteral("program.json"));
    const QString handOutput = QDir(workDir).filePath(QStringLiteral("hand.txt"));
    qputenv("P", QFile::encodeName(tested.certificate));
    qputenv("LEGACY", tested.legacy ? "-legacy" : "");
    const Measured program = runMeasured({QStringLiteral(GV_CLI_PROGRAM), QStringLiteral("--software-house"),
                                          softwareHouse, QStringLiteral("--contribuinte"), taxpayer,
                                          QStringLiteral("--certificado"), tested.certificate,
                                          QStringLiteral("--json")},
                                         programOutput);
    const Measured hand = runMeasured({QStringLiteral("/bin/sh"), QStringLiteral("-c"), byHandLine}, handOutput);
    const QString programCode =
        QJsonDocument::fromJson(readAll(programOutput)).object().value(QStringLiteral("codigo")).toString();
    const QString handCode = QString::fromLatin1(readAll(handOutput).trimmed());
    const QByteArray message = (softwareHouse + taxpayer).toLatin1();
    if (program.exitCode != 0 || hand.exitCode != 0 || programCode != handCode
        || !verifyBindingCode(programCode, message, key.certPem).verified) {
        out() << tested.label << ": no right code (program exit " << program.exitCode << ", by hand exit "
              << hand.exitCode << ", codes " << (programCode == handCode ? "equal" : "different") << ")\n";
        return false;
    }
    figures->program.push_back(program.seconds * 1e3);
    figures->byHand.push_back(hand.seconds * 1e3);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool valid = true;
    const int runs = arguments.size() > 1 ? arguments.at(1).toInt(&valid) : defaultRuns;
    if (!valid || runs <= 0 || arguments.size() > 2) {
        out() << "usage: bench_cli_one_code [runs]   (default " << defaultRuns << ")\n";
        return 2;
    }

    QTemporaryDir work;
    const CertificateKey key = makeKey(work.path(), QStringLiteral("bench"), 2048);
    const std::vector<Case> cases = {
        {QStringLiteral("PKCS #12 as exported today (AES-256, PBKDF2)"),
         QDir(work.path()).filePath(QStringLiteral("atual.p12")), false},
        {QStringLiteral("legacy PKCS #12 (RC2-40, 3DES)"), QDir(work.path()).filePath(QStringLiteral("legado.p12")),
         true},
    };
    const QString messageFile = QDir(work.path()).filePath(QStringLiteral("mensagem.txt"));
    QFile message(messageFile);
    bool made = key.isValid() && message.open(QIODevice::WriteOnly)
        && message.write((softwareHouse + taxpayer).toLatin1()) == 28 && message.flush();
    for (const Case &tested : cases)
        made = made && makePkcs12(key, tested.certificate, {QString::fromUtf8(password), tested.legacy});
    if (!made) {
        out() << "the throw-away certificate could not be made\n";
        return 1;
    }
    qputenv("GERADOR_VINCULACAO_SENHA", password);
    qputenv("PW", password);
    qputenv("M", QFile::encodeName(messageFile));

    out() << "one code, --json, from a PKCS #12 file (RSA-2048): " << runs << " runs of each, alternated, after "
          << warmUpRuns << " warm-up runs\n";
    for (const Case &tested : cases) {
        Figures figures;
        for (int run = 0; run < warmUpRuns + runs; ++run) {
            if (!runBoth(tested, work.path(), key, &figures))
                return 1;
            if (run < warmUpRuns)
                figures = {};
        }
        const double program = median(figures.program);
        const double byHand = median(figures.byHand);
        const double ratio = program / byHand;
        out() << "  " << tested.label << ": program " << QString::number(program, 'f', 1) << " ms, by hand "
              << QString::number(byHand, 'f', 1) << " ms\n"
              << "    ratio program/by hand: " << QString::number(ratio, 'f', 3) << "  (goal: at most " << goal
              << ") -> " << (ratio <= goal ? "met" : "NOT met") << "\n";
    }
    return 0;
}
