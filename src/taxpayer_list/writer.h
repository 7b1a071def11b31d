#pragma once

#include <QStringList>

class QIODevice;

namespace TaxpayerList {

// The two columns the output adds after the input's own.
inline QString codeColumnName() { return QStringLiteral("Código de Vinculação"); }
inline QString statusColumnName() { return QStringLiteral("Situação"); }

// Writes the output list to a device opened for writing, one row at a time: the input's
// header and columns as they were, then the binding code and the row's status ("ok", or
// the cause in Portuguese). UTF-8 with a byte-order mark, so spreadsheets on Windows read
// the accents; CRLF line ends; the input's separator. A field is quoted when it holds a
// quote, a line break or either separator, so the reader finds the same separator again.
// Rows go out in the order of the calls.
class Writer
{
public:
    Writer(QIODevice *out, const QStringList &header, QChar separator);
    // The same, adding addedColumns (in place of the code and the status) after the input's.
    Writer(QIODevice *out, const QStringList &header, QChar separator, const QStringList &addedColumns);

    // The byte-order mark and the header row; the first writeRow() writes them when this
    // has not been called, so it is needed only for a list without rows.
    bool writeHeader();

    // A row with the input's fields: as many as the header has, blanks added when there
    // are fewer; fields past the header's come after the status, so that the code and the
    // status stay under their names and nothing is lost.
    bool writeRow(const QStringList &fields, const QString &code, const QString &status);
    // A row with the added columns' cells, each made one line of plain text as a status is.
    bool writeRowWith(const QStringList &fields, const QStringList &added);

    // Why the last write failed, in the system's words.
    QString error() const { return m_error; }

    // Every byte handed to the device so far: what a whole file must hold.
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    bool writeLine(const QStringList &fields, const QByteArray &prefix = {});

    QIODevice *m_out;
    QStringList m_header;
    QChar m_separator;
    QStringList m_addedColumns;
    bool m_headerWritten = false;
    qint64 m_bytesWritten = 0;
    QString m_error;
};

} // namespace TaxpayerList
