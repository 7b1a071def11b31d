#include "code_service/known_taxpayers.h"

#include "core/binding_message.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>

namespace CodeService {

namespace {

QByteArray sha256(const QByteArray &message)
{
    return QCryptographicHash::hash(message, QCryptographicHash::Sha256);
}

quint32 digestStart(const QByteArray &digest)
{
    return digest.size() < 4 ? 0 : qFromBigEndian<quint32>(digest.constData());
}

} // namespace

KnownTaxpayers::KnownTaxpayers(const QString &softwareHouseCnpj, const QString &nameForm)
    : m_softwareHouseCnpj(softwareHouseCnpj), m_nameForm(nameForm)
{
}

KnownTaxpayers::KnownTaxpayers(const QString &softwareHouseCnpj, const QList<QPair<QString, QString>> &cnpjsAndNames)
    : m_softwareHouseCnpj(softwareHouseCnpj)
{
    for (const auto &taxpayer : cnpjsAndNames) {
        add(taxpayer.first, quint32(m_names.size()));
        m_names << taxpayer.second;
    }
    seal();
}

void KnownTaxpayers::add(const QString &cnpj, quint32 number)
{
    const QByteArray message = Core::bindingMessage(m_softwareHouseCnpj, cnpj);
    if (message.isEmpty())
        return;
    const auto taxpayer = quint32(m_cnpjs.size());
    m_cnpjs.push_back(cnpj.toULongLong());
    m_numbers.push_back(number);
    m_entries.push_back({digestStart(sha256(message)), taxpayer});
    // The software house's own CNPJ reads the same either way: one entry, never "swapped".
    if (cnpj != m_softwareHouseCnpj)
        m_entries.push_back({digestStart(sha256(Core::bindingMessage(cnpj, m_softwareHouseCnpj))), taxpayer});
}

// Sorted in place: no copy of the vectors is made, which would double the peak for a moment.
void KnownTaxpayers::seal()
{
    std::sort(m_entries.begin(), m_entries.end());
}

QString KnownTaxpayers::cnpjText(quint32 taxpayer) const
{
    return QStringLiteral("%1").arg(m_cnpjs[taxpayer], 14, 10, QLatin1Char('0'));
}

QString KnownTaxpayers::name(quint32 taxpayer) const
{
    const quint32 number = m_numbers[taxpayer];
    return m_nameForm.isEmpty() ? m_names.value(qsizetype(number)) : m_nameForm.arg(number);
}

const KnownTaxpayers::Match *KnownTaxpayers::find(const QByteArray &digest) const
{
    thread_local Match match;
    const Entry key{digestStart(digest), 0};
    const auto [first, last] = std::equal_range(m_entries.begin(), m_entries.end(), key);
    for (auto entry = first; entry != last; ++entry) {
        const QString cnpj = cnpjText(entry->taxpayer);
        // The software house's CNPJ first is the right order, checked first: a message of
        // two equal CNPJs is never taken for swapped.
        const bool inOrder = sha256(Core::bindingMessage(m_softwareHouseCnpj, cnpj)) == digest;
        if (!inOrder && sha256(Core::bindingMessage(cnpj, m_softwareHouseCnpj)) != digest)
            continue;
        match = {cnpj, name(entry->taxpayer), !inOrder};
        return &match;
    }
    return nullptr;
}

} // namespace CodeService
