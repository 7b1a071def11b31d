#pragma once

#ifdef Q_OS_WIN
#include <qt_windows.h>

// True when the Windows test runs under Wine, which exports its own version from ntdll.
// Where Wine's cmd.exe is known to differ from Windows's, a test marks the check as an
// expected failure there, and keeps asserting what Windows does.
inline bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif
