#include "taxpayer_list/writer.h"

#include "core/one_line_text.h"

#include "core/whole_file.h"

#include <QIODevice>

#include <cerrno>

namespace TaxpayerList {

namespace {

bool needsQuotes(const QString &field)
{
    for (const QChar c : field) {
        if (c == u';' || c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

void appendField(QString &line, const QString &field)
{
    if (!needsQuotes(field)) {
        line += field;
        return;
    }
    line += u'"';
    for (const QChar c : field) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

} // namespace

Writer::Writer(QIODevice *out, const QStringList &header, QChar separator)
    : Writer(out, header, separator, {codeColumnName(), statusColumnName()})
{
}

Writer::Writer(QIODevice *out, const QStringList &header, QChar separator, const QStringList &addedColumns)
    : m_out(out)
    , m_header(header)
    , m_separator(separator)
    , m_addedColumns(addedColumns)
{
}

bool Writer::writeLine(const QStringList &fields, const QByteArray &prefix)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += m_separator;
        appendField(line, fields.at(i));
    }
    line += QLatin1String("\r\n");
    const QByteArray bytes = prefix + line.toUtf8();
    if (!m_out) {
        m_error = QStringLiteral("no device");
        return false;
    }
    errno = 0;
    if (m_out->write(bytes) != bytes.size()) {
        m_error = Core::lastWriteError(*m_out);
        return false;
    }
    m_bytesWritten += bytes.size();
    return true;
}

bool Writer::writeHeader()
{
    m_headerWritten = writeLine(m_header + m_addedColumns,
                                QByteArrayLiteral("\xEF\xBB\xBF"));
    return m_headerWritten;
}

bool Writer::writeRow(const QStringList &fields, const QString &code, const QString &status)
{
    if (!m_headerWritten && !writeHeader())
        return false;
    QStringList cells = fields.mid(0, m_header.size());
    while (cells.size() < m_header.size())
        cells.append(QString());
    cells << code << Core::oneLineText(status) << fields.mid(m_header.size());
    return writeLine(cells);
}

bool Writer::writeRowWith(const QStringList &fields, const QStringList &added)
{
    if (!m_headerWritten && !writeHeader())
        return false;
    QStringList cells = fields.mid(0, m_header.size());
    while (cells.size() < m_header.size())
        cells.append(QString());
    for (const QString &cell : added)
        cells << Core::oneLineText(cell);
    cells << fields.mid(m_header.size());
    return writeLine(cells);
}

} // namespace TaxpayerList
