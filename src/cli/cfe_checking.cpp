#include "cli/cfe_checking.h"

#include "cfe/cfe_check.h"
#include "cli/all_cores.h"
#include "cli/answers.h"
#include "cli/interruption.h"
#include "cli/output.h"
#include "core/folder_files.h"
#include "core/shown_text.h"
#include "core/whole_file.h"
#include "taxpayer_list/writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <memory>
#include <vector>

namespace Cli {

namespace {

// Files read, checked and written together: every core busy, memory bounded.
constexpr int filesPerCorePerBatch = 64;

QString documentName(Cfe::CfeFields::Document document)
{
    return document == Cfe::CfeFields::Document::Sale ? QStringLiteral("venda") : QStringLiteral("cancelamento");
}

QString xmlFindingKindName(Cfe::CfeFinding::Kind kind)
{
    using Kind = Cfe::CfeFinding::Kind;
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("elemento-faltando");
    case Kind::Empty:
        return QStringLiteral("elemento-vazio");
    case Kind::Placeholder:
        return QStringLiteral("texto-de-teste");
    case Kind::BlanksAroundCode:
        return QStringLiteral("espacos-em-volta-do-codigo");
    case Kind::PunctuatedCnpj:
        return QStringLiteral("cnpj-com-pontuacao");
    case Kind::AlphanumericCnpj:
        return QStringLiteral("cnpj-alfanumerico");
    case Kind::NotCnpj:
        return QStringLiteral("nao-e-cnpj");
    case Kind::OtherSoftwareHouse:
        return QStringLiteral("software-house-nao-e-do-certificado");
    }
    return QStringLiteral("desconhecido");
}

// One CF-e's keys in the JSON answer.
void answerCfeCheck(const QString &path, const Cfe::CfeCheck &check, Output &output)
{
    const Cfe::CfeFields &fields = check.fields;
    output.answer(QStringLiteral("arquivo"), Core::shownText(path));
    output.answer(QStringLiteral("documento"), documentName(fields.document));
    answerCnpjs(fields.softwareHouseDigits, fields.taxpayerDigits, output);
    output.answer(QStringLiteral("codigo"), fields.code.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(fields.code));
    QJsonArray xmlFindings;
    for (const Cfe::CfeFinding &finding : fields.findings)
        xmlFindings.append(QJsonObject{{QStringLiteral("tipo"), xmlFindingKindName(finding.kind)},
                                       {QStringLiteral("elemento"), finding.element},
                                       {QStringLiteral("texto"), finding.text}});
    output.answer(QStringLiteral("achadosXml"), xmlFindings);
    if (check.code)
        answerCodeCheck(*check.code, output);
    output.answer(QStringLiteral("codigoConferido"), check.code.has_value());
    output.answer(QStringLiteral("confere"), check.matches());
    output.answer(QStringLiteral("texto"), check.text());
}

// A CNPJ as the file wrote it, when it wrote one; what it holds can start no line of its own.
QString writtenCnpj(const QString &written)
{
    return written.isNull() ? QStringLiteral("(falta)") : Core::shownText(written);
}

ExitStatus checkOneFile(const Request &request, const CodeService::CertificateToCheckWith &certificate, Output &output)
{
    if (!request.outputList.isEmpty()) {
        output.sayFailure(QStringLiteral("--saida vale só para uma pasta de CF-e; %1 é um arquivo")
                              .arg(Core::shownText(request.cfePath)),
                          {});
        return UsageError;
    }
    Cfe::CfeReading read = Cfe::readCfeFile(request.cfePath, certificate.facts.cnpj);
    if (!read) {
        output.sayFailure(
            QStringLiteral("o CF-e %1 não foi lido: %2").arg(Core::shownText(request.cfePath), read.explanation()),
                          read.details());
        return UsageError;
    }
    CodeService::CodeChecker checker(certificate.facts, certificate.key.get());
    const Cfe::CfeCheckResult checked = Cfe::checkCfe(std::move(read.value()), checker);
    if (!checked) {
        output.sayFailure(checked.explanation(), checked.details());
        return CertificateNotOpened;
    }
    answerCfeCheck(request.cfePath, checked.value(), output);
    const Cfe::CfeFields &fields = checked->fields;
    const QString text = QStringLiteral("CF-e de %1: %2\nCNPJ da software house: %3\nCNPJ do contribuinte: %4\n%5\n")
                             .arg(documentName(fields.document), Core::shownText(request.cfePath),
                                  writtenCnpj(fields.softwareHouseCnpj),
                                  writtenCnpj(fields.taxpayerCnpj), checked->text());
    const Core::Result<qint64> written = output.writeOutput(text.toUtf8());
    if (!written) {
        output.sayFailure(
            QStringLiteral("a conferência não pôde ser escrita na saída padrão: %1").arg(written.explanation()), {});
        return OutputNotWritten;
    }
    return checked->matches() ? Success : checked->certificateRefused() ? BlockedByChecks : CodeDoesNotMatch;
}

// The names of cfeFolderFiles(): every .xml (in any case) of the folder itself, a FIFO or a
// device too, to be a row that says why it was not read; in the order of their names.
QStringList cfeFolderNames(const QString &folder)
{
    return Core::filesInFolder(folder, QStringLiteral(".xml"));
}

// One file of the folder as the report has it.
struct FileRow
{
    QString name;
    QStringList cells;  // after the name
    enum { Matches, DoesNotMatch, NotRead } verdict = NotRead;
    QString endsTheRun;  // not empty: the certificate can check nothing
};

class FileChecker
{
public:
    FileChecker(const QString &folder, const CodeService::CertificateToCheckWith &certificate)
        : m_folder(folder), m_certificateCnpj(certificate.facts.cnpj), m_checker(certificate.facts, certificate.key.get())
    {
    }

