#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace CodeService {

// Taxpayers a code may have been made for by mistake, each with how to name it (a list's
// line, say), made once for one software house and shared by every thread's checker.
//
// A list may have millions of rows, so each taxpayer costs a few bytes: its CNPJ as a
// number, its line, and two entries (one for each order of the CNPJs) of a sorted vector
// keyed by the first four bytes of the message's SHA-256. A digest whose first bytes match
// is confirmed by hashing the candidates' messages again.
class KnownTaxpayers
{
public:
    KnownTaxpayers() = default;
    // Taxpayers added with add() are named by nameForm with their number: "linha %1 da lista".
    KnownTaxpayers(const QString &softwareHouseCnpj, const QString &nameForm);
    // Each taxpayer named by its own name.
    KnownTaxpayers(const QString &softwareHouseCnpj, const QList<QPair<QString, QString>> &cnpjsAndNames);

    // A taxpayer and its number; a CNPJ that is not 14 digits is passed over. Adding ends with
    // seal(), before the first find().
    void add(const QString &cnpj, quint32 number);
    void seal();

    bool isEmpty() const { return m_entries.empty(); }
    const QString &softwareHouseCnpj() const { return m_softwareHouseCnpj; }

    struct Match
    {
        QString cnpj;
        QString name;
        bool swapped = false;  // the taxpayer's CNPJ first; never when it is the software house's own
    };
    // The taxpayer whose message (either order) has this SHA-256 digest, or nullptr. What it
    // points to belongs to the calling thread and lasts until its next find().
    const Match *find(const QByteArray &sha256) const;

private:
    struct Entry
    {
        quint32 digestStart;  // the digest's first four bytes, big-endian
        quint32 taxpayer;     // index into m_cnpjs and m_numbers
        bool operator<(const Entry &other) const { return digestStart < other.digestStart; }
    };
    QString cnpjText(quint32 taxpayer) const;
    QString name(quint32 taxpayer) const;

    QString m_softwareHouseCnpj;
    QString m_nameForm;
    QStringList m_names;             // by number, when taxpayers came with names of their own
    std::vector<quint64> m_cnpjs;    // the 14 digits as a number
    std::vector<quint32> m_numbers;
    std::vector<Entry> m_entries;    // sorted by digestStart once sealed
};

} // namespace CodeService
