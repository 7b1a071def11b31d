#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <future>

namespace Gui {

// The module's answer, while the window goes on painting but takes no input: a reader with
// its own keypad can wait for the user for as long as it likes.
template <typename T>
T waitForModule(QWidget *window, std::future<T> answer)
{
    using namespace std::chrono_literals;
    if (answer.wait_for(100ms) != std::future_status::ready) {
        window->setEnabled(false);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&answer, &loop] {
            if (answer.wait_for(0ms) == std::future_status::ready)
                loop.quit();
        });
        poll.start(20);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        window->setEnabled(true);
    }
    return answer.get();
}

} // namespace Gui
