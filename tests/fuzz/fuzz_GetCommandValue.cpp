// Any command line and key: the GNU options are taken out without a crash, and
// the switch reader never crashes, and what it gives
// back is either the text passed in, the empty text, or a piece of the line that
// follows the key and holds no "/".
#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "platform/Text.h"
#include "shell/MCommandGet.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    FakePlatform fake;
    FakeEventLoop events;
    const int16_t mode = (data[0] & 1) != 0 ? kCommandRequired : 0;
    const size_t keyLength = std::min<size_t>(data[1] % 16, size - 2);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::u16string key = fromUtf8(rest.substr(0, keyLength));
    const std::u16string line = fromUtf8(rest.substr(keyLength));
    // The GNU options come out of any line leaving only what was there: the rest
    // is never longer than the line, and a line without the option (nor quotes
    // that could join one) is left whole.
    const GnuOptions options = TakeGnuOptions(line);
    if (options.rest.size() > line.size()
        || (line.find(u"--textfile-dir") == std::u16string::npos && line.find(u'"') == std::u16string::npos
            && (options.rest != line || options.textfileDir.has_value()))) {
        std::abort();
    }
    const std::u16string before = u"\x01before";
    std::u16string value = before;
    try {
        GetCommandValue(mode, line, key, value);
    } catch (const ProgramEnded&) {
        // Required mode with the key missing: a message, then the end.
        if (events.messages.size() != 1 || value != before
            || (!line.empty() && line.find(key) != std::u16string::npos)) {
            std::abort();
        }
        return 0;
    }
    if (value == before || value.empty()) {
        return 0;
    }
    const size_t at = line.find(key);
    if (at == std::u16string::npos || value.find(u'/') != std::u16string::npos
        || line.substr(at + key.size(), value.size()) != value) {
        std::abort();
    }
    return 0;
}
