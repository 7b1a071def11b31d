// The command line's options, read in the process: every usage case, with nothing run.
#include "cli/command_line.h"
#include "program_setup/program_setup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using Cli::ParsedCommandLine;

namespace {

// Both are written as 14 bare digits, the form the parsed request is compared in: a row that
// passes "12.345.678/0001-95" is still checked against 12345678000195.
const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");

// Puts a program name in front, as argv has it, so the rows hold just the options. The row with no
// options still gives the parser a list of one element.
QStringList withProgram(const QStringList &arguments)
{
    return QStringList{QStringLiteral("gerador-vinculacao-cli")} + arguments;
}

// A complete request for one code. Rows append a single thing to it, so that the addition is what
// gets refused. As it already carries --contribuinte and --certificado, appending either one again
// makes a duplicate, and appending --entrada asks for a taxpayer and a list at once.
QStringList oneCode()
{
    return {"--software-house", softwareHouse, "--contribuinte", taxpayer, "--certificado", "empresa.p12"};
}

} // namespace

// QtTest pairs a test slot with the slot of the same name ending in _data and runs the test once
// for each row added there. The two names must change together, and a QFETCH must ask for a column
// under the name and type the _data slot declared, or the test fails when it runs.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void requestsRead_data();
    void requestsRead();
    void checkRequests_data();
    void checkRequests();
    void helpAndVersionAreText();
    void outputListOnDisk_data();
    void outputListOnDisk();
    void listAndPasswordOnStandardInput_data();
    void listAndPasswordOnStandardInput();
    void everyActionReadsEveryOption_data();
    void everyActionReadsEveryOption();
};

// QtTest calls this before the other slots. The messages looked for are in Portuguese, so a row
// such as "Opção desconhecida 'senha'" depends on the translation being installed first.
void CommandLineTest::initTestCase()
{
    // The option parser's own words in Portuguese, as the program has them.
    QVERIFY(ProgramSetup::usePortuguese(*QCoreApplication::instance()));
}

