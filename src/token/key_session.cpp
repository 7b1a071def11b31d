/*
 * Opens a logged-in session for one certificate's private key and signs with it. open() refuses
 * what can be refused without a login, then logs in, finds the key by the certificate's id and
 * checks its type; a KeySession is handed out only when all of that worked. sign() then makes a
 * DigestInfo and has the token sign it, logging in again first if the key demands it. Failed
 * module calls mostly pass through failed(), which pairs the return code with the PIN's state read
 * after the failure.
 */
#include "token/key_session.h"

#include "token/certificate_listing.h"

#include <QCryptographicHash>

namespace Tokens {

namespace {

// What a failed call means to the user.
TokenFailure failureOf(CK_RV rv)
{
    // Codes are grouped by what the user can do about them; the exact code still reaches the
    // diagnostics through failed().
    switch (rv) {
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
        return TokenFailure::WrongPin;
    case CKR_PIN_LOCKED:
        return TokenFailure::PinLocked;
    case CKR_FUNCTION_CANCELED:
    case CKR_CANCEL:
        return TokenFailure::PinMissing;
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SESSION_CLOSED:
        return TokenFailure::TokenRemoved;
    case CKR_MECHANISM_INVALID:
    case CKR_MECHANISM_PARAM_INVALID:
    case CKR_KEY_TYPE_INCONSISTENT:
    case CKR_KEY_FUNCTION_NOT_PERMITTED:
        return TokenFailure::MechanismNotSupported;
    default:
        return TokenFailure::TokenError;
    }
}

// The DER DigestInfo of a SHA-256 digest: what PKCS #1 v1.5 pads and signs.
QByteArray sha256DigestInfo(const QByteArray &message)
{
    static const char prefix[] = "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20";
    // The prefix contains a zero byte, so its length comes from sizeof, less the terminator: 19
    // bytes, and 51 with the 32 of the digest.
    return QByteArray(prefix, sizeof prefix - 1) + QCryptographicHash::hash(message, QCryptographicHash::Sha256);
}

CK_RV logIn(CK_FUNCTION_LIST *api, CK_SESSION_HANDLE session, CK_USER_TYPE user, bool pinPad,
            const Certificates::WipedBytes &pin)
{
    // A reader with its own keypad asks for the PIN itself when given none.
    auto *text = pinPad ? nullptr : reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.data()));
    // A null PIN of length 0 is how PKCS #11 asks for entry on the reader's keypad.
    return api->C_Login(session, user, text, pinPad ? 0 : CK_ULONG(pin.size()));
}

} // namespace

TokenStatus KeySession::status(CK_FUNCTION_LIST *api, const TokenCertificate &choice)
{
    const std::optional<PresentToken> token = findTokenOf(api, choice);
    if (!token)
        return tokenFailure<TokenStatus>(TokenFailure::TokenNotFound);
    return TokenStatus::success(PinState::fromTokenFlags(token->info.flags));
}

KeySession::KeySession(CK_FUNCTION_LIST *api, CK_SLOT_ID slot) : m_api(api), m_slot(slot), m_session(api, slot)
{
}

KeySession::~KeySession()
{
    // This body runs before the members are destroyed, so the session is still open for the
    // logout.
    if (m_loggedIn)
        m_api->C_Logout(m_session.handle());
}

template <typename Answer>
Answer KeySession::failed(CK_RV rv, const char *call, const PinState &before) const
{
    return tokenFailure<Answer>(failureOf(rv), pinStateNow(before),
                                QLatin1String(call) + QStringLiteral(": ") + returnValueName(rv));
}

PinState KeySession::pinStateNow(const PinState &before) const
{
    // A refused login can change the flags, so they are read again. When the token no longer
    // answers, the state from before stands.
    PinState state = before;
    CK_TOKEN_INFO info = {};
    if (m_api->C_GetTokenInfo(m_slot, &info) == CKR_OK)
        state = PinState::fromTokenFlags(info.flags);
    state.pinPad = m_pinPad;
    return state;
}

