#pragma once

#include "platform/EventLoop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records the messages, pauses and event passes the program asked for, without
// waiting; runs the claim on a worker like a toolkit would when told to.
class FakeEventLoop : public events::EventLoop {
public:
    FakeEventLoop() { events::setEventLoop(this); }
    ~FakeEventLoop() override { events::setEventLoop(nullptr); }

    struct Message {
        std::u16string text;
        std::u16string title;
        int closesAfter = 0; // milliseconds; 0: waits for OK
    };

    std::vector<Message> messages;
    std::vector<Message> questions; // MsgBoxQuestion's, answered with answerYes
    bool answerYes = false;
    std::vector<int> sleeps;
    std::function<void(int ms)> sleepHook; // called on every Sleep
    int doEvents = 0;
    bool threaded = false; // run the claim on a worker as the toolkits do
    // With `threaded`: how the work runs and how the worker reaches the
    // user-interface thread; a toolkit's own when a test sets them, else a
    // worker thread and a queue that this (the calling) thread serves.
    std::function<void(const std::function<void()>&)> runWithEvents;
    std::function<void(const std::function<void()>&)> onUiThread;
    std::function<void()> whileWorking; // called on the calling thread while the worker runs
    int backgroundRuns = 0;
    os::HWND watchedWindow = nullptr;
    std::function<void()> endWithWindow; // what EndWithWindow was told to call

    void MsgBoxCritical(const std::u16string& text, const std::u16string& title) override
    {
        messages.push_back({text, title});
    }
    void MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds) override
    {
        messages.push_back({text, title, milliseconds});
    }
    bool MsgBoxQuestion(const std::u16string& text, const std::u16string& title) override
    {
        questions.push_back({text, title});
        return answerYes;
    }
    void DoEvents() override { ++doEvents; }
    void Sleep(int ms) override
    {
        sleeps.push_back(ms);
        if (sleepHook) {
            sleepHook(ms);
        }
    }
    void EndWithWindow(os::HWND window, std::function<void()> end) override
    {
        watchedWindow = window;
        endWithWindow = std::move(end);
    }
    void RunWhileHandlingEvents(const std::function<void()>& work) override
    {
        ++backgroundRuns;
        if (!threaded) {
            work();
        } else if (runWithEvents) {
            runWithEvents(work);
        } else {
            runOnWorker(work);
        }
    }
    void OnUiThread(const std::function<void()>& fn) override
    {
        if (!threaded || std::this_thread::get_id() == m_uiThread) {
            fn();
        } else if (onUiThread) {
            onUiThread(fn);
        } else {
            std::unique_lock lock(m_mutex);
            bool done = false;
            m_tasks.push_back([&] {
                fn();
                std::lock_guard inner(m_mutex);
                done = true;
            });
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return done; });
        }
    }

    /// The thread the program's windows live on.
    std::thread::id uiThread() const { return m_uiThread; }

private:
    // Runs `work` on a worker while this thread serves the worker's requests
    // (OnUiThread) and calls whileWorking between them.
    void runOnWorker(const std::function<void()>& work)
    {
        std::exception_ptr error;
        bool finished = false;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(m_mutex);
            finished = true;
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        while (!finished || !m_tasks.empty()) {
            m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return finished || !m_tasks.empty(); });
            while (!m_tasks.empty()) {
                auto task = std::move(m_tasks.front());
                m_tasks.pop_front();
                lock.unlock();
                task();
                lock.lock();
                m_changed.notify_all();
            }
            if (whileWorking && !finished) {
                lock.unlock();
                whileWorking();
                lock.lock();
            }
        }
        lock.unlock();
        worker.join();
        if (error) {
            std::rethrow_exception(error);
        }
    }

    std::thread::id m_uiThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
};
