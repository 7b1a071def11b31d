#include "cli/command_line.h"

#include "cli/cfe_checking.h"
#include "cli/exit_status.h"
#include "core/folder_files.h"
#include "core/program_identity.h"
#include "cli/password_source.h"
#include "cli/output.h"
#include "cli/store_choice.h"
#include "taxpayer_list/cnpj_cell.h"
#include "taxpayer_list/cnpj_column.h"
#include "terminal/standard_streams.h"
#include "token/token_module.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>


namespace Cli {

namespace {

// Which PKCS #11 module reaches the tokens: on Windows there is no proxy for every token, so
// the token maker's DLL is named, or the store used instead.
QString tokenModuleHelp()
{
    if (storeAvailable())
        return QStringLiteral("O módulo PKCS #11 é a DLL do programa do\n"
                              "fabricante do token, indicada por --modulo-pkcs11, pela variável %1 ou pelo atributo\n"
                              "module-path da URI; sem ela, use o repositório do Windows (--listar-certificados).")
            .arg(QLatin1String(Tokens::TokenModule::moduleVariable()));
    return QStringLiteral("O módulo PKCS #11 é o p11-kit-proxy.so, que alcança os módulos\n"
                          "registrados no sistema, ou o indicado por --modulo-pkcs11, pela variável %1 ou pelo\n"
                          "atributo module-path da URI.")
        .arg(QLatin1String(Tokens::TokenModule::moduleVariable()));
}

QString helpEpilogue()
{
    // The store's paragraph, where there is a store, before the checking one.
    QString text = QStringLiteral("\n"
                                  "Um código: informe --software-house, --contribuinte e --certificado. O código sai sozinho,\n"
                                  "em uma linha, na saída padrão; as mensagens vão para a saída de erros.\n"
                                  "\n"
                                  "Uma lista: informe --software-house, --certificado, --entrada e --saida. A entrada é um CSV\n"
                                  "(separado por ; ou ,; UTF-8 ou Windows-1252) com uma coluna de CNPJ do contribuinte no\n"
                                  "cabeçalho, escolhida pelo nome e pelo que as primeiras linhas têm (a saída de erros diz\n"
                                  "qual); quando mais de uma pode ser ela, nada é adivinhado: indique-a com --coluna-cnpj. A\n"
                                  "saída repete as colunas da entrada e acrescenta \"Código de Vinculação\" e\n"
                                  "\"Situação\" (ok, ou o motivo da falha) em cada linha. Cada código é conferido com o\n"
                                  "certificado antes de ser gravado. Uma linha cujo CNPJ tem dígitos verificadores errados\n"
                                  "fica sem código, a menos que --aceitar-avisos seja informado.\n"
                                  "\n"
                                  "Senha: nunca na linha de comando, onde qualquer usuário da máquina pode lê-la%2.\n"
                                  "Ela é lida da entrada padrão (uma linha) com --senha-stdin, ou da variável de ambiente\n"
                                  "%1, ou pedida no terminal sem eco.\n"
                                  "\n"
                                  "Token ou cartão (A3): --listar-tokens mostra os certificados encontrados, cada um com a sua URI\n"
                                  "pkcs11:, que --certificado aceita no lugar de um arquivo. O PIN vem como a senha; um leitor\n"
                                  "com teclado próprio pede o PIN ele mesmo. Um PIN bloqueado não é tentado, e a última tentativa\n"
                                  "só é feita com --aceitar-avisos. %3\n"
                                  "\n"
                                  "Certificado na nuvem (PSC): --certificado nuvem:NOME assina com o e-CNPJ guardado por um PSC\n"
                                  "ICP-Brasil, NOME sendo uma seção do arquivo do PSC (psc.ini na pasta de configurações, ou o\n"
                                  "indicado por --psc). O código de uso único do aplicativo do PSC vem como a senha. O\n"
                                  "certificado usado é o da conta com o CNPJ da software house.\n"
                                  "\n");
    text += storeHelp();
    text += QStringLiteral("Conferir: --conferir CÓDIGO (ou --conferir - para lê-lo da entrada padrão), com\n"
                           "--software-house, --contribuinte e --certificado, diz se o código confere ou exatamente por\n"
                           "que não confere: espaços ou quebras de linha no meio, código cortado, outro certificado, CNPJs\n"
                           "na ordem trocada ou com pontuação, quebra de linha do echo, só um CNPJ, SHA-1, outro par de\n"
                           "CNPJs. O certificado pode ser só o público (.cer, .crt, .pem, .der), sem senha; nada é gravado.\n"
                           "--conferir-lista com --entrada e --saida confere a coluna do código de cada linha e\n"
                           "acrescenta a coluna \"Conferência\"; --coluna-codigo indica a coluna do código quando\n"
                           "mais de uma pode ser ela.\n"
                           "\n"
                           "CF-e: --conferir-cfe ARQUIVO.xml, com --certificado, lê do CF-e de venda ou de cancelamento\n"
                           "o CNPJ da software house, o signAC e o CNPJ do contribuinte, diz o que está errado no XML\n"
                           "(texto de teste dos kits, elemento faltando, CNPJ com pontuação ou que não é o do\n"
                           "certificado) e confere o código como --conferir. Com uma pasta, confere cada .xml dela e\n"
                           "grava em --saida um CSV com uma linha por arquivo.\n"
                           "\n"
                           "--json: a saída padrão recebe um só objeto JSON, também nos erros (chaves na página de\n"
                           "manual).\n"
                           "\n"
                           "Situação de saída:\n");
    return text.arg(QLatin1String(passwordVariable()), storeAvailable() ? QString() : QStringLiteral(" (ps, /proc)"),
                    tokenModuleHelp())
           + exitStatusHelp();
}

// A CNPJ option, with or without its punctuation: its digits, or what is wrong with it.
QString takeCnpj(const QCommandLineParser &parser, const QString &option, QStringList &problems)
{
    const Core::Result<QString> cnpj = TaxpayerList::cnpjFromCell(parser.value(option));
    if (!cnpj) {
        problems << QStringLiteral("--%1: %2").arg(option, cnpj.explanation());
        return {};
    }
    return cnpj.value();
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Gera o Código de Vinculação do equipamento S@T: um código, ou um para cada "
                       "contribuinte de uma lista.")
        + helpEpilogue());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("ajuda")},
                                  QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version"), QStringLiteral("versao")},
                                     QStringLiteral("Mostra a versão."));
    const QCommandLineOption softwareHouse(
        QStringLiteral("software-house"), QStringLiteral("CNPJ da software house."),
        QStringLiteral("CNPJ"));
    const QCommandLineOption taxpayer(QStringLiteral("contribuinte"),
                                      QStringLiteral("CNPJ do contribuinte (um código)."),
                                      QStringLiteral("CNPJ"));
    const QCommandLineOption certificate(
        QStringLiteral("certificado"),
        QStringLiteral("Arquivo do certificado da software house (p12 / pfx), a URI pkcs11: "
                       "de um certificado em token ou cartão, ou nuvem:NOME, um certificado guardado por um PSC; "
                       "para conferir, também só o certificado "
                       "público (.cer, .crt, .pem, .der)."),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption psc(
        QStringLiteral("psc"),
        QStringLiteral("Arquivo do PSC com as seções que nuvem:NOME indica (padrão: psc.ini na pasta de "
                       "configurações)."),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption listTokens(
        QStringLiteral("listar-tokens"),
        QStringLiteral("Mostra os certificados em tokens e cartões, sem pedir o PIN."));
    const QCommandLineOption module(QStringLiteral("modulo-pkcs11"),
                                    storeAvailable() ? QStringLiteral("Módulo PKCS #11 do token (a DLL do fabricante).")
                                                     : QStringLiteral("Módulo PKCS #11 do token (.so)."),
                                    QStringLiteral("ARQUIVO"));
    const QCommandLineOption input(QStringLiteral("entrada"),
                                   QStringLiteral("Lista de contribuintes (CSV)."),
                                   QStringLiteral("LISTA.csv"));
    const QCommandLineOption output(QStringLiteral("saida"),
                                    QStringLiteral("Lista com os códigos (CSV) a gravar."),
                                    QStringLiteral("SAIDA.csv"));
    const QCommandLineOption replace(QStringLiteral("substituir"),
                                     QStringLiteral("Substitui a lista de saída se ela já existir."));
    const QCommandLineOption passwordFromStdin(
        QStringLiteral("senha-stdin"),
        QStringLiteral("Lê a senha do certificado da entrada padrão (uma linha)."));
    const QCommandLineOption acceptWarnings(
        QStringLiteral("aceitar-avisos"),
        QStringLiteral("Gera os códigos mesmo com avisos sobre o certificado (validade, CNPJ "
                       "de outra empresa, dígitos verificadores)."));
    const QCommandLineOption check(
        QStringLiteral("conferir"),
        QStringLiteral("Confere um código feito por outro (- lê da entrada padrão) e diz por que não confere."),
        QStringLiteral("CÓDIGO"));
    const QCommandLineOption checkList(
        QStringLiteral("conferir-lista"),
        QStringLiteral("Confere a coluna do código de cada linha da lista (--entrada) e grava a saída com a "
                       "coluna \"Conferência\"."));
    const QCommandLineOption cnpjColumn(
        QStringLiteral("coluna-cnpj"),
        QStringLiteral("Coluna da lista com o CNPJ do contribuinte, pelo nome do cabeçalho, quando mais de uma "
                       "pode ser ela."),
        QStringLiteral("NOME"));
    const QCommandLineOption codeColumn(
        QStringLiteral("coluna-codigo"),
        QStringLiteral("Coluna da lista com o código a conferir (--conferir-lista), pelo nome do cabeçalho, quando "
                       "mais de uma pode ser ela."),
        QStringLiteral("NOME"));
    const QCommandLineOption checkCfe(
        QStringLiteral("conferir-cfe"),
        QStringLiteral("Confere o signAC de um CF-e (XML de venda ou de cancelamento), ou de cada .xml de uma pasta "
                       "(com --saida), e diz o que está errado nele."),
        QStringLiteral("ARQUIVO.xml|PASTA"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Responde com um só objeto JSON na saída padrão, também nos erros."));
    parser.addOptions({help, version, softwareHouse, taxpayer, certificate, listTokens, module, input, output, replace,
                       passwordFromStdin, acceptWarnings, check, checkList, cnpjColumn, codeColumn, checkCfe, json, psc});
    const QCommandLineOption listCertificates(
        QStringLiteral("listar-certificados"),
        QStringLiteral("Mostra os certificados do repositório do Windows e dos tokens, sem pedir o PIN."));
    if (storeAvailable())
        parser.addOption(listCertificates);

    ParsedCommandLine parsed;
    if (!parser.parse(arguments)) {
        parsed.outcome = ParsedCommandLine::UsageError;
        parsed.parserError = parser.errorText();
        // A program that asked for JSON gets its usage error in JSON too.
        const qsizetype optionsEnd = arguments.indexOf(QStringLiteral("--"));
        parsed.json = arguments.mid(0, optionsEnd < 0 ? arguments.size() : optionsEnd).contains(QStringLiteral("--json"));
        return parsed;
    }
    parsed.json = parser.isSet(json);
    if (parser.isSet(help)) {
        parsed.outcome = ParsedCommandLine::Help;
        parsed.text = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = ParsedCommandLine::Version;
        parsed.text = Core::commandLineProgramName() + u' ' + Core::programVersion() + u'\n';
        return parsed;
    }

    Request &request = parsed.request;
    // Every option that names something is read here, once, whatever the action: an action
    // chosen below cannot then leave one out and fall back on a default the user did not ask
    // for (a --psc left out reads the user's own psc.ini and sends it the secrets).
    request.certificatePath = parser.value(certificate);
    request.modulePath = parser.value(module);
    request.pscFile = parser.value(psc);
    request.inputList = parser.value(input);
    request.outputList = parser.value(output);
    request.cnpjColumnName = parser.value(cnpjColumn);
    request.codeColumnName = parser.value(codeColumn);
    request.replaceOutput = parser.isSet(replace);
    request.passwordFromStandardInput = parser.isSet(passwordFromStdin);
    request.acceptWarnings = parser.isSet(acceptWarnings);
    if (parser.isSet(listTokens)) {
        request.action = Action::ListTokenCertificates;
        parsed.outcome = ParsedCommandLine::Run;
        return parsed;
    }
    if (storeAvailable() && parser.isSet(listCertificates)) {
        request.action = Action::ListAllCertificates;
        parsed.outcome = ParsedCommandLine::Run;
        return parsed;
    }

    QStringList &problems = parsed.problems;
    // An option given twice is a mistake to point out, not a choice to make for the user.
    for (const QCommandLineOption *single :
         {&softwareHouse, &taxpayer, &certificate, &module, &input, &output, &check, &cnpjColumn, &codeColumn, &psc}) {
        if (parser.values(*single).size() > 1)
            problems << QStringLiteral("--%1 foi informada mais de uma vez")
                            .arg(single->names().constFirst());
    }
    if (!parser.positionalArguments().isEmpty())
        problems << QStringLiteral("argumentos não esperados: %1")
                        .arg(parser.positionalArguments().join(u' '));
    if (parser.isSet(checkCfe)) {
        // The CNPJs come from the CF-e; --software-house, when given, chooses the certificate.
        request.action = Action::CheckCfe;
        request.cfePath = parser.value(checkCfe);
        if (parser.values(checkCfe).size() > 1)
            problems << QStringLiteral("--conferir-cfe foi informada mais de uma vez");
        if (request.cfePath.isEmpty())
            problems << QStringLiteral("--conferir-cfe está vazia: informe o arquivo do CF-e ou a pasta");
        if (!parser.isSet(certificate))
            problems << QStringLiteral("falta --certificado");
        if (parser.isSet(softwareHouse))
            request.softwareHouseCnpj = takeCnpj(parser, QStringLiteral("software-house"), problems);
        for (const QCommandLineOption *other : {&taxpayer, &input, &check, &checkList, &cnpjColumn, &codeColumn}) {
            if (parser.isSet(*other))
                problems << QStringLiteral("--%1 não vale com --conferir-cfe: os CNPJs e o código vêm do CF-e")
                                .arg(other->names().constFirst());
        }
        if (parser.isSet(output) && request.outputList.isEmpty())
            problems << QStringLiteral("--saida está vazia: informe o arquivo do relatório a gravar");
        parsed.outcome = problems.isEmpty() ? ParsedCommandLine::Run : ParsedCommandLine::UsageError;
        return parsed;
    }
    if (!parser.isSet(softwareHouse))
        problems << QStringLiteral("falta --software-house");
    else
        request.softwareHouseCnpj = takeCnpj(parser, QStringLiteral("software-house"), problems);
    if (!parser.isSet(certificate))
        problems << QStringLiteral("falta --certificado");

    if (parser.isSet(taxpayer) == parser.isSet(input)) {
        problems << QStringLiteral("informe --contribuinte (um código) ou --entrada (uma lista)");
    } else if (parser.isSet(taxpayer)) {
        request.action = Action::SignOneCode;
        request.taxpayerCnpj = takeCnpj(parser, QStringLiteral("contribuinte"), problems);
        if (parser.isSet(output))
            problems << QStringLiteral("--saida vale só para uma lista (--entrada)");
    } else {
        request.action = Action::SignList;
        if (!parser.isSet(output))
            problems << QStringLiteral("falta --saida para a lista");
        else if (request.outputList.isEmpty())
            problems << QStringLiteral("--saida está vazia: informe o arquivo da lista a gravar");
        if (request.inputList.isEmpty())
            problems << QStringLiteral("--entrada está vazia: informe o arquivo da lista");
    }
    if (parser.isSet(check) && parser.isSet(checkList)) {
        problems << QStringLiteral("informe --conferir (um código) ou --conferir-lista (uma lista), não os dois");
    } else if (parser.isSet(check)) {
        request.action = Action::CheckOneCode;
        request.codeToCheck = parser.value(check);
        request.codeFromStandardInput = request.codeToCheck == QLatin1String("-");
        if (request.codeFromStandardInput)
            request.codeToCheck.clear();
        if (parser.isSet(input))
            problems << QStringLiteral("--conferir confere um código (--contribuinte); para uma lista, use "
                                       "--conferir-lista");
        if (request.codeFromStandardInput && parser.isSet(passwordFromStdin))
            problems << QStringLiteral("o código (--conferir -) e a senha (--senha-stdin) não podem vir os dois da "
                                       "entrada padrão");
    } else if (parser.isSet(checkList)) {
        request.action = Action::CheckList;
        if (parser.isSet(taxpayer))
            problems << QStringLiteral("--conferir-lista confere uma lista (--entrada); para um código, use "
                                       "--conferir");
    }
    // A key of the store takes no password of ours: a token's own program asks for its PIN.
    if (namesStoreCertificate(request.certificatePath) && parser.isSet(passwordFromStdin))
        problems << QStringLiteral("--senha-stdin não vale para um certificado do repositório do Windows: o PIN, se "
                                   "houver, é pedido pelo programa do token");
    if (parser.isSet(cnpjColumn) && !parser.isSet(input))
        problems << QStringLiteral("--coluna-cnpj vale só para uma lista (--entrada)");
    if (parser.isSet(codeColumn) && !parser.isSet(checkList))
        problems << QStringLiteral("--coluna-codigo vale só para conferir uma lista (--conferir-lista)");
    for (const QCommandLineOption *column : {&cnpjColumn, &codeColumn}) {
        if (parser.isSet(*column) && parser.value(*column).trimmed().isEmpty())
            problems << QStringLiteral("--%1 está vazia: informe o nome da coluna").arg(column->names().constFirst());
    }
    // Names are matched as the list's columns are (TaxpayerList::normalizedColumnName): two
    // spellings of one name are one column, whose CNPJs would be checked as codes.
    if (parser.isSet(cnpjColumn) && parser.isSet(codeColumn) && !request.cnpjColumnName.trimmed().isEmpty()
        && TaxpayerList::normalizedColumnName(request.cnpjColumnName)
               == TaxpayerList::normalizedColumnName(request.codeColumnName)) {
        const QString named = request.cnpjColumnName == request.codeColumnName
                                  ? QStringLiteral("“%1”").arg(request.cnpjColumnName)
                                  : QStringLiteral("“%1” e “%2”").arg(request.cnpjColumnName, request.codeColumnName);
        problems << QStringLiteral("--coluna-cnpj e --coluna-codigo indicam a mesma coluna (%1): o CNPJ do contribuinte "
                                   "e o código ficam em colunas diferentes")
                        .arg(named);
    }
    parsed.outcome = problems.isEmpty() ? ParsedCommandLine::Run : ParsedCommandLine::UsageError;
    return parsed;
}

namespace {

// The output is a file the run reads, by what it is on disk: a path spelled otherwise, a link
// or a hard link to it is that file too. A path not there yet is a file read only when both
// are spelled alike; only a regular file is looked at for its identity (on Windows that opens
// it, which a pipe's name must not be).
bool isFileRead(const QString &output, const QString &read)
{
    const QFileInfo written(output);
    return written.absoluteFilePath() == QFileInfo(read).absoluteFilePath()
           || (written.isFile() && Terminal::isSameFile(output, read));
}

// What the run reads that its output could replace: the list, or the CF-e files.
QStringList filesRead(const Request &request)
{
    if (request.action != Action::CheckCfe)
        return {request.inputList};
    return Core::isFolder(request.cfePath) ? cfeFolderFiles(request.cfePath) : QStringList{request.cfePath};
}

} // namespace

QStringList outputListProblems(const Request &request)
{
    QStringList problems;
    if (request.outputList.isEmpty())
        return problems;
    const QFileInfo output(request.outputList);
    const QStringList read = filesRead(request);
    if (std::any_of(read.cbegin(), read.cend(), [&](const QString &file) { return isFileRead(request.outputList, file); }))
        problems << (request.action == Action::CheckCfe
                         ? QStringLiteral("a saída %1 é um dos CF-e conferidos: escolha outro arquivo para o relatório")
                               .arg(request.outputList)
                         : QStringLiteral("a saída não pode ser o próprio arquivo de entrada"));
    else if (output.exists() && !output.isFile())
        problems << QStringLiteral("a saída %1 já existe e não é um arquivo comum")
                        .arg(request.outputList);
    else if (output.exists() && !request.replaceOutput)
        problems << QStringLiteral("a saída %1 já existe: use --substituir para substituí-la")
                        .arg(request.outputList);
    return problems;
}

QStringList standardInputProblems(const Request &request)
{
    if (!request.passwordFromStandardInput || request.inputList.isEmpty())
        return {};
    if (request.inputList != QLatin1String("-") && !Terminal::isStandardInput(request.inputList))
        return {};
    return {QStringLiteral("a lista (--entrada %1) e a senha (--senha-stdin) não podem vir as duas da entrada padrão")
                .arg(request.inputList)};
}

int reportParsed(const ParsedCommandLine &parsed, Output &output, const QStringList &moreProblems)
{
    switch (parsed.outcome) {
    case ParsedCommandLine::Help:
    case ParsedCommandLine::Version: {
        output.answer(parsed.outcome == ParsedCommandLine::Help ? QStringLiteral("ajuda") : QStringLiteral("texto"),
                      parsed.text);
        // The output must all be there.
        const Core::Result<qint64> written = output.writeOutput(parsed.text.toUtf8());
        if (written)
            return Success;
        output.say(QStringLiteral("Erro: a saída padrão não pôde ser escrita: %1").arg(written.explanation()));
        return OutputNotWritten;
    }
    case ParsedCommandLine::UsageError:
    case ParsedCommandLine::Run:
        break;
    }
    if (!parsed.parserError.isEmpty()) {
        output.sayFailure(parsed.parserError, {});
        output.say(QStringLiteral("Use --ajuda para ver as opções."));
        return UsageError;
    }
    const QStringList problems = parsed.problems + moreProblems;
    if (problems.isEmpty())
        return Success;
    for (const QString &text : problems)
        output.say(QStringLiteral("Erro: %1.").arg(text));
    output.say(QStringLiteral("Use --ajuda para ver as opções."));
    return UsageError;
}

} // namespace Cli
