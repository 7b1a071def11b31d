#include "windows_store/system_error.h"

#include <windows.h>

namespace WindowsStore {

StoreFailure failureFromError(unsigned long error)
{
    switch (error) {
    case 0x80090016UL:  // NTE_BAD_KEYSET: no such container
    case 0x8009000DUL:  // NTE_NO_KEY
    case 0x80090011UL:  // NTE_NOT_FOUND
    case 0x8009200BUL:  // CRYPT_E_NO_KEY_PROPERTY
    case 0x80090019UL:  // NTE_KEYSET_NOT_DEF: the provider itself is not installed
        return StoreFailure::KeyNotOnThisComputer;
    case 0x8010000CUL:  // SCARD_E_NO_SMARTCARD
    case 0x80100069UL:  // SCARD_W_REMOVED_CARD
    case 0x80100017UL:  // SCARD_E_READER_UNAVAILABLE
    case 0x8010002EUL:  // SCARD_E_NO_READERS_AVAILABLE
    case 0x80090030UL:  // NTE_DEVICE_NOT_READY
        return StoreFailure::TokenRemoved;
    case 0x8010006EUL:  // SCARD_W_CANCELLED_BY_USER
    case 0x80100002UL:  // SCARD_E_CANCELLED
    case 0x800704C7UL:  // HRESULT_FROM_WIN32(ERROR_CANCELLED)
    case 0x000004C7UL:  // ERROR_CANCELLED
    case 0x80090036UL:  // NTE_USER_CANCELLED
        return StoreFailure::PinCancelled;
    case 0x8010006BUL:  // SCARD_W_WRONG_CHV
        return StoreFailure::WrongPin;
    case 0x8010006CUL:  // SCARD_W_CHV_BLOCKED
        return StoreFailure::PinLocked;
    case 0x80090008UL:  // NTE_BAD_ALGID
    case 0x80090029UL:  // NTE_NOT_SUPPORTED
        return StoreFailure::AlgorithmRefused;
    default:
        return StoreFailure::KeyRefused;
    }
}

QString systemErrorText(unsigned long error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString words;
    if (length && text)
        words = QString::fromWCharArray(text, int(length)).trimmed();
    if (text)
        LocalFree(text);
    const QString code = QStringLiteral("0x%1").arg(qulonglong(error), 8, 16, QLatin1Char('0'));
    return words.isEmpty() ? code : QStringLiteral("%1 (%2)").arg(words, code);
}

} // namespace WindowsStore
