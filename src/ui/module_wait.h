#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace Gui {

// Runs the window's events, the window taking no input, until `answered` says the module
// answered (true), or until the user gives the wait up (false): "Cancelar" in the wait that
// shows once the module has been silent for a moment, or the window closed.
bool waitUntilAnswered(QWidget *window, const std::function<bool()> &answered);

// The module's answer; nothing when the user gave up waiting for it. A reader with its own
// keypad may wait for the user as long as it likes, and a module that hangs never answers:
// either way the user keeps a way out.
template <typename T>
std::optional<T> waitForModule(QWidget *window, std::future<T> answer)
{
    using namespace std::chrono_literals;
    const auto ready = [&answer] { return answer.wait_for(0ms) == std::future_status::ready; };
    if (answer.wait_for(100ms) != std::future_status::ready && !waitUntilAnswered(window, ready))
        return std::nullopt;
    return answer.get();
}

} // namespace Gui
