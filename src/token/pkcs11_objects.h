#pragma once

#include "token/pkcs11_api.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace Tokens {

// Calls made on the module thread only.

// A fixed-size, blank-padded text field of the module's information.
QString paddedText(const CK_UTF8CHAR *text, size_t size);

struct PresentToken
{
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info = {};
};

// The initialised tokens in the module's slots, in the module's order. A slot whose token
// cannot be read is left out; rv is the slot list's own outcome.
std::vector<PresentToken> presentTokens(CK_FUNCTION_LIST *api, CK_RV &rv);

// A session, closed when it goes.
class Session
{
public:
    Session(CK_FUNCTION_LIST *api, CK_SLOT_ID slot);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool isOpen() const { return m_open; }
    CK_RV openResult() const { return m_openResult; }
    CK_SESSION_HANDLE handle() const { return m_handle; }

private:
    CK_FUNCTION_LIST *m_api;
    CK_SESSION_HANDLE m_handle = 0;
    CK_RV m_openResult = CKR_OK;
    bool m_open = false;
};

// The attribute's value; nothing when the object has none or keeps it secret.
std::optional<QByteArray> attributeValue(CK_FUNCTION_LIST *api, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                         CK_ATTRIBUTE_TYPE type);

// The objects that match every attribute of the template; rv is the search's outcome.
std::vector<CK_OBJECT_HANDLE> findObjects(CK_FUNCTION_LIST *api, CK_SESSION_HANDLE session,
                                          std::vector<CK_ATTRIBUTE> matching, CK_RV &rv);

} // namespace Tokens
