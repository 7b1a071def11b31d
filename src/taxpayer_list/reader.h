#pragma once

#include "taxpayer_list/cnpj_column.h"
#include "taxpayer_list/text_encoding.h"

#include <QByteArray>
#include <QStringList>

class QIODevice;

namespace TaxpayerList {

struct CsvRecord;

// One taxpayer row of the list.
struct Record
{
    qint64 lineNumber = 0;  // the line of the file the row starts on, from 1
    QStringList fields;     // as many as the header has, blanks added; more when the row has more
    QString cnpj;           // 14 digits, or empty with cnpjError saying why
    QString cnpjError;      // in Portuguese, for the row's status
};

// How much of the start of a file is read (at least) before its encoding is decided. A
// file that fits in it is decided from it alone.
inline constexpr qsizetype encodingPrefixBytes = 64 * 1024;

// A record longer than this is taken for a quote that is never closed: the reader stops
// there rather than holding the rest of the file.
inline constexpr qsizetype maxRecordBytes = 1024 * 1024;

// How many rows are read ahead with the header to choose the columns by what they hold;
// they are handed out by next() as any other row.
inline constexpr int rowsSampledForColumns = 64;

// Reads a list of taxpayers in CSV, one row at a time, from a device opened for reading:
// memory holds a few records' worth of bytes whatever the length of the list.
//
// Encoding: a UTF-8 byte-order mark means UTF-8; otherwise the file is UTF-8 when all of
// it is well-formed UTF-8, else Windows-1252. On a device that can seek (a file) the whole
// of it is checked in one extra pass, piece by piece, before the first row is read, and
// the device is put back where it was. A stream that cannot go back (a pipe) is decided
// from its first encodingPrefixBytes; a field further on that turns out not to be UTF-8
// is then read as Windows-1252 on its own.
//
// Separator: ';' or ',', whichever stands outside quotes in the header; ';' when both do
// or neither does. Fields follow RFC 4180 (see parseCsvRecord). Rows whose every field is
// blank are skipped. The header is the first row that is not blank; the CNPJ column (and,
// when asked for, the code column) is chosen by its name and by what the first
// rowsSampledForColumns rows hold (see chooseCnpjColumn, chooseCodeColumn); two columns that
// could be meant stop the reading, with the columns named.
//
// A file with a NUL in its first encodingPrefixBytes, or a control character other than
// white space in its header, is no text (an image, an office document, UTF-16).
//
// Problems that stop the reading (not a CSV, no CNPJ column or two, a quote never closed, a
// failing device) make readHeader() or next() return false with error() in Portuguese; a
// CNPJ cell that cannot be used is the row's own problem and reading goes on.
class Reader
{
public:
    explicit Reader(QIODevice *in, ColumnRequest columns = {});

    // Decides the encoding, reads the header row and the rows that choose the columns.
    // False, with error() set, when the file is empty, is no text, or its columns cannot be
    // chosen. A problem met in those rows is said only once the rows before it are read.
    bool readHeader();

    // The next row into `record`. False at the end of the list, or when the reading stops
    // on a problem: error() is empty at a normal end. A file with only a header ends with
    // an error, as there is nothing to do with it.
    bool next(Record &record);

    QString error() const { return m_error; }
    QStringList header() const { return m_header; }
    QChar separator() const { return QLatin1Char(m_separator); }
    int cnpjColumn() const { return m_cnpjColumn; }
    int codeColumn() const { return m_codeColumn; }  // -1 unless asked for
    // Which columns were used and why, one sentence each, for the user.
    QStringList columnsSaid() const { return m_columnsSaid; }
    Encoding encoding() const { return m_encoding; }

private:
    bool fail(const QString &message);
    bool readMore(qsizetype wanted);
    bool hasMoreBytes();
    bool decideEncoding();
    bool parseNext(char separator, CsvRecord &record);
    bool readRow(qint64 &line, QStringList &fields);
    bool chooseColumns();
    bool failOn(const CsvRecord &record);
    void consume(const CsvRecord &record);
    QStringList decoded(const CsvRecord &record) const;

    QIODevice *m_in;
    QByteArray m_buffer;
    qsizetype m_position = 0;  // in m_buffer: the first byte not yet consumed
    bool m_atEndOfFile = false;
    qint64 m_line = 1;         // the line m_position stands on
    qint64 m_rowsRead = 0;
    bool m_headerRead = false;
    QString m_error;
    Encoding m_encoding = Encoding::Utf8;
    char m_separator = ';';
    QStringList m_header;
    int m_cnpjColumn = -1;
    int m_codeColumn = -1;
    ColumnRequest m_columns;
    QStringList m_columnsSaid;
    struct SampledRow
    {
        qint64 line = 0;
        QStringList fields;
    };
    QList<SampledRow> m_sample;  // read with the header, not yet handed out
    QString m_sampleError;       // met while sampling: said after the sampled rows
};

} // namespace TaxpayerList
