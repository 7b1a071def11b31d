#include "cli/list_checking.h"

#include "cli/list_pass.h"
#include "core/words_for_count.h"
#include "code_service/code_check.h"

namespace Cli {

namespace {

// "1 linha: 1 código confere, 0 não conferem. Gravado em …": the singular for one.
QString checkingSummary(qint64 rows, qint64 done, qint64 notDone, const QString &output)
{
    const QString matches = QStringLiteral("confere");
    const QString match = QStringLiteral("conferem");
    return QStringLiteral("%1: %2 %3, %4 não %5. Gravado em %6.")
        .arg(Core::counted(rows, QStringLiteral("linha"), QStringLiteral("linhas")),
             Core::counted(done, QStringLiteral("código"), QStringLiteral("códigos")),
             Core::forCount(done, matches, match),
             QString::number(notDone), Core::forCount(notDone, matches, match), output);
}

// Checks the code of each row, with a checker of its own.
class RowChecker final : public RowWork
{
public:
    RowChecker(const CodeService::CertificateToCheckWith &certificate, int codeColumn, const QString &softwareHouseCnpj,
               const CodeService::KnownTaxpayers &known)
        : m_checker(certificate.facts, certificate.key.get())
        , m_codeColumn(codeColumn)
        , m_softwareHouseCnpj(softwareHouseCnpj)
        , m_known(known)
    {
    }

    void work(ListRow &row) override
    {
        if (!row.record.cnpjError.isEmpty()) {
            row.added = {QStringLiteral("Não conferido: %1").arg(row.record.cnpjError)};
            return;
        }
        const CodeService::CodeCheckResult checked =
            m_checker.check(row.record.fields.value(m_codeColumn), m_softwareHouseCnpj, row.record.cnpj, &m_known);
        if (!checked) {
            row.endsTheRun = checked.explanation();
            return;
        }
        row.done = checked->matches();
        // A code that confere with a certificate signing only questions says so beside it.
        row.added = {!row.done                     ? checked->text()
                     : checked->warnings.isEmpty() ? QStringLiteral("confere")
                                                   : QStringLiteral("confere. Aviso: %1").arg(checked->warnings.join(u' '))};
    }

private:
    CodeService::CodeChecker m_checker;
    const int m_codeColumn;
    const QString m_softwareHouseCnpj;
    const CodeService::KnownTaxpayers &m_known;
};

// The list's taxpayers and their lines are seen first, to name the one a code of another
// pair was made for; a stream's codes are checked without them. What is kept of each row is
// its CNPJ and line, a few bytes (see KnownTaxpayers).
class ListChecking final : public ListPass
{
public:
    ListChecking(const Request &request, const CodeService::CertificateToCheckWith &certificate)
        : ListPass({true, {checkColumnName()}, false, true, CodeDoesNotMatch,
                    checkingSummary,
                    QStringLiteral("conferem"), QStringLiteral("naoConferem")})
        , m_request(request)
        , m_certificate(certificate)
        , m_known(request.softwareHouseCnpj, QStringLiteral("linha %1 da lista"))
    {
    }

protected:
    void seeFirst(const TaxpayerList::Record &record) override
    {
        if (record.cnpjError.isEmpty())
            m_known.add(record.cnpj, quint32(record.lineNumber));
    }

    void firstReadingDone() override { m_known.seal(); }

    std::unique_ptr<RowWork> newRowWork(const TaxpayerList::Reader &reader) override
    {
        return std::make_unique<RowChecker>(m_certificate, reader.codeColumn(), m_request.softwareHouseCnpj, m_known);
    }

private:
    const Request &m_request;
    const CodeService::CertificateToCheckWith &m_certificate;
    CodeService::KnownTaxpayers m_known;
};

} // namespace

ExitStatus checkList(const Request &request, const CodeService::CertificateToCheckWith &certificate, Output &output)
{
    return ListChecking(request, certificate).run(request, output);
}

} // namespace Cli
