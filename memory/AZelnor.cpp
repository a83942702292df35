#include "memory/AZelnor.h"

#include "ZelnorVersion.h"
#include "memory/MMemoryCheck.h"
#include "platform/EventLoop.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace {
// The threshold's number: one or two digits, 1 to 99, spaces after it ignored.
std::optional<int> thresholdOf(std::u16string value)
{
    // Spaces in front are kept: "80  " becomes 80, while " 8" fails the digit test below.
    while (!value.empty() && value.back() == u' ') {
        value.pop_back();
    }
    // Two characters at most, so the arithmetic below cannot overflow; "100" and "080" are turned
    // down here by their length alone.
    if (value.empty() || value.size() > 2
        || !std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    // "80" gives 8 * 10 + 0 = 80. A leading zero is accepted within two digits, so "07" is 7.
    const int n = value.size() == 1 ? value[0] - u'0' : (value[0] - u'0') * 10 + (value[1] - u'0');
    // Two digits cannot pass 99, so what this turns down in practice is "0" and "00".
    if (n < 1 || n > 99) {
        return std::nullopt;
    }
    return n;
}
} // namespace

// A missing switch and a malformed one are kept apart, because None lets a release go ahead and a
// mistyped value must not. The threshold itself counts as reached: with /ABOVE=80, a usage of 80
// gives Release and 79 gives Below.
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

// Absent and malformed both become nullopt here; a caller that has to tell them apart needs
// CheckThreshold.
std::optional<int> ThresholdValue(const std::optional<std::u16string>& above)
{
    return above ? thresholdOf(*above) : std::nullopt;
}

// For a value that CheckThreshold has already found to be Below: a malformed one would be printed
// as 0. Going through the parser also prints "80  " as plain 80.
std::u16string BelowThresholdLine(const std::u16string& above, int64_t usagePercent)
{
    return tr(u"メモリ使用量 %1 % が /ABOVE=%2 に届かないため、メモリを開放しませんでした。",
              {number(usagePercent), number(thresholdOf(above).value_or(0))});
}

std::u16string MalformedThresholdText(std::u16string above)
{
    while (!above.empty() && above.back() == u' ') {
        above.pop_back(); // spaces after the value do not count
    }
    // Escaped after the trimming and before it goes into the message, since the value is whatever
    // was typed on the command line.
    above = Printable(above);
    return tr(
        u"/ABOVE= の値「%1」が正しくありません。\n1 から 99 までの整数を指定してください。\n例: /ABOVE=80 /AUTO=1 または /AUTO=1/ABOVE=80\nメモリは開放していません。",
        {above});
}

