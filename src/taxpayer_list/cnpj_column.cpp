#include "taxpayer_list/cnpj_column.h"

namespace TaxpayerList {

namespace {

QString normalizedName(const QString &name)
{
    QString letters;
    for (const QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.isLetterOrNumber())
            letters.append(c.toCaseFolded());
    }
    return letters;
}

} // namespace

int findCnpjColumn(const QStringList &header)
{
    int found = -1;
    for (int column = 0; column < header.size(); ++column) {
        const QString name = normalizedName(header.at(column));
        if (!name.contains(QLatin1String("cnpj")))
            continue;
        if (name.contains(QLatin1String("contribuinte")) || name.contains(QLatin1String("cliente")))
            return column;
        if (found < 0)
            found = column;
    }
    return found;
}

int findCodeColumn(const QStringList &header)
{
    for (int column = 0; column < header.size(); ++column) {
        const QString name = normalizedName(header.at(column));
        if (name.contains(QLatin1String("codigo")) || name.contains(QLatin1String("vinculacao")))
            return column;
    }
    return -1;
}

} // namespace TaxpayerList
