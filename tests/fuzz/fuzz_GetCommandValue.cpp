// Any command line and key: the switch reader never crashes, and what it gives
// back is either the text passed in, the empty text, or a piece of the line that
// follows the key and holds no "/".
#include "FakePlatform.h"
#include "shell/MCommandGet.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    FakePlatform fake;
    const int16_t mode = (data[0] & 1) != 0 ? kCommandRequired : 0;
    const size_t keyLength = data[1] % 16;
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const QString key = QString::fromUtf8(rest.left(static_cast<qsizetype>(keyLength)));
    const QString line = QString::fromUtf8(rest.mid(static_cast<qsizetype>(keyLength)));
    const QString before = QStringLiteral("\x01before");
    QString value = before;
    try {
        GetCommandValue(mode, line, key, value);
    } catch (const ProgramEnded&) {
        // Required mode with the key missing: a message, then the end.
        if (fake.messages.size() != 1 || value != before || (!line.isEmpty() && line.contains(key))) {
            std::abort();
        }
        return 0;
    }
    if (value == before || value.isEmpty()) {
        return 0;
    }
    const qsizetype at = line.indexOf(key);
    if (at < 0 || value.contains(QLatin1Char('/')) || line.mid(at + key.size(), value.size()) != value) {
        std::abort();
    }
    return 0;
}
