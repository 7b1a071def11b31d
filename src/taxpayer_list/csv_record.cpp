#include "taxpayer_list/csv_record.h"

namespace TaxpayerList {

CsvRecord parseCsvRecord(QByteArrayView bytes, char separator, bool atEndOfFile)
{
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    CsvRecord record;
    QByteArray field;
    State state = State::FieldStart;
    const qsizetype size = bytes.size();

    const auto finish = [&](qsizetype length) {
        record.fields.append(field);
        record.length = length;
        record.end = CsvRecord::End::Complete;
        return record;
    };

    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (state == State::Quoted) {
            if (c == '"') {
                state = State::QuoteInQuoted;
                continue;
            }
            // A CR at the very end may be the first half of a CRLF: then the record is
            // not complete either, as its quote is still open.
            if (c == '\n' || (c == '\r' && (i + 1 == size || bytes[i + 1] != '\n')))
                ++record.lineBreaks;
            field.append(c);
            continue;
        }
        if (c == separator) {
            record.fields.append(field);
            field.clear();
            state = State::FieldStart;
        } else if (c == '\n') {
            ++record.lineBreaks;
            return finish(i + 1);
        } else if (c == '\r') {
            if (i + 1 < size) {
                ++record.lineBreaks;
                return finish(bytes[i + 1] == '\n' ? i + 2 : i + 1);
            }
            if (atEndOfFile) {
                ++record.lineBreaks;
                return finish(i + 1);
            }
            return record;  // a LF may follow in the bytes still to come
        } else if (c == '"' && state == State::FieldStart) {
            state = State::Quoted;
        } else if (c == '"' && state == State::QuoteInQuoted) {
            field.append('"');
            state = State::Quoted;
        } else {
            field.append(c);
            state = State::Unquoted;
        }
    }

    if (!atEndOfFile)
        return record;
    if (state == State::Quoted) {
        record.end = CsvRecord::End::UnclosedQuote;
        return record;
    }
    return finish(size);
}

} // namespace TaxpayerList
