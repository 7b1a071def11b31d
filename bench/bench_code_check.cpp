// How fast the command line checks a list of codes, against how fast it signs it.
//
// Signs a list of 10 000 taxpayers with gerador-vinculacao-cli (in-process, on all cores),
// then checks the list it wrote with --conferir-lista against the certificate alone (the
// public certificate: no password, no private key), three times: as written, where every code
// confere, and with every code moved one row down, where none does and each is searched
// among the list's other taxpayers, and with every code of a taxpayer the list does not have,
// where each is searched for among all the usual mistakes before it is called another pair's
// (the slowest case). Prints codes checked per second over codes signed per second for each.
// Goal: at least 1 for each.
//
// Then the peak memory (resident set) of --conferir-lista on a list of 100 000 rows and on
// one of 1 000 000 (or the count given second), every taxpayer a different one and every
// code empty, so that what is measured is what the check keeps of the list to name the
// taxpayer of another row's code. Goal: at most 64 MiB for the larger list, printed as the
// peak over 64 MiB (at most 1), with the growth per 100 000 rows beside it.
//
// Usage: bench_code_check [rows [memory rows]]    (default 10000 1000000)
// Exit status: 0 when every run ended as it should and every verdict is the expected one
// (whether the goal is met or not), 1 otherwise, 2 on a bad argument.

#include "certificate_factory.h"
#include "timed_cli_run.h"
#include "check_digits.h"
#include "measured_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <vector>

namespace {

constexpr int defaultRows = 10000;
constexpr int defaultMemoryRows = 1000000;
constexpr int smallMemoryRows = 100000;
constexpr double goal = 1.0;
constexpr double memoryGoalMiB = 64;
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

// The signed list with each row's code moved to the next row (the last row's to the first);
// with newTaxpayers, each row's CNPJ is also replaced by one the list did not have, so that no
// code is any row's and each is searched for among every usual mistake.
bool shiftCodes(const QString &from, const QString &to, bool newTaxpayers)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = in.readAll().split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QList<QList<QByteArray>> rows;
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows << lines.at(i).trimmed().split(';');
    QByteArray text = lines.first() + '\n';
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QList<QByteArray> row = rows.at(i);
        row[3] = rows.at((i + rows.size() - 1) % rows.size()).at(3);
        if (newTaxpayers)
            row[1] = QByteArray::number(20000000000000LL + i);
        text += row.join(';') + "\r\n";
    }
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.flush();
}

// A list of rows taxpayers, each a different valid CNPJ, with an empty code column.
bool makeListWithoutCodes(const QString &path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("Razão Social;CNPJ do Contribuinte;Código de Vinculação\r\n");
    for (int i = 0; i < rows; ++i) {
        const QString cnpj = withCheckDigits(QStringLiteral("%1").arg(300000000000LL + i * 10000LL, 12, 10, QLatin1Char('0')));
        file.write(QStringLiteral("Cliente %1 Ltda;%2;\r\n").arg(i).arg(cnpj).toUtf8());
    }
    return file.flush() && file.error() == QFile::NoError;
}

// The peak resident set of the program run with the arguments, in MiB, as the system counted
// it for that child alone; negative when it did not end with expectedStatus.
double peakMiBOf(const QStringList &arguments, int expectedStatus)
{
    const Measured run = runMeasured(QStringList{QStringLiteral(GV_CLI_PROGRAM)} + arguments);
    return run.exitCode == expectedStatus ? run.peakMiB : -1;
}