// Each row is a command line that must be refused, with a fragment of the message. A fragment that
// is just an option's name shows that the option is mentioned; the longer ones also tie the row to
// the reason.
void CommandLineTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");  // found in the problems, or in the parser's own words

    // Several options are missing here. The test looks for one message and accepts others beside
    // it.
    QTest::newRow("no options") << QStringList() << "falta --software-house";
    QTest::newRow("no certificate") << QStringList{"--software-house", softwareHouse, "--contribuinte", taxpayer}
                                    << "falta --certificado";
    QTest::newRow("a taxpayer and a list") << oneCode() + QStringList{"--entrada", "lista.csv"} << "--contribuinte";
    QTest::newRow("neither a taxpayer nor a list")
        << QStringList{"--software-house", softwareHouse, "--certificado", "empresa.p12"} << "--entrada";
    // left(13) drops the last digit, which leaves 1122233300018.
    QTest::newRow("a CNPJ of 13 digits")
        << QStringList{"--software-house", softwareHouse, "--contribuinte", taxpayer.left(13), "--certificado", "a.p12"}
        << "--contribuinte";
    // The X stands in the fourteenth and last place. A letter further left is accepted, as the
    // 12ABC34501DE35 row of requestsRead_data shows, so the message has to name the check digits.
    QTest::newRow("a software house CNPJ with a letter where a check digit goes")
        << QStringList{"--software-house", "1234567800019X", "--contribuinte", taxpayer, "--certificado", "a.p12"}
        << "--software-house: CNPJ com letra nos dígitos verificadores";
    // The length is counted without the punctuation: the argument has 17 characters, but
    // 12ABC34501DE3 has 13, and 13 is the number the message must give.
    QTest::newRow("an alphanumeric CNPJ of 13 characters")
        << QStringList{"--software-house", softwareHouse, "--contribuinte", "12.ABC.345/01DE-3", "--certificado", "a.p12"}
        << "--contribuinte: CNPJ com 13 caracteres (deve ter 14)";
    QTest::newRow("a password option does not exist") << oneCode() + QStringList{"--senha", "x"}
                                                       << "Opção desconhecida 'senha'";
    // The second CNPJ differs from the first, so taking either one silently would pick a taxpayer
    // for the user. Repetition is refused instead.
    QTest::newRow("a taxpayer given twice") << oneCode() + QStringList{"--contribuinte", "61099008000141"}
                                            << "--contribuinte foi informada mais de uma vez";
    QTest::newRow("a certificate given twice") << oneCode() + QStringList{"--certificado", "outro.p12"}
                                               << "--certificado foi informada mais de uma vez";
    QTest::newRow("a module given twice") << oneCode() + QStringList{"--modulo-pkcs11", "a.so", "--modulo-pkcs11", "b.so"}
                                          << "--modulo-pkcs11 foi informada mais de uma vez";
    // --saida and --entrada go together: this row gives the output without a list, the next one
    // the list without an output.
    QTest::newRow("an output for one code") << oneCode() + QStringList{"--saida", "saida.csv"}
                                            << "--saida vale só para uma lista";
    QTest::newRow("a list without its output")
        << QStringList{"--software-house", softwareHouse, "--certificado", "a.p12", "--entrada", "lista.csv"}
        << "falta --saida para a lista";
    QTest::newRow("an argument of no option") << oneCode() + QStringList{"sobrando"}
                                              << "argumentos não esperados: sobrando";
    QTest::newRow("a CNPJ column for one code") << oneCode() + QStringList{"--coluna-cnpj", "CNPJ"}
                                                << "--coluna-cnpj vale só para uma lista";
    // Everything a list to be signed needs is here, so the column option alone is at fault: it has
    // a meaning only together with --conferir-lista.
    QTest::newRow("a code column for a list signed")
        << QStringList{"--software-house", softwareHouse, "--certificado", "a.p12", "--entrada", "lista.csv",
                       "--saida", "saida.csv", "--coluna-codigo", "Código"}
        << "--coluna-codigo vale só para conferir uma lista";
    // A single space counts as empty, so a check for a zero-length value would not be enough.
    QTest::newRow("an empty column name")
        << QStringList{"--software-house", softwareHouse, "--certificado", "a.p12", "--entrada", "lista.csv",
                       "--saida", "saida.csv", "--coluna-cnpj", " "}
        << "--coluna-cnpj está vazia";
    // An option given with an empty value is told apart from one left out: the message is "está
    // vazia", not the "falta --saida" of the row without the option.
    QTest::newRow("an empty output") << QStringList{"--software-house", softwareHouse, "--certificado", "a.p12",
                                                    "--entrada", "lista.csv", "--saida", ""}
                                     << "--saida está vazia";
    QTest::newRow("an empty list") << QStringList{"--software-house", softwareHouse, "--certificado", "a.p12",
                                                  "--entrada", "", "--saida", "saida.csv"}
                                   << "--entrada está vazia";
}

