#pragma once

#include "code_service/key_source.h"
#include "windows_store/store_key.h"

#include <QMutex>

#include <memory>

namespace CodeService {

// The private key of a certificate of the Windows user's store: an imported A1, or an A3
// whose middleware registers it there and asks for its own PIN. One key for the whole run;
// its signatures are made one at a time.
class StoreKeySource : public KeySource
{
public:
    explicit StoreKeySource(std::unique_ptr<WindowsStore::StoreKey> key);

    const Certificates::CertificateFacts &facts() const override { return m_key->certificate().facts; }
    Signature sign(const QByteArray &message) const override;
    QString codeMismatch() const override;
    bool mayWaitOnOthers() const override { return true; }
    // What a wait for a key of the store says.
    static QString waitingText();
    QString waitText() const override { return waitingText(); }
    bool threadShowsAWindow(quintptr threadId) const override;

private:
    mutable QMutex m_signing;
    std::unique_ptr<WindowsStore::StoreKey> m_key;
};

} // namespace CodeService
