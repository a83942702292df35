#include "memory/AZelnor.h"

#include "ZelnorVersion.h"
#include "memory/MMemoryCheck.h"
#include "platform/EventLoop.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>

std::u16string strAutoValue;
std::optional<std::u16string> strAboveValue;

namespace {
// The threshold's number: one or two digits, 1 to 99, spaces after it ignored.
std::optional<int> thresholdOf(std::u16string value)
{
    while (!value.empty() && value.back() == u' ') {
        value.pop_back();
    }
    if (value.empty() || value.size() > 2
        || !std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    const int n = value.size() == 1 ? value[0] - u'0' : (value[0] - u'0') * 10 + (value[1] - u'0');
    if (n < 1 || n > 99) {
        return std::nullopt;
    }
    return n;
}
} // namespace

ThresholdCheck CheckThreshold(const std::optional<std::u16string>& above, int64_t usagePercent)
{
    if (!above) {
        return ThresholdCheck::None;
    }
    const auto n = thresholdOf(*above);
    if (!n) {
        return ThresholdCheck::Malformed;
    }
    return usagePercent >= *n ? ThresholdCheck::Release : ThresholdCheck::Below;
}

std::optional<int> ThresholdValue(const std::optional<std::u16string>& above)
{
    return above ? thresholdOf(*above) : std::nullopt;
}

std::u16string BelowThresholdLine(const std::u16string& above, int64_t usagePercent)
{
    return u"メモリ使用量 " + number(usagePercent) + u" % が /ABOVE=" + number(thresholdOf(above).value_or(0))
        + u" に届かないため、メモリを開放しませんでした。";
}

std::u16string MalformedThresholdText(std::u16string above)
{
    while (!above.empty() && above.back() == u' ') {
        above.pop_back(); // spaces after the value do not count
    }
    return u"/ABOVE= の値「" + above
        + u"」が正しくありません。\n1 から 99 までの整数を指定してください。\n"
          u"例: /ABOVE=80 /AUTO=1 または /AUTO=1/ABOVE=80\nメモリは開放していません。";
}

std::u16string MemoryField(int64_t kb)
{
    return rightJustified(FormatHundredths(static_cast<double>(kb) / 1024.0) + u"MB", 9);
}

namespace {

struct MemoryFigures {
    int64_t totalKB = 0;
    int64_t freeKB = 0;
    int64_t usagePercent = 0;
};

// The figures read afresh; a failed query shows a message and ends the program.
MemoryFigures queryOrEnd()
{
    MemoryFigures f;
    if (!ReadMemoryStatus(f.totalKB, f.freeKB, f.usagePercent)) {
        events::eventLoop().MsgBoxCritical(u"メモリ情報を取得できませんでした", u"Zelnor");
        os::platform().End(1);
    }
    return f;
}

} // namespace

void UpdateMemoryTotal()
{
    queryOrEnd();
}

std::u16string BuildMemoryReport()
{
    const auto [totalKB, freeKB, usagePercent] = queryOrEnd();
    // The English labels are as wide as the Japanese ones, so the figures line up.
    return tr(u"総物理メモリ = ") + MemoryField(totalKB) + u"\r\n" + tr(u"空物理メモリ = ") + MemoryField(freeKB)
        + u"\r\n" + tr(u"メモリ使用量 =   ") + number(usagePercent) + u" %";
}

namespace {

// Whole MB, nothing below zero.
std::u16string wholeMegabytes(int64_t bytes)
{
    return FormatWhole(static_cast<double>(std::max<int64_t>(bytes, 0)) / 1048576.0);
}

std::u16string megabytes(int64_t bytes)
{
    return wholeMegabytes(bytes) + u" MB";
}

// "K / N MB で中止": how far a release got before it stopped.
std::u16string stoppedAt(const ReleaseResult& r)
{
    return wholeMegabytes(r.claimedBytes) + u" / " + megabytes(r.neededBytes) + u" で中止";
}

// What ran short, as a sentence part ("…が") and as a short name.
std::u16string limitSubject(HeadroomLimit limit, bool swapCounted)
{
    switch (limit) {
    case HeadroomLimit::Cgroup:
        return u"cgroup の上限までの余裕が";
    case HeadroomLimit::Commit:
        return u"コミット上限までの余裕が";
    case HeadroomLimit::Memory:
    case HeadroomLimit::None:
        break;
    }
    return swapCounted ? u"空きメモリ（スワップを含む）が" : u"空きメモリが";
}

std::u16string limitName(HeadroomLimit limit)
{
    switch (limit) {
    case HeadroomLimit::Cgroup:
        return u"cgroup の上限";
    case HeadroomLimit::Commit:
        return u"コミット上限";
    case HeadroomLimit::Memory:
    case HeadroomLimit::None:
        break;
    }
    return u"空きメモリ";
}

std::u16string failureText(const ReleaseResult& r)
{
    switch (r.failure) {
    case ReleaseFailure::TotalUnknown:
        return u"物理メモリの量を読み取れませんでした。";
    case ReleaseFailure::HeadroomUnreadable:
        return u"メモリの空き状況を読み取れませんでした。";
    case ReleaseFailure::ReserveRefused:
    case ReleaseFailure::PopulateRefused:
        return u"システムがメモリの確保を断りました。";
    case ReleaseFailure::EndedBySystem:
        return u"システムが確保を打ち切りました\n（メモリの上限か不足）。";
    case ReleaseFailure::Unexpected:
    case ReleaseFailure::None:
        break;
    }
    return u"予期しないエラーが起きました。\n（" + r.detail + u"）";
}

std::u16string failureShort(ReleaseFailure failure)
{
    switch (failure) {
    case ReleaseFailure::TotalUnknown:
        return u"総量を読めません";
    case ReleaseFailure::HeadroomUnreadable:
        return u"空き状況を読めません";
    case ReleaseFailure::ReserveRefused:
    case ReleaseFailure::PopulateRefused:
        return u"確保を断られました";
    case ReleaseFailure::EndedBySystem:
        return u"システムが打ち切り";
    case ReleaseFailure::Unexpected:
    case ReleaseFailure::None:
        break;
    }
    return u"予期しないエラー";
}

std::u16string claimedSoFar(const ReleaseResult& r)
{
    return megabytes(r.neededBytes) + u" のうち " + megabytes(r.claimedBytes);
}

} // namespace

std::u16string StopMessage(const ReleaseResult& r)
{
    std::u16string text = (u"メモリ開放を中止しました。\n\n");
    switch (r.stop) {
    case ReleaseStop::Refused:
        return text + u"開放には " + megabytes(r.neededBytes) + u" が必要ですが、\n予備の " + megabytes(r.reserveBytes)
            + u" を残すと\n空きは " + megabytes(r.roomBytes) + u" しかありません。\n（" + limitName(r.limit)
            + u"）\n\nメモリは何も確保していません。";
    case ReleaseStop::Stopped:
        return text + claimedSoFar(r) + u" を\n確保したところで、\n" + limitSubject(r.limit, r.swapCounted)
            + u"\n予備の " + megabytes(r.reserveBytes) + u" に近づきました。\n\n確保したメモリはすべて解放しました。";
    case ReleaseStop::Failed:
    case ReleaseStop::None:
        break;
    }
    text += failureText(r);
    if (r.claimedBytes > 0) {
        return text + u"\n" + claimedSoFar(r) + u" を確保していました。\n\n確保したメモリはすべて解放しました。";
    }
    return text + u"\n\nメモリは何も確保していません。";
}

std::u16string StopSummary(const ReleaseResult& r)
{
    switch (r.stop) {
    case ReleaseStop::Refused:
        return u"必要 " + megabytes(r.neededBytes) + u" に対し\n予備を除く空き " + megabytes(r.roomBytes) + u"\n（"
            + limitName(r.limit) + u"）";
    case ReleaseStop::Stopped:
        return stoppedAt(r) + u"\n（" + limitName(r.limit) + u"）\nすべて解放しました";
    case ReleaseStop::Failed:
    case ReleaseStop::None:
        break;
    }
    if (r.claimedBytes > 0) {
        return failureShort(r.failure) + u"\n" + stoppedAt(r) + u"\nすべて解放しました";
    }
    return failureShort(r.failure) + u"\n何も確保していません";
}

std::u16string StopLine(const ReleaseResult& r)
{
    std::u16string line = replaceAll(replaceAll(StopSummary(r), u"\n（", u"（"), u"\n", u"、");
    if (r.stop == ReleaseStop::Failed && r.failure == ReleaseFailure::Unexpected && !r.detail.empty()) {
        line += u"（" + r.detail + u"）";
    }
    if (r.stop == ReleaseStop::Failed && r.failure == ReleaseFailure::EndedBySystem) {
        line = replaceAll(line, failureShort(r.failure), failureShort(r.failure) + u"（メモリの上限か不足）");
    }
    return u"メモリ開放を中止しました: " + line + u"。";
}

InfoRequest InfoRequested(const std::vector<std::u16string>& arguments)
{
    for (const std::u16string& a : arguments) {
        if (a == u"--help" || a == u"-h") {
            return InfoRequest::Help;
        }
        if (a == u"--version") {
            return InfoRequest::Version;
        }
    }
    return InfoRequest::None;
}

std::u16string UsageText()
{
    return fromUtf8("使い方: zelnor [/ABOVE=N /AUTO=1]\n"
                    "物理メモリの総量・空き・使用量を表示し、求めに応じて物理メモリの半分を\n"
                    "一時的に確保してから解放します。\n"
                    "\n"
                    "  /AUTO=1      一度だけメモリを開放して終了します。画面があれば小さな\n"
                    "               ウィンドウに進み具合と結果を表示し、画面がなければ開放後の\n"
                    "               数字を標準出力に書きます。\n"
                    "  /ABOVE=N     /AUTO=1 と一緒に使い、メモリ使用量が N %（1〜99）以上のときだけ\n"
                    "               開放します。値は次の「/」まで続くので、/ABOVE=80 /AUTO=1 か\n"
                    "               /AUTO=1/ABOVE=80 の形で指定します。開放しても使用量が N % を\n"
                    "               下回らなかったときは、1 時間は次の開放を行いません。\n"
                    "  -h, --help   この説明を表示して終了します。\n"
                    "  --version    バージョンを表示して終了します。\n"
                    "\n"
                    "終了コード:\n"
                    "  0  正常に終了した（自動モードでは開放が済んだか、/ABOVE= により不要だった）\n"
                    "  1  開放が途中で止まった、二重起動、メモリ情報を読めないなどの失敗\n"
                    "  2  画面（ディスプレイ）に接続できない、/ABOVE= の値が正しくない\n"
                    "\n"
                    "/AUTO=1 では最後に結果を一行（result=... のキー=値）標準出力に書きます。\n"
                    "定期的な開放（systemd のタイマー）と記録の形は man zelnor にあります。\n"
                    "\n"
                    "環境変数:\n"
                    "  DISPLAY, WAYLAND_DISPLAY  ウィンドウを出す画面\n"
                    "  BROWSER                   ヘルプとホームページを開くブラウザ\n"
                    "  XDG_RUNTIME_DIR           二重起動を防ぐロックファイルを置くフォルダー\n"
                    "  XDG_STATE_HOME            前回の開放の記録を置くフォルダー\n"
                    "\n"
                    "Usage: zelnor [/ABOVE=N /AUTO=1]\n"
                    "Shows physical memory (total, free, usage) and, on request, claims half of\n"
                    "physical memory for a moment and frees it again.\n"
                    "\n"
                    "  /AUTO=1      release memory once and end: with a display, a small window\n"
                    "               shows the progress and the result; without one, the figures\n"
                    "               after the release go to standard output.\n"
                    "  /ABOVE=N     with /AUTO=1: release only when memory usage is at least\n"
                    "               N % (1-99). A value runs to the next \"/\", so write\n"
                    "               /ABOVE=80 /AUTO=1 or /AUTO=1/ABOVE=80. After a release that\n"
                    "               left usage at or above N %, none is made for an hour.\n"
                    "  -h, --help   show this help and end.\n"
                    "  --version    show the version and end.\n"
                    "\n"
                    "Exit status:\n"
                    "  0  success (in automatic mode: the release completed, or /ABOVE= skipped it)\n"
                    "  1  failure: the release stopped early, a second copy, unreadable figures\n"
                    "  2  no display can be reached, or a malformed /ABOVE= value\n"
                    "\n"
                    "With /AUTO=1 a last line on standard output records the run (result=...\n"
                    "key=value words). The hourly schedule (a systemd timer) and the record's\n"
                    "form are in man zelnor.\n"
                    "\n"
                    "Environment:\n"
                    "  DISPLAY, WAYLAND_DISPLAY  the display for the windows\n"
                    "  BROWSER                   the browser for the help and the home page\n"
                    "  XDG_RUNTIME_DIR           the folder for the single-instance lock\n"
                    "  XDG_STATE_HOME            the folder for how the last release ended\n");
}

std::u16string VersionText()
{
    return fromUtf8(ZELNOR_PRODUCT_NAME " " ZELNOR_VERSION_TEXT "\n" ZELNOR_COPYRIGHT "\n");
}