// Holds accepted and refused requests in one table. Where the problem column is filled,
// checkRequests returns before it reads the last four columns, so their values in those rows are
// placeholders that prove nothing.
void CommandLineTest::checkRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");       // empty: the request is read
    QTest::addColumn<bool>("oneCode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("codeFromStandardInput");
    QTest::addColumn<bool>("list");

    // Has the characters +, / and = in it, so that the comparison shows the value reaching the
    // request unaltered.
    const QString code = QStringLiteral("YWJj+/==");
    QTest::newRow("one code") << oneCode() + QStringList{"--conferir", code} << QString() << true << code << false
                              << false;
    QTest::newRow("a public certificate") << QStringList{"--software-house", softwareHouse, "--contribuinte", taxpayer,
                                                         "--certificado", "empresa.cer", "--conferir", code}
                                          << QString() << true << code << false << false;
    // A lone "-" is not kept as the code: codeToCheck stays empty and codeFromStandardInput is
    // set.
    QTest::newRow("the code from standard input") << oneCode() + QStringList{"--conferir", "-"} << QString() << true
                                                  << QString() << true << false;
    // Here codeToCheck is empty as well, but the flag is false. The flag is what separates this
    // case from "-", and the presence of --conferir, not the length of its value, is what selects
    // the action.
    QTest::newRow("an empty code is a code to check") << oneCode() + QStringList{"--conferir", ""} << QString()
                                                      << true << QString() << false << false;
    QTest::newRow("a list") << QStringList{"--software-house", softwareHouse, "--certificado", "a.cer", "--entrada",
                                           "lista.csv", "--saida", "saida.csv", "--conferir-lista"}
                            << QString() << false << QString() << false << true;
    // Standard input can be read to its end just once, so the code and the password cannot share
    // it. Both claims are visible in the options, so parsing itself refuses them; a list on
    // standard input is left to standardInputProblems.
    QTest::newRow("both from standard input")
        << oneCode() + QStringList{"--conferir", "-", "--senha-stdin"} << "não podem vir os dois da entrada padrão"
        << true << QString() << true << false;
    QTest::newRow("one code with a list")
        << QStringList{"--software-house", softwareHouse, "--certificado", "a.cer", "--entrada", "lista.csv",
                       "--saida", "saida.csv", "--conferir", code}
        << "use --conferir-lista" << true << code << false << false;
    QTest::newRow("a list check for one taxpayer") << oneCode() + QStringList{"--conferir-lista"}
                                                   << "para um código, use --conferir" << false << QString() << false
                                                   << true;
    QTest::newRow("both checks") << oneCode() + QStringList{"--conferir", code, "--conferir-lista"}
                                 << "não os dois" << false << QString() << false << false;
    // The two values are identical and still refused: it is the number of times the option appears
    // that counts.
    QTest::newRow("two codes") << oneCode() + QStringList{"--conferir", code, "--conferir", code}
                               << "--conferir foi informada mais de uma vez" << true << code << false << false;
    QTest::newRow("a code without its taxpayer")
        << QStringList{"--software-house", softwareHouse, "--certificado", "a.cer", "--conferir", code}
        << "informe --contribuinte" << true << code << false << false;
    // --conferir has to stay last in this row. With another argument after it, that argument could
    // be taken as its value.
    QTest::newRow("a code without its option's value") << oneCode() + QStringList{"--conferir"}
                                                       << "conferir" << false << QString() << false << false;
}

// Checks both outcomes: a row with a problem must end in UsageError with that text, and a row
// without one must end in Run with the expected request.
void CommandLineTest::checkRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    QFETCH(bool, oneCode);
    QFETCH(QString, code);
    QFETCH(bool, codeFromStandardInput);
    QFETCH(bool, list);

    const ParsedCommandLine parsed = Cli::parseCommandLine(withProgram(arguments));
    // A refusal may be worded by the program, in problems, or by the option parser, in
    // parserError. Joining them lets a row ignore which of the two spoke.
    const QString said = parsed.problems.join(u'\n') + parsed.parserError;
    if (!problem.isEmpty()) {
        QCOMPARE(parsed.outcome, ParsedCommandLine::UsageError);
        QVERIFY2(said.contains(problem), qPrintable(said));
        // A refused command line has no request worth comparing, so the remaining columns are left
        // alone.
        return;
    }
    // QVERIFY2 is used in place of QCOMPARE so that a failure prints the messages and not just two
    // enum values.
    QVERIFY2(parsed.outcome == ParsedCommandLine::Run, qPrintable(said));
    QCOMPARE(parsed.request.action == Cli::Action::CheckOneCode, oneCode);
    // QString treats null and empty as equal, so a QString() in the table matches an empty code
    // whichever way it was produced.
    QCOMPARE(parsed.request.codeToCheck, code);
    QCOMPARE(parsed.request.codeFromStandardInput, codeFromStandardInput);
    QCOMPARE(parsed.request.action == Cli::Action::CheckList, list);
}

void CommandLineTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const ParsedCommandLine parsed = Cli::parseCommandLine(withProgram(arguments));
    QCOMPARE(parsed.outcome, ParsedCommandLine::UsageError);
    const QString said = parsed.problems.join(u'\n') + parsed.parserError;
    // A search and not an equality: the row still passes if further problems are reported with the
    // expected one.
    QVERIFY2(said.contains(problem), qPrintable(said));
}

