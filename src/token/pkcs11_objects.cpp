/*
 * Wraps the raw PKCS #11 calls that list tokens, open sessions, search objects and read
 * attributes. Lists and attribute values of unknown size take two calls, one for the length and
 * one for the data. The searches and reads need a handle from an open Session, which must outlive
 * them.
 */
#include "token/pkcs11_objects.h"

namespace Tokens {

namespace {

// Far more than any token holds: a module that never ends a search is not waited for.
constexpr size_t maximumObjects = 4096;

} // namespace

QString paddedText(const CK_UTF8CHAR *text, size_t size)
{
    // Trims from the end only, so blanks inside the text stay and an all-blank field gives an
    // empty string.
    size_t length = size;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0'))
        --length;
    return QString::fromUtf8(reinterpret_cast<const char *>(text), qsizetype(length));
}

std::vector<PresentToken> presentTokens(CK_FUNCTION_LIST *api, CK_RV &rv)
{
    std::vector<CK_SLOT_ID> slotIds;
    CK_ULONG count = 0;
    // The list can grow between the two calls, when a token is plugged in meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A null buffer asks for the count alone. If the list outgrows the buffer in all three
        // rounds, rv stays CKR_BUFFER_TOO_SMALL and the result is empty.
        rv = api->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK)
            return {};
        slotIds.resize(count);
        rv = api->C_GetSlotList(CK_TRUE, slotIds.data(), &count);
        if (rv != CKR_BUFFER_TOO_SMALL)
            break;
    }
    if (rv != CKR_OK)
        return {};
    // The second call may report fewer slots than the first; without this, leftover zero entries
    // would be queried as slot 0.
    slotIds.resize(count);

    std::vector<PresentToken> tokens;
    for (const CK_SLOT_ID slot : slotIds) {
        PresentToken token;
        token.slot = slot;
        if (api->C_GetTokenInfo(slot, &token.info) == CKR_OK && (token.info.flags & CKF_TOKEN_INITIALIZED))
            tokens.push_back(token);
    }
    return tokens;
}

Session::Session(CK_FUNCTION_LIST *api, CK_SLOT_ID slot) : m_api(api)
{
    m_openResult = api->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &m_handle);
    m_open = m_openResult == CKR_OK;
}

Session::~Session()
{
    if (m_open)
        m_api->C_CloseSession(m_handle);
}

std::optional<QByteArray> attributeValue(CK_FUNCTION_LIST *api, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                         CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    if (api->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK
        || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return std::nullopt;
    QByteArray value(qsizetype(attribute.ulValueLen), Qt::Uninitialized);
    attribute.pValue = value.data();
    if (api->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK
        || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > CK_ULONG(value.size()))
        return std::nullopt;
    // The second call may write less than the announced length, so the uninitialised tail is cut
    // off.
    value.resize(qsizetype(attribute.ulValueLen));
    return value;
}

std::vector<CK_OBJECT_HANDLE> findObjects(CK_FUNCTION_LIST *api, CK_SESSION_HANDLE session,
                                          std::vector<CK_ATTRIBUTE> matching, CK_RV &rv)
{
    std::vector<CK_OBJECT_HANDLE> found;
    rv = api->C_FindObjectsInit(session, matching.data(), CK_ULONG(matching.size()));
    if (rv != CKR_OK)
        return found;
    CK_OBJECT_HANDLE batch[32];
    // The limit is checked between batches, so the result can pass it slightly: 4095 found plus a
    // batch of 32 gives 4127.
    while (found.size() < maximumObjects) {
        CK_ULONG count = 0;
        rv = api->C_FindObjects(session, batch, CK_ULONG(std::size(batch)), &count);
        if (rv != CKR_OK || count == 0 || count > std::size(batch))
            break;
        found.insert(found.end(), batch, batch + count);
    }
    // Run after a failed batch too, since a search left active would block the session's next one.
    // Its own result is dropped, so rv still tells how the search went.
    api->C_FindObjectsFinal(session);
    return found;
}

} // namespace Tokens
