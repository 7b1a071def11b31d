#pragma once

#include "certificate/wiped_bytes.h"
#include "token/pkcs11_objects.h"
#include "token/token_certificate.h"

#include <memory>

namespace Tokens {

// A session on the chosen token, logged in, with the certificate's private key found. Used
// on the module thread only; logs out and closes when it goes, and wipes its PIN.
class KeySession
{
public:
    using Opening = Core::Result<std::unique_ptr<KeySession>, TokenFailure>;

    // The state of the chosen token's PIN as it says now; TokenNotFound when it is gone.
    static TokenStatus status(CK_FUNCTION_LIST *api, const TokenCertificate &choice);

    // Logs in once to the token that holds choice, with pin unless the reader has its own
    // keypad, and to no other. A locked PIN, or an empty one, is not tried at all.
    static Opening open(CK_FUNCTION_LIST *api, const TokenCertificate &choice, Certificates::WipedBytes pin);

    ~KeySession();
    KeySession(const KeySession &) = delete;
    KeySession &operator=(const KeySession &) = delete;

    // RSA PKCS #1 v1.5 over SHA-256 of message: the digest is made here and the token signs
    // its DigestInfo, which gives the same bytes as a key in a file.
    TokenSignature sign(const QByteArray &message);

private:
    KeySession(CK_FUNCTION_LIST *api, CK_SLOT_ID slot);
    // The PIN's state as the token tells it now (before, when it cannot be asked).
    PinState pinStateNow(const PinState &before = {}) const;
    // A failure of call, in the shared result shape: what the module returned, and the
    // PIN's state after it, which counts the tries left.
    template <typename Answer>
    Answer failed(CK_RV rv, const char *call, const PinState &before = {}) const;

    CK_FUNCTION_LIST *m_api;
    CK_SLOT_ID m_slot;
    Session m_session;
    CK_OBJECT_HANDLE m_key = 0;
    bool m_loggedIn = false;
    bool m_alwaysAuthenticate = false;
    bool m_pinPad = false;
    Certificates::WipedBytes m_pin;  // kept only for a key that asks for it at every signature
};

} // namespace Tokens