// Rows that must be accepted, with the request they turn into. An empty QString stands for a field
// that the command line did not fill.
void CommandLineTest::requestsRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<QString>("inputList");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::addColumn<bool>("acceptWarnings");
    QTest::addColumn<bool>("listTokens");

    QTest::newRow("one code") << oneCode() << taxpayer << QString() << false << false << false;
    // Dots, slash and hyphen are dropped from both CNPJs: "11.222.333/0001-81" must come out as
    // 11222333000181. The row also sets both flags, which the first row shows to be off by
    // default.
    QTest::newRow("one code, punctuated CNPJs")
        << QStringList{"--software-house", "12.345.678/0001-95", "--contribuinte", "11.222.333/0001-81",
                       "--certificado", "empresa.p12", "--senha-stdin", "--aceitar-avisos"}
        << taxpayer << QString() << true << true << false;
    // Letters are raised to upper case as well: "12.abc.345/01de-35" becomes 12ABC34501DE35.
    QTest::newRow("one code, an alphanumeric taxpayer punctuated in lower case")
        << QStringList{"--software-house", softwareHouse, "--contribuinte", "12.abc.345/01de-35", "--certificado", "a.p12"}
        << "12ABC34501DE35" << QString() << false << false << false;
    QTest::newRow("a list") << QStringList{"--software-house", softwareHouse, "--certificado", "a.p12", "--entrada",
                                           "lista.csv", "--saida", "saida.csv", "--substituir"}
                            << QString() << "lista.csv" << false << false << false;
    // "1" is no valid CNPJ, and the software house and certificate are missing, yet the row must
    // be accepted: --listar-tokens wins before the other options are judged.
    QTest::newRow("the token listing, whatever else") << QStringList{"--listar-tokens", "--contribuinte", "1"}
                                                      << QString() << QString() << false << false << true;
}

void CommandLineTest::requestsRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, inputList);
    QFETCH(bool, fromStandardInput);
    QFETCH(bool, acceptWarnings);
    QFETCH(bool, listTokens);

    const ParsedCommandLine parsed = Cli::parseCommandLine(withProgram(arguments));
    QVERIFY2(parsed.outcome == ParsedCommandLine::Run, qPrintable(parsed.problems.join(u'\n') + parsed.parserError));
    QCOMPARE(parsed.request.action == Cli::Action::ListTokenCertificates, listTokens);
    // The listing needs none of the fields below, and its row gives no software house, so the next
    // comparison would fail.
    if (listTokens)
        return;
    QCOMPARE(parsed.request.softwareHouseCnpj, softwareHouse);
    QCOMPARE(parsed.request.taxpayerCnpj, taxpayerCnpj);
    QCOMPARE(parsed.request.inputList, inputList);
    QCOMPARE(parsed.request.passwordFromStandardInput, fromStandardInput);
    QCOMPARE(parsed.request.acceptWarnings, acceptWarnings);
}

void CommandLineTest::helpAndVersionAreText()
{
    const ParsedCommandLine help = Cli::parseCommandLine(withProgram({"--ajuda"}));
    QCOMPARE(help.outcome, ParsedCommandLine::Help);
    // Every exit status the program has is in the help, each with its meaning.
    for (const char *line : {"  0  todos os códigos gerados e conferidos", "  2  erro de uso",
                             "  5  a saída não pôde ser gravada inteira", "  130  interrompido"})
        QVERIFY2(help.text.contains(QString::fromUtf8(line)), line);

    // The "x" would be a usage error in an ordinary request. --versao has to take precedence over
    // that check.
    const ParsedCommandLine version = Cli::parseCommandLine(withProgram({"--versao", "--contribuinte", "x"}));
    QCOMPARE(version.outcome, ParsedCommandLine::Version);
    // The macro must expand to a string literal, because it is joined to its neighbours at compile
    // time. The final line break is part of the expected text.
    QCOMPARE(version.text, QStringLiteral("gerador-vinculacao-cli " GV_PROJECT_VERSION "\n"));
}

