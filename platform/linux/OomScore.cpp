#include "platform/linux/OomScore.h"

#include <fstream>
#include <mutex>
#include <string>

namespace oomscore {

namespace {
constexpr const char* kPath = "/proc/self/oom_score_adj";
constexpr int kHighest = 1000;

std::mutex lock;
std::optional<int> original; // set while raised

bool write(int value)
{
    std::ofstream out(kPath);
    out << value << '\n';
    out.flush();
    return static_cast<bool>(out);
}
} // namespace

std::optional<int> current()
{
    std::ifstream in(kPath);
    int value = 0;
    if (!(in >> value)) {
        return std::nullopt;
    }
    return value;
}

bool raise()
{
    std::lock_guard guard(lock);
    if (original) {
        return true;
    }
    const auto before = current();
    if (!before) {
        return false;
    }
    if (!write(kHighest)) {
        return false;
    }
    original = before;
    return true;
}

void restore()
{
    std::lock_guard guard(lock);
    if (original) {
        write(*original);
        original.reset();
    }
}

void whileOriginal(const std::function<void()>& start)
{
    std::lock_guard guard(lock);
    if (!original) {
        start();
        return;
    }
    // Lowered for the moment of the start only; the child copies the value then.
    if (!write(*original)) {
        return; // better not started than started as the kernel's first victim
    }
    start();
    write(kHighest);
}

} // namespace oomscore
