// A stand-in for openssl.exe that appends "<first argument> <process id>" to the file that
// GV_TEST_LOG names, then waits a minute, as a tool that hangs would.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (const char *log = std::getenv("GV_TEST_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s %lu\n", argc > 1 ? argv[1] : "", GetCurrentProcessId());
            std::fclose(file);
        }
    }
    Sleep(60000);
    return 0;
}
