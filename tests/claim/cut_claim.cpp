// A claim process for the tests that the system ends in the middle of a block:
// it really claims five blocks of the release's plan, telling each step, then
// half of the sixth, telling what it holds, and is killed as the kernel's
// out-of-memory killer would kill it, before the block is complete.
#include "claim/ClaimProcess.h"
#include "platform/linux/WorkerProcess.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char* argv[])
{
    const auto plan = argc == 3 ? PlanRelease(std::strtoll(argv[2], nullptr, 10)) : std::nullopt;
    if (!plan || !linuxos::becomeWorker(argv[1])) {
        return 2;
    }
    const size_t block = plan->blockBytes;
    std::vector<std::unique_ptr<char[]>> held;
    int64_t claimed = 0;
    for (int k = 1; k <= 5; ++k) {
        held.emplace_back(new char[block]);
        std::memset(held.back().get(), 1, block);
        claimed += static_cast<int64_t>(block);
        if (!TellProgram(ClaimMessage::Claimed, 0, claimed) || !TellProgram(ClaimMessage::Step, 10 * k, claimed)) {
            return 1;
        }
    }
    held.emplace_back(new char[block]);
    std::memset(held.back().get(), 1, block / 2);
    claimed += static_cast<int64_t>(block / 2);
    TellProgram(ClaimMessage::Claimed, 0, claimed);
    std::raise(SIGKILL);
    return 1;
}
