#include "memory/AZelnor.h"

#include "ZelnorVersion.h"
#include "memory/MMemoryCheck.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"

#include <algorithm>

QString strAutoValue;

QString MemoryField(int64_t kb)
{
    return (FormatHundredths(static_cast<double>(kb) / 1024.0) + QStringLiteral("MB"))
        .rightJustified(9, QLatin1Char(' '));
}

QString BuildMemoryReport()
{
    int64_t totalKB = 0;
    int64_t freeKB = 0;
    int64_t usagePercent = 0;
    if (!ReadMemoryStatus(totalKB, freeKB, usagePercent)) {
        platform().MsgBoxCritical(QStringLiteral("メモリ情報を取得できませんでした"), QStringLiteral("Zelnor"));
        platform().End(1);
    }
    return QStringLiteral("総物理メモリ = ") + MemoryField(totalKB) + QStringLiteral("\r\n")
        + QStringLiteral("空物理メモリ = ") + MemoryField(freeKB) + QStringLiteral("\r\n")
        + QStringLiteral("メモリ使用量 =   ") + QString::number(usagePercent) + QStringLiteral(" %");
}

namespace {

// Whole MB, nothing below zero.
QString wholeMegabytes(int64_t bytes)
{
    return FormatWhole(static_cast<double>(std::max<int64_t>(bytes, 0)) / 1048576.0);
}

QString megabytes(int64_t bytes)
{
    return wholeMegabytes(bytes) + QStringLiteral(" MB");
}

// "K / N MB で中止": how far a release got before it stopped.
QString stoppedAt(const ReleaseResult& r)
{
    return wholeMegabytes(r.claimedBytes) + QStringLiteral(" / ") + megabytes(r.neededBytes)
        + QStringLiteral(" で中止");
}

// What ran short, as a sentence part ("…が") and as a short name.
QString limitSubject(HeadroomLimit limit)
{
    switch (limit) {
    case HeadroomLimit::Cgroup:
        return QStringLiteral("cgroup の上限までの余裕が");
    case HeadroomLimit::Commit:
        return QStringLiteral("コミット上限までの余裕が");
    case HeadroomLimit::Memory:
    case HeadroomLimit::None:
        break;
    }
    return QStringLiteral("空きメモリ（スワップを含む）が");
}

QString limitName(HeadroomLimit limit)
{
    switch (limit) {
    case HeadroomLimit::Cgroup:
        return QStringLiteral("cgroup の上限");
    case HeadroomLimit::Commit:
        return QStringLiteral("コミット上限");
    case HeadroomLimit::Memory:
    case HeadroomLimit::None:
        break;
    }
    return QStringLiteral("空きメモリ");
}

QString failureText(const ReleaseResult& r)
{
    switch (r.failure) {
    case ReleaseFailure::TotalUnknown:
        return QStringLiteral("物理メモリの量を読み取れませんでした。");
    case ReleaseFailure::HeadroomUnreadable:
        return QStringLiteral("メモリの空き状況を読み取れませんでした。");
    case ReleaseFailure::ReserveRefused:
    case ReleaseFailure::PopulateRefused:
        return QStringLiteral("システムがメモリの確保を断りました。");
    case ReleaseFailure::Unexpected:
    case ReleaseFailure::None:
        break;
    }
    return QStringLiteral("予期しないエラーが起きました。\n（") + r.detail + QStringLiteral("）");
}

QString failureShort(ReleaseFailure failure)
{
    switch (failure) {
    case ReleaseFailure::TotalUnknown:
        return QStringLiteral("総量を読めません");
    case ReleaseFailure::HeadroomUnreadable:
        return QStringLiteral("空き状況を読めません");
    case ReleaseFailure::ReserveRefused:
    case ReleaseFailure::PopulateRefused:
        return QStringLiteral("確保を断られました");
    case ReleaseFailure::Unexpected:
    case ReleaseFailure::None:
        break;
    }
    return QStringLiteral("予期しないエラー");
}

QString claimedSoFar(const ReleaseResult& r)
{
    return megabytes(r.neededBytes) + QStringLiteral(" のうち ") + megabytes(r.claimedBytes);
}

} // namespace

QString StopMessage(const ReleaseResult& r)
{
    QString text = QStringLiteral("メモリ開放を中止しました。\n\n");
    switch (r.stop) {
    case ReleaseStop::Refused:
        return text + QStringLiteral("開放には ") + megabytes(r.neededBytes)
            + QStringLiteral(" が必要ですが、\n予備の ") + megabytes(r.reserveBytes)
            + QStringLiteral(" を残すと\n空きは ") + megabytes(r.roomBytes) + QStringLiteral(" しかありません。\n（")
            + limitName(r.limit) + QStringLiteral("）\n\nメモリは何も確保していません。");
    case ReleaseStop::Stopped:
        return text + claimedSoFar(r) + QStringLiteral(" を\n確保したところで、\n") + limitSubject(r.limit)
            + QStringLiteral("\n予備の ") + megabytes(r.reserveBytes)
            + QStringLiteral(" に近づきました。\n\n確保したメモリはすべて解放しました。");
    case ReleaseStop::Failed:
    case ReleaseStop::None:
        break;
    }
    text += failureText(r);
    if (r.claimedBytes > 0) {
        return text + QStringLiteral("\n") + claimedSoFar(r)
            + QStringLiteral(" を確保していました。\n\n確保したメモリはすべて解放しました。");
    }
    return text + QStringLiteral("\n\nメモリは何も確保していません。");
}

