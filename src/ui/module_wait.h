#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace Gui {

// What the wait says, and when it keeps out of the way.
struct WaitOptions
{
    QString text;  // the module's wait when empty
    // True while another window of the process asks the user something (a token's own PIN
    // dialog): the wait is not shown over it, and shows once it has gone.
    std::function<bool()> userAskedElsewhere;
};

// Runs the window's events, the window taking no input, until `answered` says the module
// answered (true), or until the user gives the wait up (false): "Cancelar" in the wait that
// shows once the module has been silent for a moment, or the window closed.
bool waitUntilAnswered(QWidget *window, const std::function<bool()> &answered, const WaitOptions &options = {});

// The module's answer; nothing when the user gave up waiting for it. A reader with its own
// keypad may wait for the user as long as it likes, and a module that hangs never answers:
// either way the user keeps a way out.
template <typename T>
std::optional<T> waitForModule(QWidget *window, std::future<T> answer, const WaitOptions &options = {})
{
    using namespace std::chrono_literals;
    const auto ready = [&answer] { return answer.wait_for(0ms) == std::future_status::ready; };
    if (answer.wait_for(100ms) != std::future_status::ready && !waitUntilAnswered(window, ready, options))
        return std::nullopt;
    return answer.get();
}

} // namespace Gui
