#include "code_service/tool_procedure_key.h"

#include "core/cnpj.h"
#include "core/code_form.h"

namespace CodeService {

ToolProcedureKey::ToolProcedureKey(QString certificatePath, QString password, QString programDir,
                                   QString workingDir, std::optional<Certificates::CertificateFacts> facts,
                                   Core::FailureCause readCause)
    : m_certificatePath(std::move(certificatePath)), m_password(std::move(password)),
      m_programDir(std::move(programDir)), m_workingDir(std::move(workingDir)), m_facts(std::move(facts)),
      m_readCause(readCause)
{
}

ToolProcedureKey::~ToolProcedureKey()
{
    m_password.fill(u'\0');
}

Signature ToolProcedureKey::sign(const QByteArray &message) const
{
    // The procedure writes the message itself, from the two CNPJs.
    const QString text = QString::fromLatin1(message);
    const ToolProcedure::BindingCodeOutcome outcome = ToolProcedure::generateBindingCode(
        {text.left(Core::cnpjLength), text.mid(Core::cnpjLength), m_certificatePath, m_password}, m_programDir,
        m_workingDir);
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