void CommandLineTest::outputListOnDisk_data()
{
    QTest::addColumn<QString>("output");  // "input", "existing", "folder" or "new"
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("problem");  // empty: none

    // replace is true here and in the folder row, which shows that --substituir lifts just the
    // refusal to overwrite an ordinary file.
    QTest::newRow("the input itself") << "input" << true << "a saída não pode ser o próprio arquivo de entrada";
    QTest::newRow("an existing file") << "existing" << false << "use --substituir";
    QTest::newRow("an existing file, replaced") << "existing" << true << QString();
    QTest::newRow("a folder, even replaced") << "folder" << true << "não é um arquivo comum";
    QTest::newRow("a new file") << "new" << false << QString();
}

// Builds the input, an existing file and a folder in a temporary directory, parses a list request
// that points at one of them, and passes the request on to outputListProblems.
void CommandLineTest::outputListOnDisk()
{
    QFETCH(QString, output);
    QFETCH(bool, replace);
    QFETCH(QString, problem);

    QTemporaryDir work;
    const QDir dir(work.path());
    const QString input = dir.filePath("lista.csv");
    // The temporary QFile is destroyed at the end of the statement, which closes it and leaves an
    // empty file behind.
    QFile(input).open(QIODevice::WriteOnly);
    QFile(dir.filePath("existing")).open(QIODevice::WriteOnly);
    QVERIFY(dir.mkdir("folder"));
    // "input" reuses the very path given to --entrada. For "new" nothing was created, so the path
    // names no file yet.
    const QString outputPath = output == "input" ? input : dir.filePath(output);

    QStringList arguments{"--software-house", softwareHouse, "--certificado", "a.p12", "--entrada", input,
                          "--saida", outputPath};
    if (replace)
        arguments << "--substituir";
    const ParsedCommandLine parsed = Cli::parseCommandLine(withProgram(arguments));
    QCOMPARE(parsed.outcome, ParsedCommandLine::Run);  // the disk is not looked at while parsing
    const QStringList problems = Cli::outputListProblems(parsed.request);
    if (problem.isEmpty())
        QCOMPARE(problems, QStringList());
    else
        QVERIFY2(problems.join(u'\n').contains(problem), qPrintable(problems.join(u'\n')));
}

// The first four rows name the same input in different ways and must be refused when the password
// is to come from there too. The last two remove one half of the conflict each.
void CommandLineTest::listAndPasswordOnStandardInput_data()
{
    QTest::addColumn<QString>("list");  // "standard input": the file standard input is, by its own path
    QTest::addColumn<bool>("passwordFromStandardInput");
    QTest::addColumn<bool>("refused");

    QTest::newRow("/dev/stdin") << "/dev/stdin" << true << true;
    QTest::newRow("-") << "-" << true << true;
    QTest::newRow("/proc/self/fd/0") << "/proc/self/fd/0" << true << true;
    // This path has no special name to recognise it by: it has to be matched with what descriptor
    // 0 has open.
    QTest::newRow("the file standard input is, by its path") << "standard input" << true << true;
    QTest::newRow("another file") << "outra.csv" << true << false;
    QTest::newRow("/dev/stdin, the password from elsewhere") << "/dev/stdin" << false << false;
}

// Standard input is a file here (`< lista.csv`), so that its path can be named too.
void CommandLineTest::listAndPasswordOnStandardInput()
{
    QFETCH(QString, list);
    QFETCH(bool, passwordFromStandardInput);
    QFETCH(bool, refused);

    QTemporaryDir work;
    const QString redirected = QDir(work.path()).filePath("lista.csv");
    QFile file(redirected);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QFile(QDir(work.path()).filePath("outra.csv")).open(QIODevice::WriteOnly);
    // Descriptor 0 belongs to the whole process, so a duplicate is kept to put it back afterwards.
    const int kept = ::dup(STDIN_FILENO);
    const int opened = ::open(QFile::encodeName(redirected).constData(), O_RDONLY);
    // Comes before descriptor 0 is replaced: a failed QVERIFY returns from the function, and at
    // this point standard input is still the original.
    QVERIFY(kept >= 0 && opened >= 0);
    ::dup2(opened, STDIN_FILENO);
    ::close(opened);

    // Turns the table's labels into paths: "standard input" becomes the redirected file,
    // "outra.csv" the other file in the same folder, and "-" or a /dev or /proc path goes through
    // as it is.
    const QString listPath = list == "standard input" ? redirected
                             : list == "outra.csv"    ? QDir(work.path()).filePath(list)
                                                      : list;
    QStringList arguments{"--software-house", softwareHouse, "--certificado", "a.p12", "--entrada", listPath,
                          "--saida", QDir(work.path()).filePath("saida.csv")};
    if (passwordFromStandardInput)
        arguments << "--senha-stdin";
    const ParsedCommandLine parsed = Cli::parseCommandLine(withProgram(arguments));
    // Has to run while descriptor 0 is still the list. Results are kept in variables and compared
    // after the restore, since a failing comparison returns at once and would leave the later rows
    // with the wrong standard input.
    const QStringList problems = Cli::standardInputProblems(parsed.request);
    ::dup2(kept, STDIN_FILENO);
    ::close(kept);

    // Parsing accepts even the refused rows; the conflict shows up in standardInputProblems.
    QCOMPARE(parsed.outcome, ParsedCommandLine::Run);
    if (refused)
        QVERIFY2(problems.join(u'\n').contains("não podem vir as duas da entrada padrão"), qPrintable(problems.join(u'\n')));
    else
        QCOMPARE(problems, QStringList());
}

