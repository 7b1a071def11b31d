#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Cfe {

// A CF-e larger than this is refused by its size, before a byte is read: a sale of the
// largest number of items the device takes is well under it.
inline constexpr qint64 largestCfeBytes = 4 * 1024 * 1024;

// The placeholder development kits take in place of a code, which no device in production
// accepts.
inline QString developmentPlaceholder() { return QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"); }

// What is wrong in the XML itself, before its code is looked at.
struct CfeFinding
{
    enum class Kind {
        Missing,             // an element is not there
        Empty,               // an element is there, with nothing in it
        Placeholder,         // signAC holds the development kits' placeholder
        BlanksAroundCode,    // signAC holds blanks or line breaks around the code, and none inside it
        PunctuatedCnpj,      // a CNPJ with dots, slash, dash or lower case: the device takes its 14 characters only
        AlphanumericCnpj,    // a CNPJ with letters: the CF-e layout carries numeric CNPJs only
        NotCnpj,             // a CNPJ element that holds no CNPJ at all
        OtherSoftwareHouse,  // ide/CNPJ is not the certificate's CNPJ
    };
    Kind kind;
    QString element;  // "infCFe/ide/signAC", ...
    QString text;     // in Portuguese, one sentence
};

// The three elements a code concerns, as the file has them.
struct CfeFields
{
    enum class Document { Sale, Cancellation };  // CFe, CFeCanc
    Document document = Document::Sale;
    // As written (null when the element is missing): infCFe/ide/CNPJ, infCFe/ide/signAC,
    // infCFe/emit/CNPJ.
    QString softwareHouseCnpj;
    QString code;
    QString taxpayerCnpj;
    // The 14 characters of each CNPJ when one could be read (with or without punctuation,
    // numeric or alphanumeric, upper-cased); empty otherwise.
    QString softwareHouseDigits;
    QString taxpayerDigits;
    QList<CfeFinding> findings;  // in the order of the elements

    bool has(CfeFinding::Kind kind) const;
    // True when the code can be checked: both CNPJs read and a code that is not the placeholder.
    bool codeCheckable() const;
};

// Why a file gave no fields at all.
enum class ReadFailure {
    None,
    NotOpened,  // missing, a folder, a FIFO or a device, unreadable
    TooLarge,   // over largestCfeBytes
    NotXml,     // not well formed, an encoding Qt cannot read, an entity not declared
    Doctype,    // a DTD: a CF-e has none, and its entities are never expanded
    NotCfe,     // well formed, but its root is neither CFe nor CFeCanc
    Repeated,   // one of the three elements twice: which one is meant cannot be told
};

// explanation() says why, in Portuguese; details() the reader's or the system's own words.
using CfeReading = Core::Result<CfeFields, ReadFailure>;

// Reads the XML (any encoding it declares; elements matched by their local names, in the
// CF-e's namespace or in none, the same for the root and the elements read: one of another
// namespace makes another document, not a CF-e; a name XML does not allow makes no XML). certificateCnpj, when given, is the CNPJ the software house's
// certificate names, compared with ide/CNPJ.
CfeReading readCfe(const QByteArray &xml, const QString &certificateCnpj = {});

// The file at path, opened through Core::openGuarded (a regular file only, refused unread
// above largestCfeBytes), then read as readCfe reads it.
CfeReading readCfeFile(const QString &path, const QString &certificateCnpj = {});

} // namespace Cfe
