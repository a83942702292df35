#include "platform/linux/OomScore.h"

#include "platform/procfs/HostFiles.h"
#include "platform/procfs/Meminfo.h"

#include <mutex>
#include <string>

namespace linuxos {

namespace oomscore {

namespace {
constexpr const char* kPath = "/proc/self/oom_score_adj";
constexpr int kHighest = 1000;

std::mutex lock;
std::optional<int> original; // set while raised

bool write(int value)
{
    return procfs::hostfiles::write(kPath, std::to_string(value) + '\n');
}
} // namespace

std::optional<int> current()
{
    // The kernel writes a signed decimal number and a newline.
    const auto text = procfs::hostfiles::read(kPath);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const bool negative = text->front() == '-';
    const auto magnitude = procfs::parseProcNumber(std::string_view(*text).substr(negative ? 1 : 0));
    if (!magnitude || *magnitude > kHighest) {
        return std::nullopt;
    }
    return static_cast<int>(negative ? -*magnitude : *magnitude);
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

} // namespace linuxos
