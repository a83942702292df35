/*
 * Searches text with positions counted from 1 and 0 for none; FindText calls InStr once for the
 * first match, or repeatedly to count them all.
 */
#include "shell/MCHAR_CHK.h"

#include "platform/CheckedMath.h"

#include <stdexcept>

int32_t InStr(int32_t start, const std::u16string& text, const std::u16string& find)
{
    if (start < 1 || static_cast<size_t>(start) > text.size()) {
        return 0;
    }
    // Tested after the range, so an empty `find` in an empty `text` still gives 0.
    if (find.empty()) {
        return start;
    }
    const size_t at = text.find(find, static_cast<size_t>(start) - 1);
    return at == std::u16string::npos ? 0 : static_cast<int32_t>(at + 1);
}

void FindText(int16_t mode, const std::u16string& text, const std::u16string& find, int32_t& position, int32_t& count)
{
    position = 0;
    count = 0;
    if (mode == 0) {
        position = InStr(1, text, find);
        count = position > 0 ? 1 : 0;
        return;
    }
    // "aa" in "aaa" matches at 1 and 2, then start 3 finds none: position 2, count 2.
    int32_t start = 1;
    while (true) {
        const int32_t p = InStr(start, text, find);
        if (p == 0) {
            return;
        }
        const auto nextCount = checked::add<int32_t>(count, 1);
        const auto nextStart = checked::add<int32_t>(p, 1);
        if (!nextCount || !nextStart) {
            throw std::overflow_error("FindText: count overflow");
        }
        count = *nextCount;
        position = p;
        start = *nextStart; // one past the match: overlapping occurrences count too
    }
}
