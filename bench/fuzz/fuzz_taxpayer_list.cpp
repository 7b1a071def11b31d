// libFuzzer target for the taxpayer list reader (built and run by scripts/fuzz-taxpayer-list).
//
// Every input is read as a file and as a pipe handed out in small pieces; beyond not
// crashing, each run checks what the reader promises:
// - rows have at least the header's fields, and either a 14-digit CNPJ or a reason;
// - an input shorter than the encoding prefix reads the same from either device;
// - what the writer makes of the rows reads back as the same header and fields, with the
//   code and the status where the writer put them; a reason is already one line of plain
//   text, so the writer keeps it as it is.

#include "sequential_device.h"
#include "core/one_line_text.h"
#include "taxpayer_list/reader.h"
#include "taxpayer_list/writer.h"

#include "core/cnpj.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace TaxpayerList;

namespace {

struct Reading
{
    bool headerRead = false;
    QString error;
    QStringList header;
    QChar separator;
    QList<Record> records;

    bool operator==(const Reading &other) const
    {
        if (headerRead != other.headerRead || error != other.error || header != other.header
            || separator != other.separator || records.size() != other.records.size())
            return false;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const Record &a = records.at(i);
            const Record &b = other.records.at(i);
            if (a.lineNumber != b.lineNumber || a.fields != b.fields || a.cnpj != b.cnpj
                || a.cnpjError != b.cnpjError)
                return false;
        }
        return true;
    }
};

void require(bool condition, const char *promise)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

Reading readAll(QIODevice *device)
{
    Reading reading;
    Reader reader(device);
    reading.headerRead = reader.readHeader();
    Record record;
    while (reader.next(record))
        reading.records.append(record);
    reading.error = reader.error();
    reading.header = reader.header();
    reading.separator = reader.separator();
    return reading;
}

Reading readBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readAll(&buffer);
}

void checkRows(const Reading &reading)
{
    require(reading.headerRead || reading.records.isEmpty(), "no rows without a header");
    require(reading.headerRead || !reading.error.isEmpty(), "a header that cannot be read says why");
    for (const Record &record : reading.records) {
        require(record.fields.size() >= reading.header.size(), "rows have the header's fields at least");
        require(record.cnpj.isEmpty() != record.cnpjError.isEmpty(), "a CNPJ or a reason, never both");
        require(record.cnpj.isEmpty() || Core::isCnpjText(record.cnpj), "a CNPJ is 14 digits");
        require(Core::oneLineText(record.cnpjError) == record.cnpjError, "a reason is one line of plain text");
    }
}

void checkRoundTrip(const Reading &reading)
{
    const QString code = QStringLiteral("AB+/==");
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    Writer writer(&output, reading.header, reading.separator);
    for (const Record &record : reading.records) {
        const QString status = record.cnpjError.isEmpty() ? QStringLiteral("ok") : record.cnpjError;
        require(writer.writeRow(record.fields, code, status), "the writer writes to a buffer");
    }

    const Reading again = readBytes(output.data());
    require(again.headerRead && again.error.isEmpty(), "the output reads back without a problem");
    require(again.separator == reading.separator, "the output keeps the separator");
    require(again.header == reading.header + QStringList{codeColumnName(), statusColumnName()},
            "the output keeps the header");
    require(again.records.size() == reading.records.size(), "the output keeps every row");
    const qsizetype columns = reading.header.size();
    for (qsizetype i = 0; i < reading.records.size(); ++i) {
        const Record &record = reading.records.at(i);
        const QString status = record.cnpjError.isEmpty() ? QStringLiteral("ok") : record.cnpjError;
        require(again.records.at(i).fields
                    == record.fields.mid(0, columns) + QStringList{code, status} + record.fields.mid(columns),
                "the output keeps every field");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Reading fromFile = readBytes(input);
    checkRows(fromFile);

    SequentialDevice pipe(input, 1 + qint64(size % 13));
    const Reading fromPipe = readAll(&pipe);
    checkRows(fromPipe);
    if (input.size() < encodingPrefixBytes)
        require(fromFile == fromPipe, "a short input reads the same from a file and from a pipe");

    if (fromFile.headerRead && !fromFile.records.isEmpty())
        checkRoundTrip(fromFile);
    return 0;
}
