/*
 * Keeps the event loop in use and runs work on a second thread while the caller waits, with errors
 * carried back to the caller.
 */
#include "platform/EventLoop.h"

#include "platform/Installed.h"

#include <exception>
#include <system_error>
#include <thread>

namespace events {

EventLoop& eventLoop()
{
    return Installed<EventLoop>::get();
}

void setEventLoop(EventLoop* loop)
{
    Installed<EventLoop>::set(loop);
}

void RunOnWorkerThread(const std::function<void()>& work, const std::function<void()>& finished,
                       const std::function<void()>& wait)
{
    std::exception_ptr error;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                // An exception leaving the thread's function would end the program; it is read
                // only after the join.
                error = std::current_exception();
            }
            finished();
        });
    } catch (const std::system_error&) {
        // Here neither finished nor wait is called.
        work(); // no thread to be had: the work runs here, as it once did
        return;
    }
    wait();
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace events
