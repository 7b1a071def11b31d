#include "cli/list_signing.h"

#include "certificate_rules/certificate_rules.h"
#include "cli/code_problem.h"
#include "cli/list_pass.h"
#include "code_service/code_maker.h"
#include "core/binding_message.h"
#include "core/words_for_count.h"
#include "taxpayer_list/writer.h"

namespace Cli {

namespace {

// "1 linha: 1 código gerado e conferido, 0 sem código. Gravado em …": the singular for one.
QString signingSummary(qint64 rows, qint64 done, qint64 notDone, const QString &output)
{
    return QStringLiteral("%1: %2 %3, %4 sem código. Gravado em %5.")
        .arg(Core::counted(rows, QStringLiteral("linha"), QStringLiteral("linhas")),
             Core::counted(done, QStringLiteral("código"), QStringLiteral("códigos")),
             Core::forCount(done, QStringLiteral("gerado e conferido"), QStringLiteral("gerados e conferidos")),
             QString::number(notDone), output);
}

// Makes and verifies the code of each row, with a code maker of its own.
class RowSigner final : public RowWork
{
public:
    RowSigner(const CodeService::KeySource &key, const QString &softwareHouseCnpj, bool acceptWarnings)
        : m_key(key), m_codes(key), m_softwareHouseCnpj(softwareHouseCnpj), m_acceptWarnings(acceptWarnings)
    {
    }

    void work(ListRow &row) override
    {
        QString code;
        const QString status = sign(row.record, code);
        setOutcome(row, code, status);
    }

    // Why the row gets no code before anything is signed, or empty when it is to get one.
    QString refusal(const TaxpayerList::Record &record) const
    {
        if (!record.cnpjError.isEmpty())
            return record.cnpjError;
        // The checks that concern one taxpayer: a list signed with a taxpayer's own certificate
        // is refused, and a CNPJ with wrong check digits is signed only when warnings are
        // accepted, as for one code. What concerns the certificate alone was said once.
        for (const Certificates::Finding &finding :
             Certificates::checkTaxpayer(m_key.facts(), m_softwareHouseCnpj, record.cnpj)) {
            if (finding.level == Certificates::FindingLevel::Block)
                return finding.text;
            if (finding.kind == Certificates::FindingKind::TaxpayerCheckDigits && !m_acceptWarnings)
                return QStringLiteral("Aviso: %1 Sem código: use --aceitar-avisos para gerá-lo assim mesmo.")
                    .arg(finding.text);
        }
        return {};
    }

    // A row's code from its signature made in a batch, verified; or why there is none.
    void takeSignature(ListRow &row, const QByteArray &signature)
    {
        const CodeService::BindingCode made = m_codes.verifiedCodeOf(m_softwareHouseCnpj, row.record.cnpj, signature);
        setOutcome(row, made ? made.value() : QString(), made ? QStringLiteral("ok") : codeProblem(made));
    }

    static void setOutcome(ListRow &row, const QString &code, const QString &status)
    {
        row.done = !code.isEmpty();
        row.added = {code, status};
    }

private:
    // The row's status; its code, when one was made, in code.
    QString sign(const TaxpayerList::Record &record, QString &code)
    {
        const QString refused = refusal(record);
        if (!refused.isEmpty())
            return refused;
        const CodeService::BindingCode made = m_codes.verifiedCode(m_softwareHouseCnpj, record.cnpj);
        if (!made)
            return codeProblem(made);
        code = made.value();
        return QStringLiteral("ok");
    }

    const CodeService::KeySource &m_key;
    CodeService::CodeMaker m_codes;
    const QString m_softwareHouseCnpj;
    const bool m_acceptWarnings;
};

class ListSigning final : public ListPass
{
public:
    ListSigning(const CodeService::KeySource &key, const Request &request)
        : ListPass({false,
                    {TaxpayerList::codeColumnName(), TaxpayerList::statusColumnName()},
                    true,
                    false,
                    SomeRowsFailed,
                    signingSummary,
                    QStringLiteral("codigosGerados"), QStringLiteral("semCodigo")})
        , m_key(key)
        , m_request(request)
    {
    }

protected:
    std::unique_ptr<RowWork> newRowWork(const TaxpayerList::Reader &) override
    {
        return std::make_unique<RowSigner>(m_key, m_request.softwareHouseCnpj, m_request.acceptWarnings);
    }

    // A key that signs many messages a call (a PSC's) gets the batch's messages together; its
    // signatures are verified row by row as any other. A batch it cannot sign ends the run:
    // no row gets a code the key's service did not answer for, and nothing is written. The
    // key was opened, so the run ends as one code its key did not sign ends (SomeRowsFailed:
    // the code was not made), saying the same reason.
    void workOn(std::vector<ListRow> &rows, const std::vector<std::unique_ptr<RowWork>> &workers) override
    {
        if (!m_key.signsInBatches())
            return ListPass::workOn(rows, workers);
        auto &signer = static_cast<RowSigner &>(*workers.front());
        QList<QByteArray> messages;
        std::vector<ListRow *> signing;
        for (ListRow &row : rows) {
            const QString refused = signer.refusal(row.record);
            if (!refused.isEmpty()) {
                RowSigner::setOutcome(row, {}, refused);
                continue;
            }
            messages << Core::bindingMessage(m_request.softwareHouseCnpj, row.record.cnpj);
            signing.push_back(&row);
        }
        if (messages.isEmpty())
            return;
        const CodeService::KeySource::Signatures signatures = m_key.signBatch(messages);
        if (!signatures) {
            if (signatures.cause() != CodeService::SigningFailure::Interrupted) {
                signing.front()->endsTheRun = QStringLiteral("os Códigos de Vinculação da lista não foram gerados: %1")
                                                  .arg(codeProblem(signatures));
                signing.front()->endStatus = SomeRowsFailed;
            }
            return;
        }
        for (size_t i = 0; i < signing.size(); ++i)
            signer.takeSignature(*signing[i], signatures->at(qsizetype(i)));
    }

private:
    const CodeService::KeySource &m_key;
    const Request &m_request;
};

} // namespace

ExitStatus signList(const CodeService::KeySource &key, const Request &request, Output &output)
{
    return ListSigning(key, request).run(request, output);
}

} // namespace Cli
