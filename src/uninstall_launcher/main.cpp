// Desinstalar.exe, what the Windows uninstall entry runs, and desinstalador.exe, the name
// scripts run (the same program under both names): it starts the installer's own uninstaller
// (GV_UNINSTALLER, in the same folder) from a copy of it in a fresh folder under %TEMP%, told
// with `_?=` which folder to remove, waits for it and ends with its exit status (0 removed,
// 3 a copy of the program was running, else failed). Started without `_?=`, or with it
// quoted, the installer's uninstaller would start such a copy itself and end at once with 0,
// whatever the copy then did; and it cannot remove its own folder while it runs from there.
// A `_?=` given here is dropped (folder_argument.h): this program names its own folder.
//
// Plain Win32, linked statically: nothing it loads comes from the folder the uninstaller
// empties. It shows nothing of its own unless it fails, and then, unless silent (/S), says
// why in a message box.

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "folder_argument.h"

namespace {

// The exit status when the uninstaller could not be started or waited for.
constexpr DWORD launcherFailedStatus = 2;

const wchar_t *const title = L"Desinstalar o Gerador de Código de Vinculação";

std::wstring modulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring folderOf(const std::wstring &path)
{
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The arguments as given, after the program's own name (quoted or not), untouched.
std::wstring argumentsGiven()
{
    const wchar_t *line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        if (*line == L'"')
            ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// Silent as the uninstaller is: /S among the arguments.
bool silent()
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return false;
    bool found = false;
    for (int i = 1; i < count; ++i) {
        if (lstrcmpW(arguments[i], L"/S") == 0)
            found = true;
    }
    LocalFree(arguments);
    return found;
}

std::wstring systemMessage(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message = length == 0 ? L"erro " + std::to_wstring(error) : std::wstring(text, length);
    if (text != nullptr)
        LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return message;
}

// Says what failed, unless silent, and that nothing was removed when the uninstaller never
// started.
DWORD fail(bool quiet, const std::wstring &what, DWORD error, bool nothingRemoved = true)
{
    if (!quiet) {
        std::wstring text = what + L"\r\n\r\n" + systemMessage(error);
        if (nothingRemoved)
            text += L"\r\n\r\nNada foi removido.";
        MessageBoxW(nullptr, text.c_str(), title, MB_OK | MB_ICONERROR);
    }
    return launcherFailedStatus;
}

// A folder of our own under %TEMP%, made here and so empty: the copy run from it is no
// other's, and nobody else's file is removed with it.
std::wstring freshTemporaryFolder(DWORD &error)
{
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) {
        error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
        return {};
    }
    const std::wstring base = std::wstring(temporary, length) + L"gerador-vinculacao-desinstalar-"
        + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring folder = base + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

// The copy's file may stay locked for a moment after its process ends.
void removeTemporaryCopy(const std::wstring &copy, const std::wstring &folder)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (DeleteFileW(copy.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
            break;
        Sleep(100);
    }
    // Not empty when the uninstaller moved this program's own file here to be removed at
    // restart: the folder then goes at restart too.
    RemoveDirectoryW(folder.c_str());
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    const bool quiet = silent();
    const std::wstring self = modulePath();
    const std::wstring folder = folderOf(self);
    if (folder.empty())
        return fail(quiet, L"Não foi possível saber de que pasta o desinstalador foi iniciado.", GetLastError());
    const std::wstring uninstaller = folder + L"\\" GV_UNINSTALLER;
    if (GetFileAttributesW(uninstaller.c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail(quiet, L"O desinstalador " + uninstaller + L" não pôde ser encontrado.", GetLastError());

    DWORD error = 0;
    const std::wstring temporaryFolder = freshTemporaryFolder(error);
    if (temporaryFolder.empty())
        return fail(quiet, L"Não foi possível criar uma pasta na pasta temporária do Windows.", error);
    const std::wstring copy = temporaryFolder + L"\\" GV_UNINSTALLER;
    if (!CopyFileW(uninstaller.c_str(), copy.c_str(), TRUE)) {
        error = GetLastError();
        RemoveDirectoryW(temporaryFolder.c_str());
        return fail(quiet, L"Não foi possível copiar o desinstalador para " + temporaryFolder + L".", error);
    }
    // Neither this program nor the copy keeps the program's folder as its working folder,
    // which would keep the folder from being removed.
    SetCurrentDirectoryW(temporaryFolder.c_str());

    // The folder goes last: the uninstaller takes the rest of the line, blanks and all.
    std::wstring arguments = UninstallLauncher::withoutFolderArguments(argumentsGiven());
    if (!arguments.empty())
        arguments += L" ";
    arguments += L"_?=" + folder;

    SHELLEXECUTEINFOW start = {};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    start.lpFile = copy.c_str();
    start.lpParameters = arguments.c_str();
    start.lpDirectory = temporaryFolder.c_str();
    start.nShow = SW_SHOWNORMAL;
    const bool started = ShellExecuteExW(&start) && start.hProcess != nullptr;
    error = started ? 0 : GetLastError();

    DWORD status = launcherFailedStatus;
    if (started) {
        if (WaitForSingleObject(start.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(start.hProcess, &status)) {
            error = GetLastError();
            status = launcherFailedStatus;
        }
        CloseHandle(start.hProcess);
    }

    // Out of the folder about to be removed, into the one it was made in.
    SetCurrentDirectoryW(folderOf(temporaryFolder).c_str());
    removeTemporaryCopy(copy, temporaryFolder);

    if (!started) {
        // The user said no to the administrator's permission: nothing to tell them.
        if (error == ERROR_CANCELLED)
            return launcherFailedStatus;
        return fail(quiet, L"Não foi possível iniciar o desinstalador.", error);
    }
    if (error != 0)
        return fail(quiet, L"Não foi possível saber como o desinstalador terminou.", error, false);
    return static_cast<int>(status);
}
