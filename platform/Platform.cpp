#include "platform/Platform.h"

#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

namespace {
Platform* current = nullptr;
}

Platform& platform()
{
    if (current == nullptr) {
        std::abort(); // start-up installs a platform before anything asks for it
    }
    return *current;
}

void setPlatform(Platform* p)
{
    current = p;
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
                error = std::current_exception();
            }
            finished();
        });
    } catch (const std::system_error&) {
        work(); // no thread to be had: the work runs here, as it once did
        return;
    }
    wait();
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
}
