#include "taxpayer_list/cnpj_column.h"

#include "core/shown_text.h"
#include "taxpayer_list/cnpj_cell.h"

#include <algorithm>
#include <functional>

namespace TaxpayerList {

namespace {

// The whole names that say a column is the taxpayer's CNPJ, or the binding code, normalized.
const QStringList knownCnpjNames{QStringLiteral("cnpj"), QStringLiteral("cnpjdocontribuinte"),
                                 QStringLiteral("cnpjcontribuinte"), QStringLiteral("cnpjdocliente"),
                                 QStringLiteral("cnpjcliente")};
const QStringList knownCodeNames{QStringLiteral("codigodevinculacao"), QStringLiteral("codigovinculacao"),
                                 QStringLiteral("vinculacao")};

// A code holds nothing but Base64, line breaks and blanks aside, and is long: even cut short
// it is far longer than a customer's number.
bool looksLikeCode(const QString &cell)
{
    int base64 = 0;
    for (const QChar c : cell) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        const bool inAlphabet = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                                || u == u'+' || u == u'/' || u == u'=';
        if (!inAlphabet)
            return false;
        ++base64;
    }
    return base64 >= 40;
}

QString quoted(const QStringList &header, int column)
{
    // A column's name is the list's text: shown escaped, as everything from outside is.
    return QStringLiteral("“%1” (coluna %2)").arg(Core::shownText(header.at(column))).arg(column + 1);
}

QString quotedList(const QStringList &header, const QList<int> &columns)
{
    QStringList names;
    for (const int column : columns)
        names << quoted(header, column);
    return names.join(QStringLiteral(", "));
}

QList<int> columnsWhere(const QList<int> &columns, const std::function<bool(int)> &keep)
{
    QList<int> kept;
    std::copy_if(columns.cbegin(), columns.cend(), std::back_inserter(kept), keep);
    return kept;
}

bool hasKnownName(const QStringList &header, int column, const QStringList &known)
{
    return known.contains(normalizedColumnName(header.at(column)));
}

// The column the user named, by its name alone.
ColumnChoice namedColumn(const QStringList &header, const QString &name, const QString &what, const QString &option)
{
    QList<int> matching;
    for (int column = 0; column < header.size(); ++column) {
        if (normalizedColumnName(header.at(column)) == normalizedColumnName(name))
            matching << column;
    }
    ColumnChoice choice;
    if (matching.size() == 1) {
        choice.column = matching.first();
        choice.said = QStringLiteral("Coluna %1: %2, indicada com %3.").arg(what, quoted(header, choice.column), option);
    } else if (matching.isEmpty()) {
        choice.problem = QStringLiteral("A lista não tem a coluna “%1” indicada com %2. As colunas são: %3.")
                             .arg(Core::shownText(name), option, Core::shownText(header.join(QStringLiteral("; "))));
    } else {
        choice.problem = QStringLiteral("Mais de uma coluna se chama “%1”: %2. Renomeie uma delas no cabeçalho.")
                             .arg(Core::shownText(name), quotedList(header, matching));
    }
    return choice;
}

ColumnChoice chosenFrom(const QStringList &header, const QList<int> &candidates, const QStringList &known,
                        const QString &what, const QString &option)
{
    ColumnChoice choice;
    QList<int> chosen = candidates;
    if (chosen.size() > 1)
        chosen = columnsWhere(candidates, [&](int column) { return hasKnownName(header, column, known); });
    if (chosen.size() == 1) {
        choice.column = chosen.first();
        choice.said = QStringLiteral("Coluna %1: %2.").arg(what, quoted(header, choice.column));
        return choice;
    }
    choice.problem = QStringLiteral("Mais de uma coluna pode ser a %1: %2. Indique qual com %3 NOME.")
                         .arg(what, quotedList(header, candidates), option);
    return choice;
}

} // namespace

QString normalizedColumnName(const QString &name)
{
    QString letters;
    for (const QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.isLetterOrNumber())
            letters.append(c.toCaseFolded());
    }
    return letters;
}

ColumnChoice chooseCnpjColumn(const QStringList &header, const QList<QStringList> &rows, const ColumnRequest &request)
{
    const QString what = QStringLiteral("do CNPJ do contribuinte");
    const QString option = QStringLiteral("--coluna-cnpj");
    if (!request.cnpjColumnName.isEmpty())
        return namedColumn(header, request.cnpjColumnName, what, option);

    QList<int> named;
    for (int column = 0; column < header.size(); ++column) {
        if (normalizedColumnName(header.at(column)).contains(QLatin1String("cnpj")))
            named << column;
    }
    if (named.isEmpty()) {
        ColumnChoice none;
        none.problem = QStringLiteral(
            "O arquivo não tem nenhuma coluna de CNPJ: a primeira linha preenchida deve ser o cabeçalho, com uma "
            "coluna cujo nome contenha “CNPJ” (por exemplo, “CNPJ do contribuinte”), ou indicada com --coluna-cnpj.");
        return none;
    }
    // A column whose every CNPJ is the software house's own is the software house's.
    const auto onlySoftwareHouse = [&](int column) {
        bool any = false;
        for (const QStringList &row : rows) {
            const Core::Result<QString> cnpj = cnpjFromCell(row.value(column));
            if (!cnpj)
                continue;
            if (cnpj.value() != request.softwareHouseCnpj)
                return false;
            any = true;
        }
        return any;
    };
    QList<int> candidates = columnsWhere(named, [&](int column) { return !onlySoftwareHouse(column); });
    if (candidates.isEmpty())
        candidates = named;
    return chosenFrom(header, candidates, knownCnpjNames, what, option);
}

ColumnChoice chooseCodeColumn(const QStringList &header, const QList<QStringList> &rows, const ColumnRequest &request)
{
    const QString what = QStringLiteral("do código");
    const QString option = QStringLiteral("--coluna-codigo");
    if (!request.codeColumnName.isEmpty())
        return namedColumn(header, request.codeColumnName, what, option);

    QList<int> named;
    for (int column = 0; column < header.size(); ++column) {
        const QString name = normalizedColumnName(header.at(column));
        if (name.contains(QLatin1String("codigo")) || name.contains(QLatin1String("vinculacao")))
            named << column;
    }
    if (named.isEmpty()) {
        ColumnChoice none;
        none.problem = QStringLiteral("A lista não tem uma coluna de código (um nome com “Código” ou “Vinculação”, "
                                      "como “Código de Vinculação”), nem uma indicada com --coluna-codigo.");
        return none;
    }
    // A customer's number is no code: only columns that hold codes remain, if any does.
    const QList<int> holdingCodes = columnsWhere(named, [&](int column) {
        return std::any_of(rows.cbegin(), rows.cend(),
                           [column](const QStringList &row) { return looksLikeCode(row.value(column)); });
    });
    return chosenFrom(header, holdingCodes.isEmpty() ? named : holdingCodes, knownCodeNames, what, option);
}

} // namespace TaxpayerList
