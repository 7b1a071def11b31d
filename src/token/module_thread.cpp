/*
 * Runs queued tasks one at a time on a single thread, with the mutex guarding the queue and the
 * stop flag.
 */
#include "token/module_thread.h"

namespace Tokens {

ModuleThread::ModuleThread() : m_thread([this] { run(); })
{
}

ModuleThread::~ModuleThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ModuleThread::enqueue(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void ModuleThread::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Woken with an empty queue means stopping; tasks queued earlier have run by then.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs outside the lock, so others can queue meanwhile.
        task();
    }
}

} // namespace Tokens