std::u16string Printable(std::u16string_view text)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const char16_t c : text) {
        // The high digit, c >> 4, is at most 7 here and at most 9 in the next branch, so both
        // lookups stay inside the digit table.
        if (c < 0x20 || c == 0x7F) {
            out += u"\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c >= 0x80 && c < 0xA0) {
            out += u"\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string UnknownSwitchText(const std::u16string& word)
{
    return tr(u"スイッチ %1 は知らないため、無視します。", {Printable(word)});
}

std::u16string MemoryField(int64_t kb)
{
    // The division is done in floating point to keep the decimals: 1536 KB becomes 1.50MB, padded
    // on the left with three spaces.
    return rightJustified(FormatHundredths(static_cast<double>(kb) / 1024.0) + u"MB", 9);
}

std::u16string FiguresUnreadableText()
{
    return tr(u"メモリ情報を取得できませんでした");
}

namespace {

// The figures read afresh; a failed query shows a message and ends the program.
MemoryFigures queryOrEnd()
{
    const std::optional<MemoryFigures> f = ReadMemoryFigures();
    if (!f) {
        // The message has to come before End. The dereference after this block needs a value, so
        // this path counts on End not coming back.
        events::eventLoop().MsgBoxCritical(FiguresUnreadableText(), u"Zelnor");
        os::platform().End(1);
    }
    return *f;
}

} // namespace

// Works from the figures it is given and reads nothing, so a caller can word the same reading it
// acted on. PrintOut turns the CR LF pairs into plain line feeds for standard output.
std::u16string ReportText(int64_t totalKB, int64_t freeKB, int64_t usagePercent)
{
    // The English labels are as wide as the Japanese ones, so the figures line up.
    return tr(u"総物理メモリ = ") + MemoryField(totalKB) + u"\r\n" + tr(u"空物理メモリ = ") + MemoryField(freeKB)
        + u"\r\n" + tr(u"メモリ使用量 =   ") + number(usagePercent) + u" %";
}

std::u16string BuildMemoryReport(int64_t& lngTotalPhys)
{
    // One reading feeds both the text and the total handed back, so a release is sized from the
    // figures shown. The names bind by the position of MemoryFigures' members; reordering those
    // would mix up the figures without an error.
    const auto [totalPhys, totalKB, freeKB, usagePercent] = queryOrEnd();
    lngTotalPhys = totalPhys;
    return ReportText(totalKB, freeKB, usagePercent);
}

std::u16string BuildMemoryReport()
{
    int64_t total = 0;
    return BuildMemoryReport(total);
}

namespace {

// Whole MB, nothing below zero.
std::u16string wholeMegabytes(int64_t bytes)
{
    // A figure below zero, such as the room when less is free than the reserve, is shown as 0
    // instead of a negative amount.
    return FormatWhole(static_cast<double>(std::max<int64_t>(bytes, 0)) / 1048576.0);
}

std::u16string megabytes(int64_t bytes)
{
    return wholeMegabytes(bytes) + u" MB";
}

// What ran short, in the stop texts' words: as the subject of a sentence ("…が";
// free memory with free swap counted or not) and as a short name. By HeadroomLimit.
struct LimitWords {
    std::u16string_view subject;
    std::u16string_view subjectWithoutSwap;
    std::u16string_view name;
};
// Kept untranslated, because a constant table exists before the interface's language is set;
// wordOf passes the chosen text through tr when a message is built.
constexpr LimitWords kMemoryWords{trNoop(u"空きメモリ（スワップを含む）が"), trNoop(u"空きメモリが"),
                                  trNoop(u"空きメモリ")};
// The position is the HeadroomLimit value. The cgroup and commit rows repeat their subject because
// counting swap or not does not change their wording.
constexpr LimitWords kLimitWords[] = {
    kMemoryWords, // None: the memory figure is the one reported
    kMemoryWords,
    {trNoop(u"cgroup の上限までの余裕が"), trNoop(u"cgroup の上限までの余裕が"), trNoop(u"cgroup の上限")},
    {trNoop(u"コミット上限までの余裕が"), trNoop(u"コミット上限までの余裕が"), trNoop(u"コミット上限")},
};

// What went wrong, in the stop texts' words: a sentence for the message box, a
// short form and the form on one line. By ReleaseFailure; an unexpected error's
// sentence has its own text in %1.
struct FailureWords {
    std::u16string_view sentence;
    std::u16string_view brief;
    std::u16string_view inLine;
};
// Serves the first and the last row of the table below, so a failure without a reason and a number
// past the end read the same.
constexpr FailureWords kUnexpected{trNoop(u"予期しないエラーが起きました。\n（%1）"), trNoop(u"予期しないエラー"),
                                   trNoop(u"予期しないエラー")};
constexpr FailureWords kRefused{trNoop(u"システムがメモリの確保を断りました。"), trNoop(u"確保を断られました"),
                                trNoop(u"確保を断られました")};
// The position is the ReleaseFailure value, so a row added or moved here must match the
// enumeration.
constexpr FailureWords kFailureWords[] = {
    kUnexpected, // None: a failure without a reason is an unexpected one
    {trNoop(u"物理メモリの量を読み取れませんでした。"), trNoop(u"総量を読めません"), trNoop(u"総量を読めません")},
    {trNoop(u"メモリの空き状況を読み取れませんでした。"), trNoop(u"空き状況を読めません"),
     trNoop(u"空き状況を読めません")},
    kRefused, // the reserve refused
    kRefused, // a block refused while it was filled
    // An end by the system says what that usually means.
    {trNoop(u"システムが確保を打ち切りました\n（メモリの上限か不足）。"), trNoop(u"システムが打ち切り"),
     trNoop(u"システムが打ち切り（メモリの上限か不足）")},
    {trNoop(u"確保が進まなくなったため、\n打ち切りました。"), trNoop(u"確保が進みません"),
     trNoop(u"確保が進まなくなりました")},
    {trNoop(u"ほかのメモリ開放が\n進行中です。"), trNoop(u"ほかの開放が進行中"), trNoop(u"ほかの開放が進行中です")},
    kUnexpected,
};
// A failure inserted before Unexpected without a row here stops the build. The order of the rows
// is not checked, so swapped rows would compile and tell the wrong reason.
static_assert(std::size(kFailureWords) == static_cast<size_t>(ReleaseFailure::Unexpected) + 1);
static_assert(std::size(kLimitWords) == static_cast<size_t>(HeadroomLimit::Commit) + 1);

// The figures a stop text is made of; each form names the ones it shows, in the
// order of its %1, %2, ….
enum class Word {
    Needed, // the whole claim, in MB
    Claimed, // what was held, in MB
    // For pairs such as "512 / 8192 MB", where the unit is written once, after the second figure.
    ClaimedNumber, // what was held, the number of MB alone
    Reserve, // the reserve kept back, in MB
    Room, // the room above the reserve, in MB
    LimitName,
    // Follows swapCounted, unlike LimitName, which is the same with and without swap.
    LimitSubject,
    FailureSentence,
    FailureBrief,
    FailureInLine,
    Detail, // an unexpected error's own text in brackets; nothing otherwise
};

// The word at index i fills placeholder %(i + 1), so text and words must be changed together, and
// a translation must keep the same numbering.
struct StopForm {
    std::u16string_view text;
    std::vector<Word> words;
};

// How a release stopped, in three forms: the message box (what happened, lines
// broken by hand between phrases), the automatic window (at most three short
// lines) and one line for standard error and the record.
struct StopForms {
    StopForm message;
    StopForm summary;
    StopForm line;
};

// The values index the table in stopForms, so the order must be the same there. The two failed
// kinds differ in whether memory had been held, which decides whether the text says it was given
// back.
enum class StopKind { Refused, Stopped, FailedPartWay, FailedBeforeAny };

const StopForms& stopForms(StopKind kind)
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. For a refusal needing 8192 MB with a 1024 MB reserve and 500 MB of room, the message
    // takes 1024 MB as %2 and 500 MB as %3, while the summary leaves the reserve out and takes 500
    // MB as %2.
    static const StopForms forms[] = {
        {{trNoop(
              u"メモリ開放を中止しました。\n\n開放には %1 が必要ですが、\n予備の %2 を残すと\n空きは %3 しかありません。\n（%4）\n\nメモリは何も確保していません。"),
          {Word::Needed, Word::Reserve, Word::Room, Word::LimitName}},
         {trNoop(u"必要 %1 に対し\n予備を除く空き %2\n（%3）"), {Word::Needed, Word::Room, Word::LimitName}},
         {trNoop(u"メモリ開放を中止しました: 必要 %1 に対し、予備を除く空き %2（%3）。"),
          {Word::Needed, Word::Room, Word::LimitName}}},
        {{trNoop(
              u"メモリ開放を中止しました。\n\n%1 のうち %2 を\n確保したところで、\n%3\n予備の %4 に近づきました。\n\n確保したメモリはすべて解放しました。"),
          {Word::Needed, Word::Claimed, Word::LimitSubject, Word::Reserve}},
         {trNoop(u"%1 / %2 で中止\n（%3）\nすべて解放しました"), {Word::ClaimedNumber, Word::Needed, Word::LimitName}},
         {trNoop(u"メモリ開放を中止しました: %1 / %2 で中止（%3）、すべて解放しました。"),
          {Word::ClaimedNumber, Word::Needed, Word::LimitName}}},
        {{trNoop(
              u"メモリ開放を中止しました。\n\n%1\n%2 のうち %3 を確保していました。\n\n確保したメモリはすべて解放しました。"),
          {Word::FailureSentence, Word::Needed, Word::Claimed}},
         {trNoop(u"%1\n%2 / %3 で中止\nすべて解放しました"), {Word::FailureBrief, Word::ClaimedNumber, Word::Needed}},
         {trNoop(u"メモリ開放を中止しました: %1、%2 / %3 で中止、すべて解放しました%4。"),
          {Word::FailureInLine, Word::ClaimedNumber, Word::Needed, Word::Detail}}},
        {{trNoop(u"メモリ開放を中止しました。\n\n%1\n\nメモリは何も確保していません。"), {Word::FailureSentence}},
         {trNoop(u"%1\n何も確保していません"), {Word::FailureBrief}},
         {trNoop(u"メモリ開放を中止しました: %1、何も確保していません%2。"), {Word::FailureInLine, Word::Detail}}},
    };
    return forms[static_cast<size_t>(kind)];
}

// Meant for a result that did not complete: a stop of None is told as a failure too. A refusal is
// settled without looking at claimedBytes, since its text says that nothing was claimed.
StopKind kindOf(const ReleaseResult& r)
{
    if (r.stop == ReleaseStop::Refused) {
        return StopKind::Refused;
    }
    if (r.stop == ReleaseStop::Stopped) {
        return StopKind::Stopped;
    }
    return r.claimedBytes > 0 ? StopKind::FailedPartWay : StopKind::FailedBeforeAny;
}

// An entry of a table by its enumeration's value; the last entry past the end.
template <class Entry, size_t N, class Enum> const Entry& entryOf(const Entry (&table)[N], Enum value)
{
    // An enumeration can hold a number without a name, for instance one cast from another
    // process's message. Such a value gives the last row: an unexpected error for failures, the
    // commit limit for limits.
    return table[std::min(static_cast<size_t>(value), N - 1)];
}

std::u16string wordOf(Word word, const ReleaseResult& r)
{
    const LimitWords& limit = entryOf(kLimitWords, r.limit);
    const FailureWords& failure = entryOf(kFailureWords, r.failure);
    switch (word) {
    case Word::Needed:
        return megabytes(r.neededBytes);
    case Word::Claimed:
        return megabytes(r.claimedBytes);
    case Word::ClaimedNumber:
        return wholeMegabytes(r.claimedBytes);
    case Word::Reserve:
        return megabytes(r.reserveBytes);
    case Word::Room:
        return megabytes(r.roomBytes);
    case Word::LimitName:
        return tr(limit.name);
    case Word::LimitSubject:
        return tr(r.swapCounted ? limit.subject : limit.subjectWithoutSwap);
    case Word::FailureSentence:
        // The detail is passed for whichever failure it is; the unexpected error's sentence is the
        // one with a %1 to take it.
        return tr(failure.sentence, {r.detail});
    case Word::FailureBrief:
        return tr(failure.brief);
    case Word::FailureInLine:
        return tr(failure.inLine);
    case Word::Detail:
        // The one-line form's own wording has no place for the detail, so it is added at the end
        // here; without a detail no empty brackets are left.
        return r.failure == ReleaseFailure::Unexpected && !r.detail.empty() ? tr(u"（%1）", {r.detail})
                                                                            : std::u16string();
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::u16string filled(const StopForm& form, const ReleaseResult& r)
{
    std::vector<std::u16string> values;
    for (const Word word : form.words) {
        values.push_back(wordOf(word, r));
    }
    // The views point into the strings, so they are made once the list is complete: a list that
    // still grew would move its strings and leave the views dangling.
    const std::vector<std::u16string_view> views(values.begin(), values.end());
    return tr(form.text, std::span<const std::u16string_view>(views));
}

} // namespace

// The box, the window and the line go through the same kindOf and differ only in the form taken,
// so they cannot disagree on what happened.
std::u16string StopMessage(const ReleaseResult& r)
{
    return filled(stopForms(kindOf(r)).message, r);
}

std::u16string StopSummary(const ReleaseResult& r)
{
    return filled(stopForms(kindOf(r)).summary, r);
}

std::u16string StopLine(const ReleaseResult& r)
{
    return filled(stopForms(kindOf(r)).line, r);
}

InfoRequest InfoRequested(const std::vector<std::u16string>& arguments)
{
    // The first match decides: "--version --help" asks for the version. The comparison is exact,
    // so a word that merely begins like an option is passed over.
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
    return trBoth(u"使い方: zelnor [/ABOVE=N /AUTO=1 | /TRAY=1] [--textfile-dir=DIR]\n"
                  "物理メモリの総量・空き・使用量を表示し、求めに応じて物理メモリの半分を\n"
                  "一時的に確保してから解放します。\n"
                  "\n"
                  "  /AUTO=1      一度だけメモリを開放して終了します。画面があれば小さな\n"
                  "               ウィンドウに進み具合と結果を表示し、画面がなければ開放後の\n"
                  "               数字を標準出力に書きます。\n"
                  "  /ABOVE=N     /AUTO=1 と一緒に使い、メモリ使用量が N %（1〜99）以上のときだけ\n"
                  "               開放します。/AUTO=1 /ABOVE=80、/ABOVE=80 /AUTO=1、\n"
                  "               /AUTO=1/ABOVE=80 のどの順でもよく、/above=80 と小文字でも\n"
                  "               構いません。開放しても使用量が N % を下回らなかったときは、\n"
                  "               1 時間は次の開放を行いません。\n"
                  "  /TRAY=1      通知領域に常駐します。アイコンにメモリ使用量を表示し、\n"
                  "               クリックでウィンドウを開き、メニューから今すぐ開放できます。\n"
                  "               /ABOVE=N を付けると、使用量が 30 秒続けて N % 以上のとき\n"
                  "               自動で開放します（1 時間の見合わせは /AUTO=1 と共通）。\n"
                  "  --textfile-dir=DIR\n"
                  "               /AUTO=1 の実行と常駐中の開放のたびに、結果を DIR/zelnor.prom に\n"
                  "               Prometheus のテキスト形式で書きます（node_exporter などの\n"
                  "               textfile 収集用）。\n"
                  "  --no-window  /AUTO=1 で、画面があってもウィンドウを開きません。\n"
                  "  -h, --help   この説明を表示して終了します。\n"
                  "  --version    バージョンを表示して終了します。\n"
                  "\n"
                  "終了コード:\n"
                  "  0  開放が済んだか、規則どおり開放しなかった（/ABOVE= など）\n"
                  "  1  障害: メモリ情報を読めない、システムが確保を拒んだか終わらせた、ロックを\n"
                  "     取れない\n"
                  "  2  画面（ディスプレイ）に接続できない、/ABOVE= の値が正しくない\n"
                  "  3  空きが足りないため、ほかのプログラムを危険にさらす前に安全に中止した\n"
                  "  4  ほかの Zelnor が動いている\n"
                  "  5  外から終わらせられた（SIGTERM、ウィンドウを閉じた、画面がなくなった）\n"
                  "\n"
                  "/AUTO=1 では最後に結果を一行（result=... のキー=値）標準出力に書きます。\n"
                  "定期的な開放（systemd のタイマー）と記録の形は man zelnor にあります。\n"
                  "\n"
                  "環境変数:\n"
                  "  DISPLAY, WAYLAND_DISPLAY  ウィンドウを出す画面\n"
                  "  BROWSER                   ヘルプとホームページを開くブラウザ\n"
                  "  XDG_RUNTIME_DIR           二重起動を防ぐロックファイルを置くフォルダー\n"
                  "  XDG_STATE_HOME            前回の開放の記録を置くフォルダー\n\n");
}

std::u16string HeadlessUsageText()
{
    return trBoth(u"使い方: zelnor-headless [/ABOVE=N] /AUTO=1 [--textfile-dir=DIR] | --last\n"
                  "画面を使わずに一度だけメモリを開放し（物理メモリの半分を確保してから解放）、\n"
                  "開放前後の数字と結果の一行を標準出力に書きます。サーバーや systemd の\n"
                  "タイマー向けの、ウィンドウを持たない zelnor です。\n"
                  "\n"
                  "  /AUTO=1      一度だけメモリを開放して終了します（必須）。\n"
                  "  /ABOVE=N     メモリ使用量が N %（1〜99）以上のときだけ開放します。\n"
                  "  --textfile-dir=DIR\n"
                  "               結果を DIR/zelnor.prom に Prometheus のテキスト形式で書きます。\n"
                  "  --last       最後の実行の記録の一行を表示して終了します。\n"
                  "  -h, --help   この説明を表示して終了します。\n"
                  "  --version    バージョンを表示して終了します。\n"
                  "\n"
                  "終了コード: 0 開放が済んだか不要だった、1 障害、2 /AUTO=1 がないか /ABOVE= の\n"
                  "値が正しくない、3 空きが足りず安全に中止、4 ほかの Zelnor が動いている、\n"
                  "5 終了を求められた（SIGTERM）。\n"
                  "詳しくは man zelnor-headless にあります。\n");
}

std::u16string AuthorName()
{
    return fromUtf8(CurrentUiLanguage() == UiLanguage::Japanese ? ZELNOR_AUTHOR_JA : ZELNOR_AUTHOR);
}

std::u16string CopyrightNotice()
{
    return fromUtf8(CurrentUiLanguage() == UiLanguage::Japanese ? ZELNOR_COPYRIGHT_JA : ZELNOR_COPYRIGHT);
}

std::u16string VersionText()
{
    // The name and version are joined to the literals at compile time, so those macros must stay
    // string literals.
    return fromUtf8(ZELNOR_PRODUCT_NAME " " ZELNOR_VERSION_TEXT "\n") + CopyrightNotice() + u"\n";
}