// How many rows of the checked list hold `verdict` (in the Conferência column).
int rowsHolding(const QString &path, const QByteArray &verdict)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    file.readLine();
    int count = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        count += line.contains(verdict) ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool valid = true;
    bool memoryValid = true;
    const int rows = arguments.size() > 1 ? arguments.at(1).toInt(&valid) : defaultRows;
    const int memoryRows = arguments.size() > 2 ? arguments.at(2).toInt(&memoryValid) : defaultMemoryRows;
    if (!valid || !memoryValid || rows <= 1 || memoryRows <= smallMemoryRows || arguments.size() > 3) {
        out() << "usage: bench_code_check [rows [memory rows]]   (default " << defaultRows << ' ' << defaultMemoryRows
              << "; memory rows more than " << smallMemoryRows << ")\n";
        return 2;
    }

    QTemporaryDir work;
    const QDir dir(work.path());
    const CertificateKey key = makeKey(work.path(), QStringLiteral("bench"), 2048);
    const QString pkcs12 = dir.filePath(QStringLiteral("bench.p12"));
    if (!key.isValid() || !makePkcs12(key, pkcs12, {QString::fromUtf8(password)})) {
        out() << "the throw-away certificate could not be made\n";
        return 1;
    }
    qputenv("GERADOR_VINCULACAO_SENHA", password);

    const QString input = dir.filePath(QStringLiteral("lista.csv"));
    const QString signedList = dir.filePath(QStringLiteral("assinada.csv"));
    if (!makeList(input, rows)) {
        out() << "the list could not be written\n";
        return 1;
    }
    const Timed signing = runTimed({QStringLiteral("--software-house"), softwareHouse, QStringLiteral("--certificado"),
                                    pkcs12, QStringLiteral("--entrada"), input, QStringLiteral("--saida"), signedList,
                                    QStringLiteral("--aceitar-avisos")});
    if (signing.exitCode != 0) {
        out() << "signing failed: " << signing.exitCode << ' ' << signing.err << '\n';
        return 1;
    }
    const QString shifted = dir.filePath(QStringLiteral("deslocada.csv"));
    const QString unknown = dir.filePath(QStringLiteral("desconhecida.csv"));
    if (!shiftCodes(signedList, shifted, false) || !shiftCodes(signedList, unknown, true)) {
        out() << "the shifted list could not be written\n";
        return 1;
    }

    const auto check = [&](const QString &list, const QString &name) {
        return runTimed({QStringLiteral("--software-house"), softwareHouse, QStringLiteral("--certificado"),
                         key.certPem, QStringLiteral("--entrada"), list, QStringLiteral("--saida"),
                         dir.filePath(name), QStringLiteral("--conferir-lista")});
    };
    const Timed right = check(signedList, QStringLiteral("conferida.csv"));
    const Timed wrong = check(shifted, QStringLiteral("deslocada-conferida.csv"));
    const Timed unknownPair = check(unknown, QStringLiteral("desconhecida-conferida.csv"));
    const int unknownNamed = rowsHolding(dir.filePath(QStringLiteral("desconhecida-conferida.csv")),
                                         "foi feito para outro par de CNPJs");
    // "confere", or quoted when a warning follows it (a CNPJ's check digits, say).
    const int rightMatches = rowsHolding(dir.filePath(QStringLiteral("conferida.csv")), ";confere")
        + rowsHolding(dir.filePath(QStringLiteral("conferida.csv")), ";\"confere");
    const int wrongNamed = rowsHolding(dir.filePath(QStringLiteral("deslocada-conferida.csv")),
                                       "foi feito para outro contribuinte");
    if (right.exitCode != 0 || rightMatches != rows || wrong.exitCode != 6 || wrongNamed != rows
        || unknownPair.exitCode != 6 || unknownNamed != rows) {
        out() << "a check went wrong: exit " << right.exitCode << " with " << rightMatches << " of " << rows
              << " confere; exit " << wrong.exitCode << " with " << wrongNamed << " of " << rows << " named; exit "
              << unknownPair.exitCode << " with " << unknownNamed << " of " << rows << " named\n"
              << right.err << wrong.err;
        return 1;
    }

    const double signsPerSecond = rows / signing.seconds;
    const auto report = [&](const char *what, const Timed &timed) {
        const double checksPerSecond = rows / timed.seconds;
        const double ratio = checksPerSecond / signsPerSecond;
        out() << what << ": " << QString::number(timed.seconds, 'f', 2) << " s, "
              << QString::number(checksPerSecond, 'f', 0) << " codes/s; ratio checked/signed "
              << QString::number(ratio, 'f', 2) << "  (goal: at least " << goal << ") -> "
              << (ratio >= goal ? "met" : "NOT met") << '\n';
    };
    out() << "list of " << rows << " rows, " << QThread::idealThreadCount() << " cores\n"
          << "signed (PKCS #12, in-process, all cores): " << QString::number(signing.seconds, 'f', 2) << " s, "
          << QString::number(signsPerSecond, 'f', 0) << " codes/s\n";
    report("checked, every code right (public certificate)", right);
    report("checked, every code another row's (public certificate)", wrong);
    report("checked, every code of a pair not in the list (public certificate)", unknownPair);

    // Memory: every row's taxpayer kept to name another row's code, nothing else growing.
    const auto peakChecking = [&](int count) {
        const QString list = dir.filePath(QStringLiteral("sem-codigos-%1.csv").arg(count));
        if (!makeListWithoutCodes(list, count))
            return -1.0;
        const double peak = peakMiBOf({QStringLiteral("--software-house"), softwareHouse, QStringLiteral("--certificado"),
                                       key.certPem, QStringLiteral("--entrada"), list, QStringLiteral("--saida"),
                                       dir.filePath(QStringLiteral("sem-codigos-%1-conferida.csv").arg(count)),
                                       QStringLiteral("--conferir-lista")},
                                      6);
        QFile::remove(list);
        return peak;
    };
    const double smallPeak = peakChecking(smallMemoryRows);
    const double largePeak = peakChecking(memoryRows);
    if (smallPeak < 0 || largePeak < 0) {
        out() << "a list without codes could not be checked as it should\n";
        return 1;
    }
    const double memoryRatio = largePeak / memoryGoalMiB;
    out() << "peak memory checking a list: " << smallMemoryRows << " rows " << QString::number(smallPeak, 'f', 1)
          << " MiB, " << memoryRows << " rows " << QString::number(largePeak, 'f', 1) << " MiB ("
          << QString::number((largePeak - smallPeak) * smallMemoryRows / (memoryRows - smallMemoryRows), 'f', 1)
          << " MiB more per " << smallMemoryRows << " rows); ratio peak/" << memoryGoalMiB << " MiB "
          << QString::number(memoryRatio, 'f', 2) << "  (goal: at most 1) -> " << (memoryRatio <= 1 ? "met" : "NOT met")
          << '\n';
    return 0;
}
