#include "memory/AZelnor.h"

#include "memory/MMemoryCheck.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"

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
        return QString();
    }
    return QStringLiteral("総物理メモリ = ") + MemoryField(totalKB) + QStringLiteral("\r\n")
        + QStringLiteral("空物理メモリ = ") + MemoryField(freeKB) + QStringLiteral("\r\n")
        + QStringLiteral("メモリ使用量 =   ") + QString::number(usagePercent) + QStringLiteral(" %");
}