KeySession::Opening KeySession::open(CK_FUNCTION_LIST *api, const TokenCertificate &choice,
                                     Certificates::WipedBytes pin)
{
    const std::optional<PresentToken> token = findTokenOf(api, choice);
    if (!token)
        return tokenFailure<Opening>(TokenFailure::TokenNotFound);
    const PinState state = PinState::fromTokenFlags(token->info.flags);
    // These checks come before C_Login because a wrong try can bring the token closer to locking
    // its PIN.
    if (state.locked)
        return tokenFailure<Opening>(TokenFailure::PinLocked, state);
    if (!state.pinPad && pin.isEmpty())
        return tokenFailure<Opening>(TokenFailure::PinMissing, state);
    CK_MECHANISM_INFO mechanism = {};
    const CK_RV mechanismRv = api->C_GetMechanismInfo(token->slot, CKM_RSA_PKCS, &mechanism);
    // Only a clear no stops here: the mechanism is unknown, or known but not for signing. Another
    // error from this query is left for the later calls to show.
    if (mechanismRv == CKR_MECHANISM_INVALID || (mechanismRv == CKR_OK && !(mechanism.flags & CKF_SIGN))) {
        return tokenFailure<Opening>(TokenFailure::MechanismNotSupported, state,
                                     QStringLiteral("C_GetMechanismInfo(CKM_RSA_PKCS): ")
                                         + returnValueName(mechanismRv));
    }

    // From here on every early return destroys the session, which logs out if the login below was
    // made here.
    std::unique_ptr<KeySession> session(new KeySession(api, token->slot));
    session->m_pinPad = state.pinPad;
    if (!session->m_session.isOpen()) {
        return session->failed<Opening>(session->m_session.openResult(), "C_OpenSession", state);
    }
    const CK_RV loginRv = logIn(api, session->m_session.handle(), CKU_USER, state.pinPad, pin);
    // An existing login on the token serves as well, since PKCS #11 shares the login state among
    // an application's sessions on it.
    if (loginRv != CKR_OK && loginRv != CKR_USER_ALREADY_LOGGED_IN) {
        return session->failed<Opening>(loginRv, "C_Login", state);
    }
    // False when the login was already there, so the destructor does not end a login this object
    // did not make.
    session->m_loggedIn = loginRv == CKR_OK;

    CK_OBJECT_CLASS privateKeyClass = CKO_PRIVATE_KEY;
    QByteArray id = choice.id;
    CK_RV findRv = CKR_OK;
    const std::vector<CK_OBJECT_HANDLE> keys =
        findObjects(api, session->m_session.handle(),
                    {{CKA_CLASS, &privateKeyClass, sizeof privateKeyClass}, {CKA_ID, id.data(), CK_ULONG(id.size())}},
                    findRv);
    // An empty result has two meanings: the search worked and no key has this id, or the search
    // itself failed.
    if (keys.empty()) {
        return findRv == CKR_OK ? tokenFailure<Opening>(TokenFailure::KeyNotFound, state)
                                : session->failed<Opening>(findRv, "C_FindObjects", state);
    }
    session->m_key = keys.front();
    const QByteArray keyType =
        attributeValue(api, session->m_session.handle(), session->m_key, CKA_KEY_TYPE).value_or(QByteArray());
    // A key whose type cannot be read is taken as RSA; only a type that was read and differs is
    // refused.
    CK_KEY_TYPE type = CKK_RSA;
    if (keyType.size() == sizeof type)
        memcpy(&type, keyType.constData(), sizeof type);
    if (type != CKK_RSA) {
        return tokenFailure<Opening>(TokenFailure::MechanismNotSupported, state,
                                     QStringLiteral("CKA_KEY_TYPE 0x%1").arg(type, 0, 16));
    }
    const QByteArray always =
        attributeValue(api, session->m_session.handle(), session->m_key, CKA_ALWAYS_AUTHENTICATE).value_or(QByteArray());
    session->m_alwaysAuthenticate = always.size() == 1 && always.at(0) != 0;
    // Otherwise the PIN is not needed after the login and goes when open() returns.
    if (session->m_alwaysAuthenticate)
        session->m_pin = std::move(pin);
    return Opening::success(std::move(session));
}

TokenSignature KeySession::sign(const QByteArray &message)
{
    QByteArray digestInfo = sha256DigestInfo(message);
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    // The signature is begun before the extra login because a context-specific login applies to
    // the operation already under way.
    CK_RV rv = m_api->C_SignInit(m_session.handle(), &mechanism, m_key);
    if (rv != CKR_OK) {
        return failed<TokenSignature>(rv, "C_SignInit");
    }
    if (m_alwaysAuthenticate) {
        rv = logIn(m_api, m_session.handle(), CKU_CONTEXT_SPECIFIC, m_pinPad, m_pin);
        if (rv != CKR_OK) {
            // The failure is built before the call below, so the PIN state in it is the one right
            // after the refused login.
            const TokenSignature refused = failed<TokenSignature>(rv, "C_Login(CKU_CONTEXT_SPECIFIC)");
            // The operation begun is ended, so the session can sign again.
            CK_ULONG none = 0;
            m_api->C_Sign(m_session.handle(), nullptr, 0, nullptr, &none);
            return refused;
        }
    }
    // Room for an 8192-bit key: one call, as some modules ask for the PIN again at every call.
    QByteArray signature(1024, Qt::Uninitialized);
    // Goes in as the room available and comes back as the signature's length: 256 for a 2048-bit
    // key, out of the 1024 offered.
    CK_ULONG length = CK_ULONG(signature.size());
    auto *data = reinterpret_cast<CK_BYTE *>(digestInfo.data());
    rv = m_api->C_Sign(m_session.handle(), data, CK_ULONG(digestInfo.size()),
                       reinterpret_cast<CK_BYTE *>(signature.data()), &length);
    // The module has put the needed length in length, and this result leaves the operation active,
    // so C_Sign is repeated without a new C_SignInit.
    if (rv == CKR_BUFFER_TOO_SMALL) {
        signature.resize(qsizetype(length));
        rv = m_api->C_Sign(m_session.handle(), data, CK_ULONG(digestInfo.size()),
                           reinterpret_cast<CK_BYTE *>(signature.data()), &length);
    }
    if (rv != CKR_OK) {
        return failed<TokenSignature>(rv, "C_Sign");
    }
    // Cuts off the unused, uninitialised rest of the buffer.
    signature.resize(qsizetype(length));
    return TokenSignature::success(signature);
}

} // namespace Tokens