// Whatever the action, an option means the same: none is left out for a default the user did
// not ask for (a --psc left out would send the one-time code to the default file's PSC).
void CommandLineTest::everyActionReadsEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");  // the action's own
    // Held as int, a type QtTest can fetch and print when the comparison fails.
    QTest::addColumn<int>("action");             // a Cli::Action

    QTest::newRow("one code") << QStringList{"--software-house", softwareHouse, "--contribuinte", taxpayer}
                              << int(Cli::Action::SignOneCode);
    QTest::newRow("a list") << QStringList{"--software-house", softwareHouse, "--entrada", "lista.csv", "--saida",
                                           "saida.csv"}
                            << int(Cli::Action::SignList);
    QTest::newRow("one code checked") << QStringList{"--software-house", softwareHouse, "--contribuinte", taxpayer,
                                                     "--conferir", "YWJj"}
                                      << int(Cli::Action::CheckOneCode);
    QTest::newRow("a list checked") << QStringList{"--software-house", softwareHouse, "--entrada", "lista.csv",
                                                   "--saida", "saida.csv", "--conferir-lista"}
                                    << int(Cli::Action::CheckList);
    // A CF-e check is accepted without a software house or a taxpayer. The next row adds --saida
    // and must still give the same action.
    QTest::newRow("a CF-e checked") << QStringList{"--conferir-cfe", "cfe.xml"} << int(Cli::Action::CheckCfe);
    QTest::newRow("a CF-e folder checked") << QStringList{"--conferir-cfe", "pasta", "--saida", "saida.csv"}
                                           << int(Cli::Action::CheckCfe);
}

void CommandLineTest::everyActionReadsEveryOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);

    // Added to each row. The rows must not carry any of these themselves, because an option such
    // as --certificado given twice is a usage error.
    const QStringList shared{"--certificado", "nuvem:teste", "--psc", "outro-psc.ini", "--modulo-pkcs11", "modulo.so",
                             "--senha-stdin", "--aceitar-avisos", "--substituir"};
    const ParsedCommandLine parsed = Cli::parseCommandLine(withProgram(arguments + shared));
    QVERIFY2(parsed.outcome == ParsedCommandLine::Run, qPrintable(parsed.problems.join(u'\n') + parsed.parserError));
    const Cli::Request &request = parsed.request;
    QCOMPARE(int(request.action), action);
    // The value comes through unchanged even though it is not a plain file name.
    QCOMPARE(request.certificatePath, "nuvem:teste");
    QCOMPARE(request.pscFile, "outro-psc.ini");
    QCOMPARE(request.modulePath, "modulo.so");
    QVERIFY(request.passwordFromStandardInput);
    QVERIFY(request.acceptWarnings);
    QVERIFY(request.replaceOutput);
    // --saida is the one option here that depends on the row: without it the field must stay
    // empty, not take a default.
    QCOMPARE(request.outputList, arguments.contains("--saida") ? QStringLiteral("saida.csv") : QString());
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
