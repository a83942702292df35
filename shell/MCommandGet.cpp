#include "shell/MCommandGet.h"

#include "platform/CheckedMath.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Translate.h"

#include <algorithm>

void GetCommandValue(int16_t mode, const std::u16string& commandLine, const std::u16string& key, std::u16string& value)
{
    // Lengths and positions are 16-bit; a step that would overflow one is skipped
    // and the routine goes on with the next.
    int16_t keyLength = 0;
    if (const auto len = checked::narrow<int16_t>(key.size())) {
        keyLength = *len;
    }
    // An empty key is found at the start of any non-empty line.
    const size_t at = key.empty() ? 0 : commandLine.find(key);
    const size_t found = commandLine.empty() ? 0 : at == std::u16string::npos ? 0 : at + 1;

    if (found != 0) {
        const auto start = checked::narrow<int16_t>(found + keyLength);
        if (!start) {
            return; // past the reach of 16-bit positions: value stays as passed
        }
        // A start past the end finds the "/" added at the end, so the value is empty.
        const std::u16string withEnd = commandLine + u'/';
        const size_t from = std::min(static_cast<size_t>(*start - 1), withEnd.size());
        const auto slash = checked::narrow<int16_t>(withEnd.find(u'/', from) - from + 1);
        if (!slash) {
            return;
        }
        value = commandLine.substr(std::min(from, commandLine.size()), static_cast<size_t>(*slash - 1));
        return;
    }

    if (mode == kCommandRequired) {
        if (!commandLine.empty()) {
            events::eventLoop().MsgBoxCritical(
                tr(u"コマンドラインのデータが異常です\n\nコマンド　　%1\n異常キー　%2", {commandLine, key}),
                tr(u"コマンドライン引数異常"));
        } else {
            events::eventLoop().MsgBoxCritical(tr(u"コマンドラインの引数がありません\n引数を指定して下さい"),
                                               tr(u"コマンドライン引数無し"));
        }
        os::platform().End(1);
    }
    value.clear();
}
