#pragma once

// One run of a program, timed from its start to its end, with the peak memory and the CPU
// time the system counts for it alone (POSIX: fork, exec and wait4).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <vector>

struct Measured
{
    int exitCode = -1;  // also when it could not start or was killed
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time together
    double peakMiB = 0;
};

// arguments[0] is the program's path; the environment is this process's. Standard output,
// when outputPath is given, goes to that file (opened by the child, truncated), and standard
// error then to the null device.
inline Measured runMeasured(const QStringList &arguments, const QString &outputPath = {})
{
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray output = QFile::encodeName(outputPath);

    Measured measured;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return measured;
    if (child == 0) {
        if (!output.isEmpty()
            && (!std::freopen(output.constData(), "w", stdout) || !std::freopen("/dev/null", "w", stderr)))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    while ((waited = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    if (waited != child)
        return measured;  // no status to read: not a run that ended well
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measured.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measured.peakMiB = usage.ru_maxrss / 1024.0;
    return measured;
}
