// How much the program adds to the work of the openssl tool when it makes a binding code.
//
// Times, interleaved in one run, on a throw-away 2048-bit RSA certificate:
//   (A) generateBindingCode() alone;
//   (B) the same two pipelines typed by hand into /bin/sh;
//   (C) what a click on "Assinar" does, through the window's own path: a signing session
//       opens the key (the certificate read and checked in the process while the tool
//       extracts the key), and the code maker has the tool sign and verifies the code
//       against the certificate;
// and prints the median of each, the ratios and their goals. The goals: A/B at most 1.0 (the
// program's own work hidden behind the tool's), C/B at most 1.05.
//
// Usage: bench_binding_code [iterations]    (default 30)
// Exit status: 0 when every code came out right (whether the goal is met or not),
// 1 when a code was wrong or missing, 2 on a bad argument.

#include "certificate_factory.h"
#include "code_service/code_maker.h"
#include "code_service/signing_session.h"
#include "tool_procedure/binding_code.h"
#include "tool_procedure/key_directory.h"
#include "tool_procedure/message_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int defaultIterations = 30;
constexpr int warmUpRuns = 2;
constexpr double procedureGoal = 1.0;
constexpr double clickGoal = 1.05;

// The certificate is the software house's and both CNPJs are right, so that the checks
// before signing find nothing to ask about, as for a user whose certificate is in order.
const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
const QString password = QStringLiteral("senha do banco");

// The same two pipelines typed by hand, with the certificate, the password and the key
// file handed over in P, PW and KEY, and the configuration file set for the whole line.
const QString extractionPipeline = QStringLiteral(
    R"(export OPENSSL_CONF=openssl.cfg; openssl pkcs12 -nocerts -nodes -in "$P" -password env:PW | openssl rsa -out "$KEY")");
const QString signaturePipeline = QStringLiteral(
    R"(export OPENSSL_CONF=openssl.cfg; openssl dgst -sha256 -sign "$KEY" out.txt | openssl enc -base64 -e -A)");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

struct ShellRun
{
    QByteArray output;  // standard output and standard error together
    bool succeeded = false;
};

ShellRun runShell(const QString &commandLine, const QString &workingDir, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);  // one pipe, as the program reads it
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    ShellRun run;
    if (!process.waitForStarted(-1))
        return run;
    process.waitForFinished(-1);
    run.output = process.readAll();
    run.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// Everything A hands to the tool, done the plain way: the message file, the two
// pipelines, and the key file removed afterwards.
class ByHand
{
public:
    ByHand(const QString &applicationDir, const QString &certificatePath, const QString &keyFile)
        : m_applicationDir(applicationDir), m_keyFile(keyFile)
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("P"), certificatePath);
        m_environment.insert(QStringLiteral("PW"), password);
        m_environment.insert(QStringLiteral("KEY"), keyFile);
    }

    // The signature's text, or an empty string with the reason in `failure`.
    QString run(QString *failure) const
    {
        QFile message(QDir(m_applicationDir).filePath(QStringLiteral("out.txt")));
        const QByteArray bytes = (softwareHouse + taxpayer).toLatin1();
        if (!message.open(QIODevice::WriteOnly | QIODevice::Truncate) || message.write(bytes) != bytes.size()) {
            *failure = QStringLiteral("out.txt could not be written: ") + message.errorString();
            return {};
        }
        message.close();

        const ShellRun extraction = runShell(extractionPipeline, m_applicationDir, m_environment);
        const ShellRun signature = runShell(signaturePipeline, m_applicationDir, m_environment);
        QFile::remove(m_keyFile);

        if (!signature.succeeded) {
            *failure = QString::fromLocal8Bit(extraction.output + signature.output);
            return {};
        }
        return QString::fromLatin1(signature.output);
    }

private:
    QString m_applicationDir;
    QString m_keyFile;
    QProcessEnvironment m_environment;
};

// The window's front end without its boxes: nothing is asked, and a finding, which the
// bench's certificate should not give, stops the click as a box the user closed would.
class SilentFrontEnd : public CodeService::SessionFrontEnd
{
public:
    QString said;  // what a box would have shown

    Core::Result<QString, SecretProblem> askSecret(Secret) override
    {
        return Core::Result<QString, SecretProblem>::failure(SecretProblem::Unusable, QStringLiteral("asked a secret"));
    }
    bool confirmCertificate(const CodeService::CertificateReview &review, const QString &choiceNote) override
    {
        said = review.texts().join(QLatin1Char(' ')) + choiceNote;
        return false;
    }
    bool confirmPinTry(const Tokens::PinTryDecision &) override { return false; }
    void sayNote(const QString &text) override { said += text; }
    bool waitUntil(const AnswerWait &answeredWithin, const Wait &) override
    {
        while (!answeredWithin(std::chrono::seconds(1))) {
        }
        return true;
    }
};

