// How much longer the program takes to show its window, and how much more memory it
// needs at its peak, than the smallest Qt Widgets program with a window that shows text.
//
// Runs, alternately in one run, two probes built beside this program with the same
// compiler flags: startup_probe_form (the program's own start-up, TForm1) and
// startup_probe_smallest (a label and a line edit in a window of the same size). Each ends as
// soon as its window has been painted for the first time. For every run it takes the wall
// time from spawn to exit and the peak resident set size the kernel reports for the child,
// and prints the median of each for both probes and the two ratios ours / smallest. The goal
// is at most 1.1 for each.
//
// The probes need a display: run it as `xvfb-run -a bench_startup 20`, or with
// QT_QPA_PLATFORM=offscreen in the environment. The environment is handed to the probes
// as it is.
//
// Usage: bench_startup [runs]    (default 20, after one warm-up run of each probe)
// Exit status: 0 when every probe run ended well (whether the goal is met or not),
// 1 when a probe could not be started or did not exit with status 0, 2 on a bad argument.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int defaultRuns = 20;
constexpr double goal = 1.1;

struct Probe
{
    const char *label;
    const char *path;
    std::vector<double> milliseconds;
    std::vector<double> peakKiB;
};

struct RunResult
{
    bool ok = false;
    double milliseconds = 0;
    long peakKiB = 0;
    std::string failure;
};

double now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// What the probe wrote to its standard error, read back from the start of `file`, which
// is then emptied for the next run.
std::string takeOutput(int file)
{
    std::string text;
    char buffer[4096];
    if (lseek(file, 0, SEEK_SET) == 0) {
        ssize_t got;
        while ((got = read(file, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
    }
    if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0)
        text += "\n(the probe's error output could not be emptied: " + std::string(std::strerror(errno)) + ")";
    return text;
}

// Runs the probe once, its standard output thrown away and its standard error kept in
// `errorFile` in case it fails.
RunResult runProbe(const char *path, int errorFile)
{
    RunResult result;
    const double start = now();
    const pid_t child = fork();
    if (child < 0) {
        result.failure = std::string("fork failed: ") + std::strerror(errno);
        return result;
    }
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
        }
        dup2(errorFile, STDERR_FILENO);
        char *const arguments[] = {const_cast<char *>(path), nullptr};
        execv(path, arguments);
        std::fprintf(stderr, "%s could not be started: %s\n", path, std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    rusage usage{};
    pid_t waited;
    do
        waited = wait4(child, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    result.milliseconds = now() - start;
    const std::string output = takeOutput(errorFile);

    if (waited < 0) {
        result.failure = std::string("wait4 failed: ") + std::strerror(errno);
        return result;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.ok = true;
        result.peakKiB = usage.ru_maxrss;  // KiB on Linux
        return result;
    }
    result.failure = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                       : "killed by signal " + std::to_string(WTERMSIG(status));
    if (!output.empty())
        result.failure += ", saying:\n" + output;
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printLine(const Probe &probe)
{
    const auto [fastest, slowest] = std::minmax_element(probe.milliseconds.begin(), probe.milliseconds.end());
    const auto [smallest, largest] = std::minmax_element(probe.peakKiB.begin(), probe.peakKiB.end());
    std::printf("  %s time median %7.1f ms  (min %.1f, max %.1f)   peak RSS median %7.0f KiB  (min %.0f, max %.0f)\n",
                probe.label, median(probe.milliseconds), *fastest, *slowest, median(probe.peakKiB), *smallest,
                *largest);
}

void printRatio(const char *what, double ratio)
{
    std::printf("  ratio ours/smallest, %s: %.3f  (goal: at most %.1f) -> %s\n", what, ratio, goal,
                ratio <= goal ? "met" : "NOT met");
}

// 0 and negative numbers are no count of runs; neither is trailing text.
bool parseRuns(int argc, char *argv[], int *runs)
{
    *runs = defaultRuns;
    if (argc < 2)
        return true;
    if (argc > 2)
        return false;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || value <= 0 || value > 100000)
        return false;
    *runs = static_cast<int>(value);
    return true;
}

const char *environmentOr(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 0;
    if (!parseRuns(argc, argv, &runs)) {
        std::fprintf(stderr, "usage: bench_startup [runs]   (a positive whole number, default %d)\n", defaultRuns);
        return 2;
    }

    char errorTemplate[] = "/tmp/bench_startup-XXXXXX";
    const int errorFile = mkstemp(errorTemplate);
    if (errorFile < 0) {
        std::fprintf(stderr, "no temporary file for the probes' error output: %s\n", std::strerror(errno));
        return 1;
    }
    unlink(errorTemplate);

    Probe probes[] = {
        {"ours  (TForm1)       ", GV_STARTUP_PROBE_FORM, {}, {}},
        {"smallest (label, line edit)", GV_STARTUP_PROBE_SMALLEST, {}, {}},
    };
    for (Probe &probe : probes) {
        probe.milliseconds.reserve(static_cast<size_t>(runs));
        probe.peakKiB.reserve(static_cast<size_t>(runs));
    }

    // One warm-up run of each, then the rounds; the one that goes first changes every
    // round, so neither always follows the other.
    for (int round = -1; round < runs; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            Probe &probe = probes[(round + turn + 2) % 2];
            const RunResult result = runProbe(probe.path, errorFile);
            if (!result.ok) {
                std::fprintf(stderr, "%s: %s %s\n", round < 0 ? "warm-up" : ("round " + std::to_string(round + 1)).c_str(),
                             probe.path, result.failure.c_str());
                std::fprintf(stderr, "(the probes need a display: run this under xvfb-run -a, or with "
                                     "QT_QPA_PLATFORM=offscreen)\n");
                return 1;
            }
            if (round >= 0) {
                probe.milliseconds.push_back(result.milliseconds);
                probe.peakKiB.push_back(static_cast<double>(result.peakKiB));
            }
        }
    }

    std::printf("start-up to the first paint of the window (QT_QPA_PLATFORM=%s, DISPLAY=%s): %d runs of each, "
                "alternated, after a warm-up run of each\n",
                environmentOr("QT_QPA_PLATFORM", "(unset)"), environmentOr("DISPLAY", "(unset)"), runs);
    for (const Probe &probe : probes)
        printLine(probe);
    printRatio("time    ", median(probes[0].milliseconds) / median(probes[1].milliseconds));
    printRatio("peak RSS", median(probes[0].peakKiB) / median(probes[1].peakKiB));
    return 0;
}
