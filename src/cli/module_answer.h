#pragma once

#include "cli/interruption.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace Cli {

// Waits until answeredWithin(t), which waits at most t, says the answer came (true), or until
// the user interrupts the run (false).
inline bool waitUnlessInterrupted(const std::function<bool(std::chrono::milliseconds)> &answeredWithin)
{
    using namespace std::chrono_literals;
    while (!answeredWithin(50ms)) {
        if (interrupted())
            return false;
    }
    return true;
}

// The module's answer, or nothing once the user interrupts the run (Ctrl+C, SIGTERM): a
// module may take as long as it likes (a reader waiting for its keypad) or never answer at
// all (a module that hangs), and the run must still end when the user says so.
template <typename T>
std::optional<T> answerUnlessInterrupted(std::future<T> answer)
{
    if (!waitUnlessInterrupted([&answer](std::chrono::milliseconds time) {
            return answer.wait_for(time) == std::future_status::ready;
        }))
        return std::nullopt;
    return answer.get();
}

// The module's answer; an interruption meanwhile ends the run there (endInterruptedRun), the
// module's thread left where it is. For waits before anything is written.
template <typename T>
T answerOrEndRun(std::future<T> answer)
{
    std::optional<T> answered = answerUnlessInterrupted(std::move(answer));
    if (!answered)
        endInterruptedRun();
    return std::move(*answered);
}

} // namespace Cli
