#include "shell/MCommandGet.h"

#include "platform/CheckedMath.h"
#include "platform/Platform.h"

void GetCommandValue(int16_t mode, const QString& commandLine, const QString& key, QString& value)
{
    // Lengths and positions are 16-bit; a step that would overflow one is skipped
    // and the routine goes on with the next.
    int16_t keyLength = 0;
    if (const auto len = checked::narrow<int16_t>(key.size())) {
        keyLength = *len;
    }
    // An empty key is found at the start of any non-empty line.
    const qsizetype found = commandLine.isEmpty() ? 0
        : key.isEmpty()                           ? 1
                                                  : commandLine.indexOf(key, 0, Qt::CaseSensitive) + 1;

    if (found != 0) {
        const auto start = checked::narrow<int16_t>(found + keyLength);
        if (!start) {
            return; // past the reach of 16-bit positions: value stays as passed
        }
        const QString rest = (commandLine + QLatin1Char('/')).mid(*start - 1);
        const auto slash = checked::narrow<int16_t>(rest.indexOf(QLatin1Char('/')) + 1);
        if (!slash) {
            return;
        }
        value = commandLine.mid(*start - 1, *slash - 1);
        return;
    }

    if (mode == kCommandRequired) {
        if (!commandLine.isEmpty()) {
            platform().MsgBoxCritical(QStringLiteral("コマンドラインのデータが異常です\n\nコマンド　　") + commandLine
                                          + QStringLiteral("\n異常キー　") + key,
                                      QStringLiteral("コマンドライン引数異常"));
        } else {
            platform().MsgBoxCritical(QStringLiteral("コマンドラインの引数がありません\n引数を指定して下さい"),
                                      QStringLiteral("コマンドライン引数無し"));
        }
        platform().End(1);
    }
    value.clear();
}
