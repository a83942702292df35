// Any path and program directory: the launcher never crashes, reports 0 or 2,
// opens at most one document whose name ends with the path's last part, and
// starts a program only from a line that holds ".EXE ".
#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "platform/Text.h"
#include "shell/MTSK_KIDOU.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    FakePlatform fake;
    FakeEventLoop events;
    const size_t dirLength = std::min<size_t>(data[0] % 32, size - 1);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    fake.appPath = fromUtf8(rest.substr(0, dirLength));
    const std::u16string path = fromUtf8(rest.substr(dirLength));
    const size_t exe = toUpper(path).rfind(u".EXE ");
    if (exe != std::u16string::npos) {
        fake.existingFiles.push_back(path.substr(0, exe + 4));
    }
    fake.shellExecuteResult = (data[0] & 0x80) != 0 ? 31 : 42;
    int16_t result = -1;
    try {
        LaunchDocument(nullptr, path, result);
    } catch (const LaunchError&) {
        return 0; // a position past 16 bits: told to the caller
    }
    if (result != 0 && result != 2) {
        std::abort();
    }
    if (fake.opened.size() + fake.started.size() > 1) {
        std::abort();
    }
    if (!fake.started.empty() && (fake.started.front() != path || exe == std::u16string::npos)) {
        std::abort();
    }
    if (!fake.opened.empty()) {
        const size_t slash = path.rfind(u'\\');
        const std::u16string tail = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
        if (!fake.opened.front().file.ends_with(tail)) {
            std::abort();
        }
    }
    return 0;
}