    void work(FileRow &row)
    {
        // Joined as text: the name may hold bytes that are not UTF-8, which only openGuarded
        // gives back as they are.
        Cfe::CfeReading read = Cfe::readCfeFile(m_folder + u'/' + row.name, m_certificateCnpj);
        if (!read) {
            row.verdict = FileRow::NotRead;
            const QString details = read.details().trimmed();
            row.cells = {QString(), QString(), QStringLiteral("não lido"),
                         details.isEmpty() ? read.explanation()
                                           : QStringLiteral("%1 (%2)").arg(read.explanation(), details)};
            return;
        }
        const Cfe::CfeCheckResult checked = Cfe::checkCfe(std::move(read.value()), m_checker);
        if (!checked) {
            row.endsTheRun = checked.explanation();
            return;
        }
        const Cfe::CfeFields &fields = checked->fields;
        row.verdict = checked->matches() ? FileRow::Matches : FileRow::DoesNotMatch;
        const QString notMatching = QStringLiteral("Não confere. ");
        QString reason = checked->text();
        if (reason.startsWith(notMatching))
            reason = reason.mid(notMatching.size());
        else if (checked->matches())
            reason = checked->code->warnings.isEmpty()
                         ? QString()
                         : QStringLiteral("Aviso: %1").arg(checked->code->warnings.join(u' '));
        row.cells = {Core::shownText(fields.softwareHouseCnpj), Core::shownText(fields.taxpayerCnpj),
                     checked->matches() ? QStringLiteral("confere") : QStringLiteral("não confere"), reason};
    }

private:
    const QString m_folder;
    const QString m_certificateCnpj;
    CodeService::CodeChecker m_checker;
};

// The report's cells copy file names and a CF-e's text, which anyone could have written.
QStringList inertCells(const QStringList &cells)
{
    QStringList inert;
    for (const QString &cell : cells)
        inert << spreadsheetInertCell(cell);
    return inert;
}

ExitStatus checkFolder(const Request &request, const CodeService::CertificateToCheckWith &certificate, Output &output)
{
    const QString &outputPath = request.outputList;
    if (outputPath.isEmpty()) {
        output.sayFailure(QStringLiteral("falta --saida para conferir a pasta %1: informe o relatório (CSV) a gravar")
                              .arg(Core::shownText(request.cfePath)),
                          {});
        return UsageError;
    }
    const QString folder = request.cfePath;
    const QStringList names = cfeFolderNames(folder);
    if (names.isEmpty()) {
        output.sayFailure(QStringLiteral("a pasta %1 não tem nenhum arquivo .xml").arg(Core::shownText(folder)), {});
        return UsageError;
    }
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly)) {
        output.sayFailure(QStringLiteral("não foi possível gravar %1: %2").arg(outputPath, file.errorString()), {});
        return OutputNotWritten;
    }
    const QStringList columns = cfeReportColumns();
    TaxpayerList::Writer writer(&file, columns.mid(0, 1), u';', columns.mid(1));
    const int threads = qMax(1, QThread::idealThreadCount());
    std::vector<std::unique_ptr<FileChecker>> workers;
    for (int i = 0; i < threads; ++i)
        workers.push_back(std::make_unique<FileChecker>(folder, certificate));
    qint64 counts[3] = {0, 0, 0};
    bool written = writer.writeHeader();
    std::vector<FileRow> batch;
    for (qsizetype first = 0; written && first < names.size() && !interrupted();) {
        batch.clear();
        for (; first < names.size() && batch.size() < size_t(threads * filesPerCorePerBatch); ++first)
            batch.push_back({names.at(first), {}, FileRow::NotRead, {}});
        workOnAllCores(batch, workers);
        for (const FileRow &row : batch) {
            if (interrupted())
                break;
            if (!row.endsTheRun.isEmpty()) {
                file.cancelWriting();
                output.sayFailure(row.endsTheRun, {});
                return CertificateNotOpened;
            }
            if (!(written = writer.writeRowWith(inertCells({Core::shownText(row.name)}), inertCells(row.cells))))
                break;
            ++counts[row.verdict];
        }
    }
    if (interrupted()) {
        file.cancelWriting();
        output.say(QStringLiteral("Interrompido: nada foi gravado em %1.").arg(outputPath));
        return Interrupted;
    }
    const Core::ExistingFile existing = request.replaceOutput ? Core::ExistingFile::Replace : Core::ExistingFile::Keep;
    const QString notWritten = written ? Core::commitWholeFile(file, writer.bytesWritten(), existing) : writer.error();
    if (!notWritten.isEmpty()) {
        file.cancelWriting();
        output.sayFailure(QStringLiteral("não foi possível gravar %1: %2").arg(outputPath, notWritten), {});
        return OutputNotWritten;
    }
    output.answer(QStringLiteral("arquivos"), names.size());
    output.answer(QStringLiteral("conferem"), counts[FileRow::Matches]);
    output.answer(QStringLiteral("naoConferem"), counts[FileRow::DoesNotMatch]);
    output.answer(QStringLiteral("naoLidos"), counts[FileRow::NotRead]);
    output.answer(QStringLiteral("saida"), outputPath);
    output.say(QStringLiteral("%1 arquivos: %2 conferem, %3 não conferem, %4 não lidos. Gravado em %5.")
                   .arg(names.size())
                   .arg(counts[FileRow::Matches])
                   .arg(counts[FileRow::DoesNotMatch])
                   .arg(counts[FileRow::NotRead])
                   .arg(outputPath));
    return counts[FileRow::Matches] == names.size() ? Success : CodeDoesNotMatch;
}

} // namespace

QStringList cfeFolderFiles(const QString &folder)
{
    // Joined as text, as the folder's check joins them: a name may hold bytes that are not UTF-8.
    QStringList paths;
    for (const QString &name : cfeFolderNames(folder))
        paths << folder + u'/' + name;
    return paths;
}

QString spreadsheetInertCell(const QString &cell)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (cell.isEmpty() || !formulaStarts.contains(cell.front()))
        return cell;
    return QStringLiteral("'") + cell;
}

QStringList cfeReportColumns()
{
    return {QStringLiteral("Arquivo"), QStringLiteral("CNPJ da software house"), QStringLiteral("CNPJ do contribuinte"),
            QStringLiteral("Conferência"), QStringLiteral("Motivo")};
}

ExitStatus checkCfe(const Request &request, const CodeService::CertificateToCheckWith &certificate, Output &output)
{
    if (Core::isFolder(request.cfePath))
        return checkFolder(request, certificate, output);
    return checkOneFile(request, certificate, output);
}

} // namespace Cli
