#include "shell/MCommandGet.h"

#include "platform/CheckedMath.h"
#include "platform/EventLoop.h"
#include "platform/Platform.h"
#include "platform/Translate.h"

#include <algorithm>
#include <string_view>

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
        os::platform().End(2); // a bad command line, as every unattended run's usage error
    }
    value.clear();
}

namespace {
bool blank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

struct Word {
    size_t begin = 0; // where the word starts in the line
    size_t end = 0; // one past its last character
    std::u16string text; // without its quotes
};

// The word starting at `at` (not a blank).
Word wordAt(const std::u16string& line, size_t at)
{
    Word w;
    w.begin = at;
    bool quoted = false;
    for (; at < line.size() && (quoted || !blank(line[at])); ++at) {
        if (line[at] == u'"') {
            quoted = !quoted;
        } else {
            w.text += line[at];
        }
    }
    w.end = at;
    return w;
}
} // namespace

GnuOptions TakeGnuOptions(const std::u16string& commandLine)
{
    static constexpr std::u16string_view option = u"--textfile-dir";
    GnuOptions options;
    std::u16string& rest = options.rest;
    size_t kept = 0; // the line up to here is copied to `rest` as it is
    size_t at = 0;
    while (at < commandLine.size()) {
        if (blank(commandLine[at])) {
            ++at;
            continue;
        }
        const Word word = wordAt(commandLine, at);
        size_t end = word.end;
        bool taken = false;
        if (word.text == u"--no-window") {
            options.noWindow = true;
            taken = true;
        } else if (word.text == u"--register-task" || word.text == u"--unregister-task") {
            options.task = word.text[2] == u'r' ? GnuOptions::Task::Register : GnuOptions::Task::Unregister;
            taken = true;
        } else if (word.text.size() > option.size() && word.text.starts_with(option)
                   && word.text[option.size()] == u'=') {
            options.textfileDir = word.text.substr(option.size() + 1);
            taken = true;
        } else if (word.text == option) {
            // The folder is the next word, when there is one.
            size_t next = end;
            while (next < commandLine.size() && blank(commandLine[next])) {
                ++next;
            }
            options.textfileDir = std::u16string();
            if (next < commandLine.size()) {
                const Word value = wordAt(commandLine, next);
                options.textfileDir = value.text;
                end = value.end;
            }
            taken = true;
        }
        if (taken) {
            // The spaces before the option go with it, so that "/AUTO=1 --x=y"
            // leaves "/AUTO=1"; an option first in the line takes those after it.
            size_t from = word.begin;
            while (from > kept && blank(commandLine[from - 1])) {
                --from;
            }
            rest += commandLine.substr(kept, from - kept);
            if (from == 0 || rest.empty()) {
                while (end < commandLine.size() && blank(commandLine[end])) {
                    ++end;
                }
            }
            kept = end;
        }
        at = end;
    }
    rest += commandLine.substr(kept);
    return options;
}
