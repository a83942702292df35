// Any path and program directory: the launcher never crashes, reports 0 or 2,
// opens at most one document whose name ends with the path's last part, and
// starts a program only from a line that holds ".EXE ".
#include "FakePlatform.h"
#include "shell/MTSK_KIDOU.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    FakePlatform fake;
    const size_t dirLength = data[0] % 32;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    fake.appPath = QString::fromUtf8(rest.left(static_cast<qsizetype>(dirLength)));
    const QString path = QString::fromUtf8(rest.mid(static_cast<qsizetype>(dirLength)));
    fake.existingFiles << path.left(path.toUpper().lastIndexOf(QStringLiteral(".EXE ")) + 4);
    fake.shellExecuteResult = (data[0] & 0x80) != 0 ? 31 : 42;
    int16_t result = -1;
    try {
        LaunchDocument(nullptr, path, result);
    } catch (const LaunchError&) {
        return 0; // a position past 16 bits: told to the caller
    }
    if (result != 0 && result != 2) {
        std::abort();
    }
    if (fake.opened.size() + static_cast<size_t>(fake.started.size()) > 1) {
        std::abort();
    }
    if (!fake.started.isEmpty()
        && (fake.started.first() != path || !path.toUpper().contains(QStringLiteral(".EXE ")))) {
        std::abort();
    }
    if (!fake.opened.empty()) {
        const QString tail = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
        if (!fake.opened.front().file.endsWith(tail)) {
            std::abort();
        }
    }
    return 0;
}
