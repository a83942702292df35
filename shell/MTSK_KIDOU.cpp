#include "shell/MTSK_KIDOU.h"

#include "platform/CheckedMath.h"
#include "shell/MCHAR_CHK.h"

namespace {

// Positions in this unit are 16-bit; one that does not fit is an error.
int16_t fit16(std::optional<int16_t> v)
{
    if (!v) {
        throw LaunchError("文書のパスが長すぎます。");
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

int16_t lastOf(const QString& text, const QString& find)
{
    int32_t position = 0;
    int32_t count = 0;
    FindText(1, text, find, position, count);
    return position16(position);
}

} // namespace

std::optional<ResolvedDocument> ResolveDocumentPath(const QString& path, const QString& programDir)
{
    const int16_t lastSlash = lastOf(path, QStringLiteral("\\"));
    if (lastSlash == 0) {
        return ResolvedDocument{path, programDir};
    }
    if (!path.startsWith(QLatin1String("..\\"))) {
        return ResolvedDocument{path, path.left(lastSlash - 1)};
    }
    int32_t position = 0;
    int32_t count = 0;
    FindText(1, path, QStringLiteral("..\\"), position, count);
    const int16_t ups = position16(count); // every "..\" counts, leading or not
    const int16_t prefix = mul16(ups, 3);
    QString base = programDir;
    for (int16_t i = 0; i < ups; ++i) {
        const qsizetype cut = base.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0) {
            return std::nullopt; // climbed above the top of the program directory
        }
        base = base.left(cut);
    }
    const int16_t dirLength = add16(lastSlash, static_cast<int16_t>(-prefix - 1));
    if (dirLength < 0) {
        return std::nullopt; // the last backslash belongs to the steps themselves
    }
    const int16_t from = add16(prefix, 1);
    return ResolvedDocument{base + QLatin1Char('\\') + path.mid(from - 1),
                            base + QLatin1Char('\\') + path.mid(from - 1, dirLength)};
}

void LaunchDocument(HWND owner, const QString& path, int16_t& result)
{
    const int16_t lastExe = lastOf(path.toUpper(), QStringLiteral(".EXE "));
    if (lastExe != 0) {
        // A program followed by its arguments starts directly, without the shell.
        const QString program = path.left(add16(lastExe, 3));
        if (platform().Dir(program).isEmpty()) {
            result = 2;
            return;
        }
        result = platform().Shell(path) == 0 ? 2 : 0;
        return;
    }
    const auto doc = ResolveDocumentPath(path, platform().AppPath());
    if (!doc) {
        result = 2;
        return;
    }
    const int r = platform().ShellExecute(owner, doc->file, doc->directory);
    result = (r == 31 || r == 2) ? 2 : 0;
}
