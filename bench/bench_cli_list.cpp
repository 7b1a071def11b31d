// How fast the command line signs a list, and whether its memory grows with the list.
//
// Speed: signs a list of 10 000 taxpayers with gerador-vinculacao-cli (every code signed
// in-process on all cores and verified before it is written) and compares its codes per
// second with the RSA-2048 signatures per second that `openssl speed -seconds 3 -multi
// <cores> rsa2048` makes in the same run. Goal: at least 0.92.
// Memory: the peak resident set size of the same program on lists of 1 000 and 100 000
// rows. Goal: within 10 MiB of each other.
//
// Usage: bench_cli_list [rows]    (the speed list's length, default 10000)
// Exit status: 0 when every run ended well and every code checked verifies (whether the
// goals are met or not), 1 otherwise, 2 on a bad argument.

#include "certificate_factory.h"
#include "measured_run.h"
#include "openssl_verifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

constexpr int defaultRows = 10000;
constexpr double speedGoal = 0.92;
constexpr double memoryGoalMiB = 10;
const QString softwareHouse = QStringLiteral("12345678000195");
const QByteArray password = "senha de teste";

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool makeList(const QString &path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("Razão Social;CNPJ do Contribuinte;Cidade\r\n");
    for (int i = 0; i < rows; ++i)
        file.write(QStringLiteral("Cliente %1 Ltda;%2;São Paulo\r\n").arg(i).arg(10000000000000LL + i).toUtf8());
    return file.error() == QFile::NoError;
}

// RSA-2048 signatures per second over all cores, as `openssl speed` counts them.
double opensslSignsPerSecond(int cores)
{
    QProcess speed;
    speed.start(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-seconds"), QStringLiteral("3"),
                                            QStringLiteral("-multi"), QString::number(cores), QStringLiteral("rsa2048")});
    if (!speed.waitForFinished(120000))
        return 0;
    // The summary line: "rsa 2048 bits 0.000651s 0.000019s   1536.0  52631.6"
    static const QRegularExpression summary(QStringLiteral(R"(rsa\s+2048 bits\s+\S+\s+\S+\s+([\d.]+)\s+([\d.]+))"));
    const QRegularExpressionMatch match = summary.match(QString::fromLatin1(speed.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool valid = true;
    const int rows = arguments.size() > 1 ? arguments.at(1).toInt(&valid) : defaultRows;
    if (!valid || rows <= 0 || arguments.size() > 2) {
        out() << "usage: bench_cli_list [rows]   (default " << defaultRows << ")\n";
        return 2;
    }

    QTemporaryDir work;
    const CertificateKey key = makeKey(work.path(), QStringLiteral("bench"), 2048);
    const QString certificate = QDir(work.path()).filePath(QStringLiteral("bench.p12"));
    if (!key.isValid() || !makePkcs12(key, certificate, {QString::fromUtf8(password)})) {
        out() << "the throw-away certificate could not be made\n";
        return 1;
    }
    qputenv("GERADOR_VINCULACAO_SENHA", password);

    const auto signList = [&](int count, const QString &name) {
        const QString input = QDir(work.path()).filePath(name + QStringLiteral(".csv"));
        const QString output = QDir(work.path()).filePath(name + QStringLiteral("-saida.csv"));
        QFile::remove(output);
        if (!makeList(input, count))
            return Measured{};
        return runMeasured({QStringLiteral(GV_CLI_PROGRAM), QStringLiteral("--software-house"), softwareHouse,
                            QStringLiteral("--certificado"), certificate, QStringLiteral("--entrada"), input,
                            QStringLiteral("--saida"), output, QStringLiteral("--aceitar-avisos")});
    };

    const int cores = QThread::idealThreadCount();
    const double reference = opensslSignsPerSecond(cores);
    const Measured speed = signList(rows, QStringLiteral("velocidade"));
    if (speed.exitCode != 0 || reference <= 0) {
        out() << "a run failed: command line exit " << speed.exitCode << ", openssl speed " << reference << "\n";
        return 1;
    }
    // One row checked independently of the program: the codes are what the device expects.
    QFile written(QDir(work.path()).filePath(QStringLiteral("velocidade-saida.csv")));
    written.open(QIODevice::ReadOnly);
    written.readLine();
    const QList<QByteArray> first = written.readLine().trimmed().split(';');
    if (first.size() < 5
        || !verifyBindingCode(QString::fromLatin1(first.at(3)), (softwareHouse + QStringLiteral("10000000000000")).toLatin1(),
                              key.certPem)
                .verified) {
        out() << "the first row's code does not verify\n";
        return 1;
    }

    const double codesPerSecond = rows / speed.seconds;
    const double speedRatio = codesPerSecond / reference;
    out() << "list of " << rows << " rows on " << cores << " cores: " << QString::number(speed.seconds, 'f', 2)
          << " s, " << QString::number(codesPerSecond, 'f', 0) << " codes/s (start-up and certificate included)\n"
          << "openssl speed -multi " << cores << " rsa2048: " << QString::number(reference, 'f', 0) << " signs/s\n"
          << "  ratio: " << QString::number(speedRatio, 'f', 3) << "  (goal: at least " << speedGoal << ") -> "
          << (speedRatio >= speedGoal ? "met" : "NOT met") << "\n";

    const Measured small = signList(1000, QStringLiteral("mil"));
    const Measured large = signList(100000, QStringLiteral("cem-mil"));
    if (small.exitCode != 0 || large.exitCode != 0) {
        out() << "a memory run failed\n";
        return 1;
    }
    const double difference = large.peakMiB - small.peakMiB;
    out() << "peak memory: 1 000 rows " << QString::number(small.peakMiB, 'f', 1) << " MiB, 100 000 rows "
          << QString::number(large.peakMiB, 'f', 1) << " MiB\n"
          << "  difference: " << QString::number(difference, 'f', 1) << " MiB  (goal: at most " << memoryGoalMiB
          << ") -> " << (difference <= memoryGoalMiB ? "met" : "NOT met") << "\n";
    return 0;
}
