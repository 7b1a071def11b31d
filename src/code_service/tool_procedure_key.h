#pragma once

#include "code_service/key_source.h"
#include "tool_procedure/binding_code.h"

#include <memory>
#include <optional>

namespace CodeService {

// A PKCS #12 file's key behind the OpenSSL tool: each signature is one run of the tool's
// procedure (out.txt written, the key extracted for the run, the signature made by the tool).
// One thread at a time, the one that made it.
class ToolProcedureKey : public KeySource
{
public:
    // facts: the certificate as read in the process, or nothing when it could not be read;
    // its codes are then made (the tool says in its own words what is wrong) but never verified.
    // readCause: why the process could not read the certificate, when facts is empty.
    // startedRun: a run of the procedure already at work for the message to be signed first,
    // which that signature then finishes; any other message gets a run of its own.
    ToolProcedureKey(QString certificatePath, QString password, QString programDir, QString workingDir,
                     std::optional<Certificates::CertificateFacts> facts,
                     Core::FailureCause readCause = Core::FailureCause::None,
                     std::unique_ptr<ToolProcedure::BindingCodeRun> startedRun = nullptr);
    ~ToolProcedureKey() override;

    bool hasFacts() const override { return m_facts.has_value(); }
    const Certificates::CertificateFacts &facts() const override { return *m_facts; }
    Signature sign(const QByteArray &message) const override;

    // Why the last run of the procedure failed (None when it made a code, or never ran):
    // where its words come from, the tool or the system, depends on it.
    Core::FailureCause lastCause() const { return m_lastCause; }
    Core::FailureCause certificateReadCause() const { return m_readCause; }

private:
    QString m_certificatePath;
    QString m_password;
    QString m_programDir;
    QString m_workingDir;
    std::optional<Certificates::CertificateFacts> m_facts;
    Core::FailureCause m_readCause;
    mutable Core::FailureCause m_lastCause = Core::FailureCause::None;
    mutable std::unique_ptr<ToolProcedure::BindingCodeRun> m_startedRun;
};

} // namespace CodeService
