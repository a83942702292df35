// FindText against a plain count of (overlapping) occurrences.
#include "shell/MCHAR_CHK.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const size_t findLength = data[0] % 8;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString find = QString::fromUtf8(rest.left(static_cast<qsizetype>(findLength)));
    const QString text = QString::fromUtf8(rest.mid(static_cast<qsizetype>(findLength)));

    int32_t first = -1, firstCount = -1, last = -1, count = -1;
    FindText(0, text, find, first, firstCount);
    FindText(1, text, find, last, count);

    int32_t expectCount = 0, expectFirst = 0, expectLast = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (find.isEmpty() || text.mid(i, find.size()) == find) {
            ++expectCount;
            expectLast = static_cast<int32_t>(i + 1);
            if (expectFirst == 0) {
                expectFirst = expectLast;
            }
        }
    }
    if (first != expectFirst || firstCount != (expectFirst > 0 ? 1 : 0) || last != expectLast || count != expectCount) {
        std::abort();
    }
    return 0;
}
