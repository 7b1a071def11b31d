// Starts a console program in the console this harness runs in, waits until the list it
// writes has its temporary file beside the output, sends it one of the console's control
// events, and ends with the program's exit status:
//   console_event EVENT OUTPUT LOG PROGRAM [ARGUMENTS...]
// EVENT is ctrl-c, ctrl-break, close, logoff or shutdown. OUTPUT is the list's output; its
// temporary file is OUTPUT, a dot and six letters or digits, with its ".gv-lock" beside it.
// The program's standard output and error go to LOG.out and LOG.err, its input is NUL; what
// the harness did, and how the event was delivered, goes to LOG.
//
// The program shares the harness's console and process group. Ctrl+C and Ctrl+Break go to
// that group through GenerateConsoleCtrlEvent, as the keys pressed in the console do (the
// harness ignores both itself). Where the console cannot send Ctrl+Break (Wine's sends Ctrl+C
// alone), and for the events no program can make a console send (the console closed,
// log-off, shutdown), the event is delivered as the console host itself delivers every
// event: a thread started in the program at kernel32's CtrlRoutine, with the event as its
// argument, which runs the program's handlers in order. (Not in a process group of its own:
// Wine's CtrlRoutine then drops every event, where Windows drops Ctrl+C alone.)
// The log says which way each event went.
//
// Exit status: the program's; 124 when it did not end in time after the event (it is then
// killed); 125 when the harness could not do its own work (the log says why).
#include <windows.h>

#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int notInTime = 124;
constexpr int harnessFailure = 125;
constexpr DWORD temporaryWaitMilliseconds = 120000;
constexpr DWORD endWaitMilliseconds = 60000;

FILE *logFile = nullptr;

void say(const wchar_t *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfwprintf(logFile, format, arguments);
    va_end(arguments);
    std::fputwc(L'\n', logFile);
    std::fflush(logFile);
}

struct Event
{
    const wchar_t *name;
    DWORD code;
};

constexpr Event events[] = {
    {L"ctrl-c", CTRL_C_EVENT},        {L"ctrl-break", CTRL_BREAK_EVENT},
    {L"close", CTRL_CLOSE_EVENT},     {L"logoff", CTRL_LOGOFF_EVENT},
    {L"shutdown", CTRL_SHUTDOWN_EVENT},
};

// The keys reach the harness too; it stays to report.
BOOL WINAPI ignoreKeys(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// A command line argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += character;
    }
    text.append(backslashes * 2, L'\\');
    return text + L'"';
}

HANDLE inheritableFile(const std::wstring &path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool isTemporaryName(const std::wstring &name, const std::wstring &outputName)
{
    if (name.size() != outputName.size() + 7 || name.compare(0, outputName.size(), outputName) != 0 ||
        name[outputName.size()] != L'.')
        return false;
    for (std::size_t i = outputName.size() + 1; i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')))
            return false;
    }
    return true;
}

// The list's temporary file, once it holds codes and its lock stands beside it.
bool temporaryFileWritten(const std::wstring &output)
{
    const std::size_t separator = output.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : output.substr(0, separator + 1);
    const std::wstring outputName = output.substr(folder.size());
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((output + L".*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool written = false;
    do {
        const std::wstring name = found.cFileName;
        if (isTemporaryName(name, outputName) && (found.nFileSizeHigh > 0 || found.nFileSizeLow > 1024) &&
            GetFileAttributesW((folder + name + L".gv-lock").c_str()) != INVALID_FILE_ATTRIBUTES)
            written = true;
    } while (!written && FindNextFileW(search, &found));
    FindClose(search);
    return written;
}

// The console host's way: a thread in the process at CtrlRoutine, which kernel32 places at
// the same address in every process of the session.
bool deliverAsConsoleHost(HANDLE process, DWORD event)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (!routine) {
        say(L"kernel32 has no CtrlRoutine");
        return false;
    }
    const HANDLE thread =
        CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void *>(ULONG_PTR(event)), 0, nullptr);
    if (!thread) {
        say(L"CreateRemoteThread failed: error %lu", GetLastError());
        return false;
    }
    CloseHandle(thread);
    say(L"delivered: thread at CtrlRoutine");
    return true;
}

bool deliver(const Event &event, HANDLE program)
{
    if (event.code == CTRL_C_EVENT || event.code == CTRL_BREAK_EVENT) {
        if (GenerateConsoleCtrlEvent(event.code, 0)) {
            say(L"delivered: GenerateConsoleCtrlEvent");
            return true;
        }
        say(L"GenerateConsoleCtrlEvent(%ls) failed: error %lu", event.name, GetLastError());
        // Ctrl+C, which every console sends, must come this way.
        if (event.code == CTRL_C_EVENT)
            return false;
    }
    return deliverAsConsoleHost(program, event.code);
}

int run(int argc, wchar_t **argv)
{
    if (argc < 5) {
        std::fwprintf(stderr, L"usage: console_event EVENT OUTPUT LOG PROGRAM [ARGUMENTS...]\n");
        return harnessFailure;
    }
    const std::wstring log = argv[3];
    logFile = _wfopen(log.c_str(), L"w");
    if (!logFile)
        return harnessFailure;
    const Event *event = nullptr;
    for (const Event &known : events) {
        if (std::wcscmp(known.name, argv[1]) == 0)
            event = &known;
    }
    if (!event) {
        say(L"unknown event %ls", argv[1]);
        return harnessFailure;
    }
    if (!GetConsoleWindow()) {
        say(L"no console");
        return harnessFailure;
    }
    SetConsoleCtrlHandler(ignoreKeys, TRUE);

    std::wstring commandLine;
    for (int i = 4; i < argc; ++i)
        commandLine += (i > 4 ? L" " : L"") + quoted(argv[i]);
    const HANDLE input = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = inheritableFile(log + L".out", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE error = inheritableFile(log + L".err", GENERIC_WRITE, CREATE_ALWAYS);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE) {
        say(L"the program's standard files could not be opened: error %lu", GetLastError());
        return harnessFailure;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION program{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &program)) {
        say(L"the program could not be started: error %lu", GetLastError());
        return harnessFailure;
    }
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);

    const std::wstring listOutput = argv[2];
    const ULONGLONG waitStart = GetTickCount64();
    bool written = false;
    while (!(written = temporaryFileWritten(listOutput)) && GetTickCount64() - waitStart < temporaryWaitMilliseconds &&
           WaitForSingleObject(program.hProcess, 50) == WAIT_TIMEOUT) {
    }
    DWORD status = 0;
    if (!written) {
        if (WaitForSingleObject(program.hProcess, 0) == WAIT_OBJECT_0) {
            GetExitCodeProcess(program.hProcess, &status);
            say(L"the list's temporary file never appeared; the program ended with %lu", status);
        } else {
            say(L"the list's temporary file never appeared");
            TerminateProcess(program.hProcess, notInTime);
        }
        return harnessFailure;
    }
    say(L"temporary file seen; sending %ls", event->name);
    if (!deliver(*event, program.hProcess)) {
        TerminateProcess(program.hProcess, harnessFailure);
        return harnessFailure;
    }
    if (WaitForSingleObject(program.hProcess, endWaitMilliseconds) != WAIT_OBJECT_0) {
        say(L"the program did not end after %ls", event->name);
        TerminateProcess(program.hProcess, notInTime);
        return notInTime;
    }
    GetExitCodeProcess(program.hProcess, &status);
    say(L"exit status %lu", status);
    return int(status);
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return harnessFailure;
    const int status = run(argc, argv);
    LocalFree(argv);
    if (logFile)
        std::fclose(logFile);
    return status;
}
