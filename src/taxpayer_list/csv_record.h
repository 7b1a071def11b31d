#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace TaxpayerList {

// One record of CSV bytes split into its fields, still in the file's encoding: the
// separators, quotes and line ends are ASCII in UTF-8 and in Windows-1252 alike.
struct CsvRecord
{
    enum class End {
        Complete,
        NeedMore,       // the bytes stop inside the record; more of the file may finish it
        UnclosedQuote,  // the file ends inside a quoted field
    };
    End end = End::NeedMore;
    QList<QByteArray> fields;
    qsizetype length = 0;    // bytes the record takes, its line end included
    qint64 lineBreaks = 0;   // line breaks it takes, inside quotes and the one that ends it
};

// Splits the record at the start of `bytes` (not empty) on `separator`, RFC 4180 style:
// a field that starts with a quote runs to the matching quote, holding separators, line
// breaks and doubled quotes; CRLF, LF and a lone CR each end a line. Spreadsheets and
// people write looser files than that, so a quote inside an unquoted field is an ordinary
// character and text after a closing quote joins the field. `atEndOfFile` says no bytes
// follow these.
CsvRecord parseCsvRecord(QByteArrayView bytes, char separator, bool atEndOfFile);

} // namespace TaxpayerList
