// Whether reading a list of taxpayers and writing the output list takes more memory as
// the list grows.
//
// Makes two lists, of 1 000 and of 100 000 rows, and runs this program again as a probe on
// each, a few times, alternately: the probe reads the list with TaxpayerList::Reader,
// writes every row with a 344-character code through TaxpayerList::Writer, and prints its
// peak resident set size (VmHWM) and its time. Prints the largest peak of each list, the
// difference and the ratio 100 000 / 1 000. The goal is a difference of at most 4 MiB.
//
// Usage: bench_taxpayer_list [runs]    (default 3)
// Exit status: 0 when every probe ended well (whether the goal is met or not), 1 when a
// probe failed, 2 on a bad argument.

#include "taxpayer_list/reader.h"
#include "taxpayer_list/writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int defaultRuns = 3;
constexpr double goalMiB = 4;
constexpr int smallList = 1000;
constexpr int largeList = 100000;

// Says what went wrong on the standard error; 1, the exit status for it.
int failure(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

// A list as spreadsheets save it: semicolons, accents, punctuated CNPJs, a quoted field.
bool makeList(const QString &path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes = "Raz\xC3\xA3o Social;CNPJ do contribuinte;Endere\xC3\xA7o;Munic\xC3\xADpio\r\n";
    for (int row = 1; row <= rows; ++row) {
        bytes += "Com\xC3\xA9rcio " + QByteArray::number(row) + " Ltda;12.345.678/0001-95;\"Rua das Flores, "
                 + QByteArray::number(row) + "\";S\xC3\xA3o Paulo\r\n";
        if (bytes.size() > 64 * 1024 || row == rows) {
            if (file.write(bytes) != bytes.size())
                return false;
            bytes.clear();
        }
    }
    return file.flush();
}

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The probe: prints "<rows> <peak KiB> <milliseconds>".
int probe(const QString &inputPath, const QString &outputPath)
{
    QElapsedTimer timer;
    timer.start();
    QFile input(inputPath);
    QFile output(outputPath);
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failure(QStringLiteral("the lists could not be opened"));
    TaxpayerList::Reader reader(&input);
    if (!reader.readHeader())
        return failure(reader.error());
    TaxpayerList::Writer writer(&output, reader.header(), reader.separator());
    const QString code(344, QLatin1Char('A'));
    TaxpayerList::Record record;
    qint64 rows = 0;
    while (reader.next(record)) {
        if (!writer.writeRow(record.fields, code, record.cnpjError.isEmpty() ? QStringLiteral("ok") : record.cnpjError))
            return failure(writer.error());
        ++rows;
    }
    if (!reader.error().isEmpty())
        return failure(reader.error());
    output.close();
    std::printf("%lld %lld %lld\n", rows, peakResidentKiB(), timer.elapsed());
    return 0;
}

struct ProbeRun
{
    qint64 rows = -1;
    qint64 peakKiB = -1;
    qint64 milliseconds = -1;
};

bool runProbe(const QString &inputPath, const QString &outputPath, ProbeRun &run)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), inputPath, outputPath});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        failure(QStringLiteral("the probe failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    const QList<QByteArray> numbers = process.readAllStandardOutput().trimmed().split(' ');
    run = {numbers.value(0).toLongLong(), numbers.value(1, "-1").toLongLong(), numbers.value(2).toLongLong()};
    return run.peakKiB > 0;
}

int parseRuns(const QStringList &arguments, bool &valid)
{
    valid = arguments.size() <= 2;
    if (arguments.size() != 2)
        return defaultRuns;
    const int runs = arguments.at(1).toInt(&valid);
    valid = valid && runs > 0;
    return runs;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--probe"))
        return probe(arguments.at(2), arguments.at(3));

    bool valid = false;
    const int runs = parseRuns(arguments, valid);
    if (!valid) {
        std::fprintf(stderr, "usage: bench_taxpayer_list [runs]   (a positive whole number, default %d)\n", defaultRuns);
        return 2;
    }

    QTemporaryDir work;
    const QString small = work.filePath(QStringLiteral("small.csv"));
    const QString large = work.filePath(QStringLiteral("large.csv"));
    const QString output = work.filePath(QStringLiteral("output.csv"));
    if (!work.isValid() || !makeList(small, smallList) || !makeList(large, largeList))
        return failure(QStringLiteral("the lists could not be made"));

    ProbeRun smallPeak;
    ProbeRun largePeak;
    for (int i = 0; i < runs; ++i) {
        ProbeRun smallRun;
        ProbeRun largeRun;
        if (!runProbe(small, output, smallRun) || !runProbe(large, output, largeRun))
            return 1;
        if (smallRun.rows != smallList || largeRun.rows != largeList)
            return failure(QStringLiteral("the probe read %1 and %2 rows").arg(smallRun.rows).arg(largeRun.rows));
        if (smallRun.peakKiB > smallPeak.peakKiB)
            smallPeak = smallRun;
        if (largeRun.peakKiB > largePeak.peakKiB)
            largePeak = largeRun;
    }

    const double differenceMiB = (largePeak.peakKiB - smallPeak.peakKiB) / 1024.0;
    std::printf("largest peak RSS over %d runs, reading the list and writing the output:\n"
                "  %6d rows: %lld KiB  (%lld ms)\n"
                "  %6d rows: %lld KiB  (%lld ms)\n"
                "  ratio %d / %d: %.3f\n"
                "  difference: %.2f MiB  (goal: at most %.0f MiB) -> %s\n",
                runs, smallList, smallPeak.peakKiB, smallPeak.milliseconds, largeList, largePeak.peakKiB,
                largePeak.milliseconds, largeList, smallList, double(largePeak.peakKiB) / smallPeak.peakKiB,
                differenceMiB, goalMiB, differenceMiB <= goalMiB ? "met" : "NOT met");
    return 0;
}