// What the window does between the click and the code (SigningController::signWithTool),
// without the boxes: the session's key for the tool, and the code maker's verified code.
QString signedAsTheWindowDoes(const ToolProcedure::BindingCodeRequest &request, const QString &appDir, QString *failure)
{
    SilentFrontEnd frontEnd;
    CodeService::SessionSettings settings;
    settings.messageFolder = ToolProcedure::messageFolder(appDir);  // tried, as the window does
    CodeService::SigningSession session(frontEnd, settings);
    const CodeService::SessionKey key =
        session.openToolProcedureKey(request.certificatePath, request.certificatePassword, appDir,
                                     request.softwareHouseCnpj, request.taxpayerCnpj);
    if (!key) {
        *failure = QStringLiteral("the session gave no key: ") + key.explanation() + QLatin1Char(' ') + frontEnd.said;
        return {};
    }
    const CodeService::BindingCode code =
        CodeService::CodeMaker(*key.value()).verifiedCode(request.softwareHouseCnpj, request.taxpayerCnpj);
    if (!code) {
        *failure = QStringLiteral("no verified code: ") + code.explanation() + QLatin1Char(' ') + code.details();
        return {};
    }
    return code.value();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString milliseconds(double value)
{
    return QString::number(value, 'f', 1);
}

void printLine(const QString &label, const std::vector<double> &times)
{
    const auto [shortest, longest] = std::minmax_element(times.begin(), times.end());
    out() << label << "median " << milliseconds(median(times)) << " ms  (min " << milliseconds(*shortest)
          << ", max " << milliseconds(*longest) << ")\n";
}

// 0 and negative numbers are no count of iterations; neither is trailing text.
int parseIterations(const QStringList &arguments, bool *valid)
{
    *valid = true;
    if (arguments.size() < 2)
        return defaultIterations;
    if (arguments.size() > 2) {
        *valid = false;
        return 0;
    }
    const int iterations = arguments.at(1).toInt(valid);
    *valid = *valid && iterations > 0;
    return iterations;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);

    bool valid = false;
    const int iterations = parseIterations(application.arguments(), &valid);
    if (!valid) {
        err() << "usage: bench_binding_code [iterations]   (a positive whole number, default "
              << defaultIterations << ")\n";
        return 2;
    }

    // The certificate, and a directory standing in for the program's own, with the
    // configuration file the program ships beside itself.
    QTemporaryDir certificateDir;
    QTemporaryDir applicationDir;
    if (!certificateDir.isValid() || !applicationDir.isValid()) {
        err() << "no temporary directory could be made\n";
        return 1;
    }
    const CertificateKey key = makeCompanyCertificate(certificateDir.path(), QStringLiteral("bench"), softwareHouse);
    const QString certificatePath = certificateDir.filePath(QStringLiteral("bench.p12"));
    if (!key.isValid() || !makePkcs12(key, certificatePath, Pkcs12Options{password})
        || !installShippedOpensslConfig(applicationDir.path())) {
        err() << "the throw-away certificate could not be made\n";
        return 1;
    }

    // B's key lies where A's does: on the same file system, in an owner-only directory.
    const std::unique_ptr<ToolProcedure::KeyDirectory> keyDir = ToolProcedure::KeyDirectory::create();
    if (!keyDir) {
        err() << "no private directory for the key could be made\n";
        return 1;
    }

    const ToolProcedure::BindingCodeRequest request{softwareHouse, taxpayer, certificatePath, password};
    const QString appDir = applicationDir.path() + QLatin1Char('/');
    const ByHand byHand(applicationDir.path(), certificatePath, keyDir->filePath(QStringLiteral("key.pem")));

    std::vector<double> timesA;
    std::vector<double> timesB;
    std::vector<double> timesC;
    timesA.reserve(iterations);
    timesB.reserve(iterations);
    timesC.reserve(iterations);

    for (int round = 0; round < warmUpRuns + iterations; ++round) {
        QElapsedTimer timer;

        timer.start();
        const ToolProcedure::BindingCodeOutcome a = ToolProcedure::generateBindingCode(request, appDir);
        const double elapsedA = timer.nsecsElapsed() / 1e6;

        QString failure;
        timer.start();
        const QString b = byHand.run(&failure);
        const double elapsedB = timer.nsecsElapsed() / 1e6;

        QString clickFailure;
        timer.start();
        const QString c = signedAsTheWindowDoes(request, appDir, &clickFailure);
        const double elapsedC = timer.nsecsElapsed() / 1e6;

        if (!a.succeeded()) {
            err() << "round " << round + 1 << ": generateBindingCode() gave no binding code: "
                  << a.explanation() << "\n" << a.details() << "\n";
            return 1;
        }
        if (b != a->code) {
            err() << "round " << round + 1 << ": the pipelines by hand gave another text\n"
                  << "  generateBindingCode(): " << a->code << "\n"
                  << "  by hand:               " << b << "\n";
            if (!failure.isEmpty())
                err() << failure << "\n";
            return 1;
        }
        if (c != a->code) {
            err() << "round " << round + 1 << ": the click's way gave another code: " << clickFailure << "\n";
            return 1;
        }
        if (round >= warmUpRuns) {
            timesA.push_back(elapsedA);
            timesB.push_back(elapsedB);
            timesC.push_back(elapsedC);
        }
    }

    out() << "binding code, 2048-bit RSA key: " << iterations << " rounds of A, B and C, after " << warmUpRuns
          << " warm-up rounds\n";
    printLine(QStringLiteral("  A  generateBindingCode()                 "), timesA);
    printLine(QStringLiteral("  B  same pipelines by hand (sh)           "), timesB);
    printLine(QStringLiteral("  C  click: session, sign, verify          "), timesC);
    const auto printRatio = [](const char *name, double ratio, double goal) {
        out() << "  ratio " << name << " of the medians: " << QString::number(ratio, 'f', 3) << "  (goal: at most "
              << QString::number(goal, 'f', 2) << ") -> " << (ratio <= goal ? "met" : "NOT met") << "\n";
    };
    printRatio("A/B", median(timesA) / median(timesB), procedureGoal);
    printRatio("C/B", median(timesC) / median(timesB), clickGoal);
    return 0;
}
