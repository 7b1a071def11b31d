#include "taxpayer_list/reader.h"

#include "taxpayer_list/cnpj_cell.h"
#include "taxpayer_list/cnpj_column.h"
#include "taxpayer_list/csv_record.h"

#include <QIODevice>

#include <algorithm>
#include <utility>

namespace TaxpayerList {

namespace {

constexpr qsizetype readChunkBytes = 64 * 1024;

const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// No text holds a NUL, nor a header a control character other than white space; images,
// archives, office documents and UTF-16 text do, right from their start. A stray one in a
// row further down is that row's business.
bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 && !c.isSpace();
}

bool hasControlCharacters(const QStringList &fields)
{
    for (const QString &field : fields) {
        if (std::any_of(field.cbegin(), field.cend(), isControlCharacter))
            return true;
    }
    return false;
}

const QString notTextMessage = QStringLiteral(
    "O arquivo não é um CSV: tem bytes que um texto não tem. Salve a planilha como CSV, separado por ponto e "
    "vírgula ou por vírgulas, e tente de novo.");

bool isUtf16Bom(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView("\xFF\xFE", 2)) || bytes.startsWith(QByteArrayView("\xFE\xFF", 2));
}

bool isBlank(const QStringList &fields)
{
    for (const QString &field : fields) {
        if (!field.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

Reader::Reader(QIODevice *in, ColumnRequest columns)
    : m_in(in), m_columns(std::move(columns))
{
}

bool Reader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

// Drops what has been consumed, then reads until `wanted` bytes are held or the file
// ends. A record that needs more asks for twice what it holds, so a long one arriving in
// small pieces is still parsed a few times, not once per piece.
bool Reader::readMore(qsizetype wanted)
{
    m_buffer.remove(0, m_position);
    m_position = 0;
    while (m_buffer.size() < wanted && !m_atEndOfFile) {
        const qsizetype held = m_buffer.size();
        const qsizetype room = qMax(readChunkBytes, wanted - held);
        m_buffer.resize(held + room);
        qint64 got = m_in->read(m_buffer.data() + held, room);
        // Pipes and processes may have nothing yet without being at their end.
        if (got == 0 && m_in->waitForReadyRead(-1))
            got = m_in->read(m_buffer.data() + held, room);
        m_buffer.resize(held + qMax<qint64>(got, 0));
        if (got < 0) {
            return fail(
                QStringLiteral("Erro ao ler o arquivo na linha %1 (%2).").arg(m_line).arg(m_in->errorString()));
        }
        m_atEndOfFile = got == 0;
    }
    return true;
}

bool Reader::hasMoreBytes()
{
    if (m_position == m_buffer.size() && !readMore(1))
        return false;
    return m_position < m_buffer.size();
}

bool Reader::decideEncoding()
{
    if (!readMore(encodingPrefixBytes))
        return false;
    if (m_buffer.startsWith(utf8Bom)) {
        m_position = utf8Bom.size();
        m_encoding = Encoding::Utf8;
    } else if (isUtf16Bom(m_buffer)) {
        return fail(QStringLiteral("O arquivo está em UTF-16, que não é lido aqui. Salve a planilha como CSV "
                                   "(UTF-8, ou o CSV comum) e tente de novo."));
    }
    if (m_buffer.contains('\0'))
        return fail(notTextMessage);
    if (m_position > 0)
        return true;

    Utf8Validator validator;
    validator.feed(m_buffer);
    if (!m_atEndOfFile && !m_in->isSequential()) {
        const qint64 resumeAt = m_in->pos();
        QByteArray chunk(readChunkBytes, Qt::Uninitialized);
        qint64 got;
        while (validator.isValid() && (got = m_in->read(chunk.data(), chunk.size())) > 0)
            validator.feed(QByteArrayView(chunk.constData(), got));
        if (!m_in->seek(resumeAt))
            return fail(QStringLiteral("Erro ao voltar ao ponto de leitura do arquivo (%1).").arg(m_in->errorString()));
        m_encoding = validator.isComplete() ? Encoding::Utf8 : Encoding::Windows1252;
    } else if (m_atEndOfFile) {
        m_encoding = validator.isComplete() ? Encoding::Utf8 : Encoding::Windows1252;
    } else {
        // The prefix may end in the middle of a character.
        m_encoding = validator.isValid() ? Encoding::Utf8 : Encoding::Windows1252;
    }
    return true;
}

// Parses the record at m_position without consuming it, reading more of the file as it
// needs. False when it cannot be had: a read failed (error() says so), the file ends
// inside its quotes, or it runs past maxRecordBytes (see failOn).
bool Reader::parseNext(char separator, CsvRecord &record)
{
    for (;;) {
        record = parseCsvRecord(QByteArrayView(m_buffer).sliced(m_position), separator, m_atEndOfFile);
        if (record.end != CsvRecord::End::NeedMore)
            return record.end == CsvRecord::End::Complete;
        const qsizetype held = m_buffer.size() - m_position;
        if (held > maxRecordBytes || !readMore(held + qMax(readChunkBytes, held)))
            return false;
    }
}

bool Reader::failOn(const CsvRecord &record)
{
    if (record.end == CsvRecord::End::UnclosedQuote)
        return fail(QStringLiteral("As aspas abertas na linha %1 não se fecham até o fim do arquivo.").arg(m_line));
    return fail(QStringLiteral("A linha %1 passa de 1 MiB sem terminar: confira se há aspas que não se fecham.")
                    .arg(m_line));
}

void Reader::consume(const CsvRecord &record)
{
    m_position += record.length;
    m_line += record.lineBreaks;
}

QStringList Reader::decoded(const CsvRecord &record) const
{
    QStringList fields;
    fields.reserve(record.fields.size());
    for (const QByteArray &field : record.fields)
        fields.append(decodeField(field, m_encoding));
    return fields;
}

bool Reader::readHeader()
{
    if (m_headerRead || !m_error.isEmpty())
        return m_headerRead;
    if (!m_in || !m_in->isReadable())
        return fail(QStringLiteral("O arquivo não está aberto para leitura."));
    if (!decideEncoding())
        return false;

    for (;;) {
        if (!hasMoreBytes()) {
            return fail(QStringLiteral("O arquivo está vazio: não tem cabeçalho nem contribuintes."));
        }
        // The separator is not known yet. ';' is the header's when it splits the line;
        // only a line it leaves whole is split on ',' too, so that what ',' would make of
        // a ';' header (an open quote, say) does not matter.
        CsvRecord bySemicolon;
        if (!parseNext(';', bySemicolon))
            return failOn(bySemicolon);
        const QStringList semicolonFields = decoded(bySemicolon);
        if (isBlank(semicolonFields)) {
            consume(bySemicolon);
            continue;
        }
        if (semicolonFields.size() == 1) {
            CsvRecord byComma;
            const bool commaRecord = parseNext(',', byComma);
            if (!m_error.isEmpty())
                return false;
            const QStringList commaFields = commaRecord ? decoded(byComma) : QStringList();
            if (commaRecord && isBlank(commaFields)) {
                consume(byComma);
                continue;
            }
            if (commaFields.size() > 1) {
                m_separator = ',';
                m_header = commaFields;
                consume(byComma);
                break;
            }
        }
        m_separator = ';';
        m_header = semicolonFields;
        consume(bySemicolon);
        break;
    }

    if (hasControlCharacters(m_header))
        return fail(notTextMessage);
    // The rows that show what the columns hold; a problem among them waits for the rows
    // before it to be handed out.
    SampledRow row;
    while (m_sample.size() < rowsSampledForColumns && readRow(row.line, row.fields))
        m_sample.append(row);
    m_sampleError = std::exchange(m_error, QString());
    if (!chooseColumns())
        return false;
    m_headerRead = true;
    return true;
}

bool Reader::chooseColumns()
{
    QList<QStringList> rows;
    for (const SampledRow &row : std::as_const(m_sample))
        rows.append(row.fields);
    const ColumnChoice cnpj = chooseCnpjColumn(m_header, rows, m_columns);
    if (cnpj.column < 0)
        return fail(cnpj.problem);
    m_cnpjColumn = cnpj.column;
    m_columnsSaid << cnpj.said;
    if (!m_columns.codeColumnWanted)
        return true;
    const ColumnChoice code = chooseCodeColumn(m_header, rows, m_columns);
    if (code.column < 0)
        return fail(code.problem);
    // Both chosen by their names ("CNPJ e Código"): the CNPJs would be checked as codes.
    if (code.column == m_cnpjColumn)
        return fail(QStringLiteral("A coluna “%1” (coluna %2) foi escolhida para o CNPJ do contribuinte e para o código: "
                                   "indique cada uma com --coluna-cnpj e --coluna-codigo.")
                        .arg(m_header.at(code.column))
                        .arg(code.column + 1));
    m_codeColumn = code.column;
    m_columnsSaid << code.said;
    return true;
}

// The next row that is not blank, as it stands in the file. False at the end, or on a
// problem (error() says which).
bool Reader::readRow(qint64 &line, QStringList &fields)
{
    for (;;) {
        if (!hasMoreBytes())
            return false;
        CsvRecord raw;
        if (!parseNext(m_separator, raw))
            return failOn(raw);
        line = m_line;
        consume(raw);
        fields = decoded(raw);
        if (!isBlank(fields))
            return true;
    }
}

bool Reader::next(Record &record)
{
    if (!m_headerRead || !m_error.isEmpty())
        return false;
    qint64 line = 0;
    QStringList fields;
    if (!m_sample.isEmpty()) {
        line = m_sample.first().line;
        fields = m_sample.takeFirst().fields;
    } else if (!m_sampleError.isEmpty()) {
        return fail(std::exchange(m_sampleError, QString()));
    } else if (!readRow(line, fields)) {
        if (m_error.isEmpty() && m_rowsRead == 0)
            return fail(QStringLiteral("O arquivo só tem o cabeçalho: nenhum contribuinte para ler."));
        return false;
    }
    while (fields.size() < m_header.size())
        fields.append(QString());

    record.lineNumber = line;
    const Core::Result<QString> cnpj = cnpjFromCell(fields.at(m_cnpjColumn));
    record.cnpj = cnpj ? cnpj.value() : QString();
    record.cnpjError = cnpj.explanation();
    record.fields = std::move(fields);
    ++m_rowsRead;
    return true;
}

} // namespace TaxpayerList
