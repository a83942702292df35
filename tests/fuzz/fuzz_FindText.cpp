// FindText against a plain count of (overlapping) occurrences.
#include "platform/Text.h"
#include "shell/MCHAR_CHK.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The cut is made in bytes before decoding, so it can split a multi-byte character. A first
    // byte of 10 asks for 2 bytes, but with size 2 only 1 is left, and text is empty.
    const size_t findLength = std::min<size_t>(data[0] % 8, size - 1);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::u16string find = fromUtf8(rest.substr(0, findLength));
    const std::u16string text = fromUtf8(rest.substr(findLength));

    int32_t first = -1, firstCount = -1, last = -1, count = -1;
    FindText(0, text, find, first, firstCount);
    FindText(1, text, find, last, count);

    int32_t expectCount = 0, expectFirst = 0, expectLast = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions count from 1, and 0 means no match. In "aaa", "aa" gives first 1, last 2,
        // count 2; an empty find matches at every index, giving count 3.
        if (find.empty() || text.compare(i, find.size(), find) == 0) {
            ++expectCount;
            expectLast = static_cast<int32_t>(i + 1);
            if (expectFirst == 0) {
                expectFirst = expectLast;
            }
        }
    }
    // Mode 0 ends at its first hit, so its count is 1 or 0.
    if (first != expectFirst || firstCount != (expectFirst > 0 ? 1 : 0) || last != expectLast || count != expectCount) {
        std::abort();
    }
    return 0;
}
