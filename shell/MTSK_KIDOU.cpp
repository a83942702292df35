#include "shell/MTSK_KIDOU.h"

#include "platform/CheckedMath.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "shell/MCHAR_CHK.h"

#include <algorithm>

namespace {

// Positions in this unit are 16-bit; one that does not fit is an error.
int16_t fit16(std::optional<int16_t> v)
{
    if (!v) {
        throw LaunchError(toUtf8(tr(u"文書のパスが長すぎます。")));
    }
    return *v;
}

int16_t position16(int32_t p)
{
    return fit16(checked::narrow<int16_t>(p));
}

int16_t add16(int16_t a, int16_t b)
{
    return fit16(checked::add<int16_t>(a, b));
}

int16_t mul16(int16_t a, int16_t b)
{
    return fit16(checked::mul<int16_t>(a, b));
}

int16_t lastOf(const std::u16string& text, const std::u16string& find)
{
    int32_t position = 0;
    int32_t count = 0;
    FindText(1, text, find, position, count);
    return position16(position);
}

} // namespace

std::optional<ResolvedDocument> ResolveDocumentPath(const std::u16string& path, const std::u16string& programDir)
{
    const int16_t lastSlash = lastOf(path, u"\\");
    if (lastSlash == 0) {
        return ResolvedDocument{path, programDir};
    }
    if (!path.starts_with(u"..\\")) {
        return ResolvedDocument{path, path.substr(0, static_cast<size_t>(lastSlash - 1))};
    }
    int32_t position = 0;
    int32_t count = 0;
    FindText(1, path, u"..\\", position, count);
    const int16_t ups = position16(count); // every "..\" counts, leading or not
    const int16_t prefix = mul16(ups, 3);
    std::u16string base = programDir;
    for (int16_t i = 0; i < ups; ++i) {
        const size_t cut = base.rfind(u'\\');
        if (cut == std::u16string::npos) {
            return std::nullopt; // climbed above the top of the program directory
        }
        base = base.substr(0, cut);
    }
    const int16_t dirLength = add16(lastSlash, static_cast<int16_t>(-prefix - 1));
    if (dirLength < 0) {
        return std::nullopt; // the last backslash belongs to the steps themselves
    }
    const int16_t from = add16(prefix, 1);
    const auto tail = [&](size_t length) {
        const size_t at = std::min(static_cast<size_t>(from - 1), path.size());
        return base + u'\\' + path.substr(at, length);
    };
    return ResolvedDocument{tail(std::u16string::npos), tail(static_cast<size_t>(dirLength))};
}

void LaunchDocument(os::HWND owner, const std::u16string& path, int16_t& result)
{
    const int16_t lastExe = lastOf(toUpper(path), u".EXE ");
    if (lastExe != 0) {
        // A program followed by its arguments starts directly, without the shell.
        const std::u16string program = path.substr(0, static_cast<size_t>(add16(lastExe, 3)));
        if (os::platform().Dir(program).empty()) {
            result = 2;
            return;
        }
        result = os::platform().Shell(path) == 0 ? 2 : 0;
        return;
    }
    const auto doc = ResolveDocumentPath(path, os::platform().AppPath());
    if (!doc) {
        result = 2;
        return;
    }
    // Every answer of 32 and below is a failure, whichever it names.
    const int r = os::platform().ShellExecute(owner, doc->file, doc->directory);
    result = r <= 32 ? 2 : 0;
}
