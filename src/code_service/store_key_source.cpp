#include "code_service/store_key_source.h"

#include "windows_store/thread_window.h"

#include <QMutexLocker>

namespace CodeService {

StoreKeySource::StoreKeySource(std::unique_ptr<WindowsStore::StoreKey> key) : m_key(std::move(key))
{
}

Signature StoreKeySource::sign(const QByteArray &message) const
{
    const QMutexLocker signingAlone(&m_signing);
    const WindowsStore::StoreKey::Signature signature = m_key->sign(message);
    if (!signature)
        return Signature::failure(SigningFailure::KeyRefused, signature.explanation(), signature.details());
    return Signature::success(signature.value());
}

QString StoreKeySource::codeMismatch() const
{
    return QStringLiteral("A chave privada que o Windows associa a este certificado não é a dele: o código que ela "
                          "assinou não confere com o certificado. Importe de novo o arquivo .pfx deste certificado "
                          "(ou confira o token) e tente outra vez.");
}

QString StoreKeySource::waitingText()
{
    return QStringLiteral("Aguardando a chave do certificado no Windows (o programa do token pode estar pedindo o "
                          "PIN)…");
}

bool StoreKeySource::threadShowsAWindow(quintptr threadId) const
{
    return WindowsStore::threadShowsAWindow(threadId);
}

} // namespace CodeService
