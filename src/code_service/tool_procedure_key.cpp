#include "code_service/tool_procedure_key.h"

#include "core/cnpj.h"
#include "core/code_form.h"

namespace CodeService {

ToolProcedureKey::ToolProcedureKey(QString certificatePath, QString password, QString programDir,
                                   QString workingDir, std::optional<Certificates::CertificateFacts> facts,
                                   Core::FailureCause readCause,
                                   std::unique_ptr<ToolProcedure::BindingCodeRun> startedRun)
    : m_certificatePath(std::move(certificatePath)), m_password(std::move(password)),
      m_programDir(std::move(programDir)), m_workingDir(std::move(workingDir)), m_facts(std::move(facts)),
      m_readCause(readCause), m_startedRun(std::move(startedRun))
{
}

ToolProcedureKey::~ToolProcedureKey()
{
    m_password.fill(u'\0');
}

Signature ToolProcedureKey::sign(const QByteArray &message) const
{
    // The procedure writes the message itself, from the two CNPJs.
    std::unique_ptr<ToolProcedure::BindingCodeRun> run = std::move(m_startedRun);
    if (!run || run->message() != message) {
        run.reset();  // a run for another message signs nothing
        const QString text = QString::fromLatin1(message);
        run = ToolProcedure::BindingCodeRun::start(
            {text.left(Core::cnpjLength), text.mid(Core::cnpjLength), m_certificatePath, m_password}, m_programDir,
            m_workingDir);
    }
    const ToolProcedure::BindingCodeOutcome outcome = run->finish();
    m_lastCause = outcome.cause();
    if (!outcome)
        return Signature::failure(Core::isProgramFailure(outcome.cause()) ? SigningFailure::ProgramFailure
                                                                          : SigningFailure::KeyRefused,
                                  outcome.explanation(), outcome.details());
    // The procedure gives only a code of the right form, whose bytes give it back unchanged.
    const Core::CodeSignature signature = Core::signatureOfCode(outcome->code);
    if (!signature)
        return Signature::failure(SigningFailure::ProgramFailure, signature.explanation(), outcome->code);
    return Signature::success(signature.value());
}

} // namespace CodeService
