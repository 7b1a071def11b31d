#include "windows_store/thread_window.h"

#include <windows.h>

namespace WindowsStore {

bool threadShowsAWindow(quintptr threadId)
{
    bool shown = false;
    EnumThreadWindows(
        DWORD(threadId),
        [](HWND window, LPARAM found) -> BOOL {
            if (!IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<bool *>(found) = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

} // namespace WindowsStore