QString StopSummary(const ReleaseResult& r)
{
    switch (r.stop) {
    case ReleaseStop::Refused:
        return QStringLiteral("必要 ") + megabytes(r.neededBytes) + QStringLiteral(" に対し\n予備を除く空き ")
            + megabytes(r.roomBytes) + QStringLiteral("\n（") + limitName(r.limit) + QStringLiteral("）");
    case ReleaseStop::Stopped:
        return stoppedAt(r) + QStringLiteral("\n（") + limitName(r.limit) + QStringLiteral("）\nすべて解放しました");
    case ReleaseStop::Failed:
    case ReleaseStop::None:
        break;
    }
    if (r.claimedBytes > 0) {
        return failureShort(r.failure) + QStringLiteral("\n") + stoppedAt(r) + QStringLiteral("\nすべて解放しました");
    }
    return failureShort(r.failure) + QStringLiteral("\n何も確保していません");
}

QString StopLine(const ReleaseResult& r)
{
    QString line = StopSummary(r);
    line.replace(QStringLiteral("\n（"), QStringLiteral("（"));
    line.replace(QLatin1Char('\n'), QStringLiteral("、"));
    if (r.stop == ReleaseStop::Failed && r.failure == ReleaseFailure::Unexpected && !r.detail.isEmpty()) {
        line += QStringLiteral("（") + r.detail + QStringLiteral("）");
    }
    return QStringLiteral("メモリ開放を中止しました: ") + line + QStringLiteral("。");
}

InfoRequest InfoRequested(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return InfoRequest::Help;
        }
        if (a == QLatin1String("--version")) {
            return InfoRequest::Version;
        }
    }
    return InfoRequest::None;
}

QString UsageText()
{
    return QStringLiteral("使い方: zelnor [/AUTO=1]\n"
                          "物理メモリの総量・空き・使用量を表示し、求めに応じて物理メモリの半分を\n"
                          "一時的に確保してから解放します。\n"
                          "\n"
                          "  /AUTO=1      一度だけメモリを開放して終了します。画面があれば小さな\n"
                          "               ウィンドウに進み具合と結果を表示し、画面がなければ開放後の\n"
                          "               数字を標準出力に書きます。\n"
                          "  -h, --help   この説明を表示して終了します。\n"
                          "  --version    バージョンを表示して終了します。\n"
                          "\n"
                          "終了コード:\n"
                          "  0  正常に終了した（自動モードでは開放が最後まで済んだ）\n"
                          "  1  開放が途中で止まった、二重起動、メモリ情報を読めないなどの失敗\n"
                          "  2  画面（ディスプレイ）に接続できない\n"
                          "\n"
                          "環境変数:\n"
                          "  DISPLAY, WAYLAND_DISPLAY  ウィンドウを出す画面\n"
                          "  BROWSER                   ヘルプとホームページを開くブラウザ\n"
                          "  XDG_RUNTIME_DIR           二重起動を防ぐロックファイルを置くフォルダー\n"
                          "\n"
                          "Usage: zelnor [/AUTO=1]\n"
                          "Shows physical memory (total, free, usage) and, on request, claims half of\n"
                          "physical memory for a moment and frees it again.\n"
                          "\n"
                          "  /AUTO=1      release memory once and end: with a display, a small window\n"
                          "               shows the progress and the result; without one, the figures\n"
                          "               after the release go to standard output.\n"
                          "  -h, --help   show this help and end.\n"
                          "  --version    show the version and end.\n"
                          "\n"
                          "Exit status:\n"
                          "  0  success (in automatic mode: the release completed)\n"
                          "  1  failure: the release stopped early, a second copy, unreadable figures\n"
                          "  2  no display can be reached\n"
                          "\n"
                          "Environment:\n"
                          "  DISPLAY, WAYLAND_DISPLAY  the display for the windows\n"
                          "  BROWSER                   the browser for the help and the home page\n"
                          "  XDG_RUNTIME_DIR           the folder for the single-instance lock\n");
}

QString VersionText()
{
    return QStringLiteral(ZELNOR_PRODUCT_NAME " " ZELNOR_VERSION_TEXT "\n") + QStringLiteral(ZELNOR_COPYRIGHT)
        + QLatin1Char('\n');
}
