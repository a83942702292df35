#include "platform/qt/QtDisplay.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace qtforms {

namespace {

// How long an X server may take to answer a full connection.
constexpr std::chrono::milliseconds kHandshakeTime{3000};

bool waylandPluginInstalled()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/");
    return QFileInfo::exists(dir + QStringLiteral("libqwayland-generic.so"))
        || QFileInfo::exists(dir + QStringLiteral("libqwayland-egl.so"));
}

// Whether a UNIX socket at `path` (a leading '@': in the abstract namespace)
// takes a connection.
bool socketAnswers(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (path.front() == '@') {
        address.sun_path[0] = '\0';
    } else {
        ++length; // the terminating zero
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// The number N of a local display ":N" or ":N.S" ("unix:N" too); empty for a
// display elsewhere.
std::string localDisplayNumber(std::string display)
{
    if (display.rfind("unix:", 0) == 0) {
        display.erase(0, 4);
    }
    if (display.empty() || display.front() != ':') {
        return {};
    }
    const std::string number = display.substr(1, display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return number;
}

// Whether the X server named by DISPLAY, local or forwarded, answers a full
// connection within `bound`; Qt would abort if it cannot. A server that takes the
// connection but never answers (stopped, or a forwarding whose far end is gone)
// would keep libxcb waiting for ever: the question is asked on a thread of its
// own, left behind if it takes too long (the program then goes on without the
// display, and the thread goes with the program).
bool xServerAnswers(std::chrono::milliseconds bound)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<bool> ok;
    };
    const auto answer = std::make_shared<Answer>();
    std::thread([answer] {
        // A server that drops the connection must not end the program by
        // SIGPIPE: the signal is held back on this thread.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool ok = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) > 0) { }
        const std::lock_guard lock(answer->mutex);
        answer->ok = ok;
        answer->given.notify_all();
    }).detach();
    std::unique_lock lock(answer->mutex);
    answer->given.wait_for(lock, bound, [&] { return answer->ok.has_value(); });
    return answer->ok.value_or(false);
}

bool xReachable(DisplayCheck check)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    if (const std::string number = localDisplayNumber(display); check == DisplayCheck::Socket && !number.empty()) {
        // The server's socket, where libxcb looks for it: abstract first, then the file.
        const std::string path = "/tmp/.X11-unix/X" + number;
        return socketAnswers("@" + path) || socketAnswers(path);
    }
    return xServerAnswers(kHandshakeTime);
}

bool waylandReachable(DisplayCheck check)
{
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd != nullptr && fd[0] != '\0') {
        return true; // handed an open connection
    }
    // Where libwayland looks: WAYLAND_DISPLAY ("wayland-0" when unset), relative
    // names inside XDG_RUNTIME_DIR. A run that must fall back to working without
    // a window takes no display it was not given: with the variable unset (as a
    // scheduled run has it) the session's default socket is not its screen.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if ((name == nullptr || name[0] == '\0') && check == DisplayCheck::Handshake) {
        return false;
    }
    std::string path = (name != nullptr && name[0] != '\0') ? name : "wayland-0";
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] == '\0') {
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    return socketAnswers(path);
}

// Whether a platform plug-in answering to `name` is installed where Qt looks
// for one (its metadata is read; nothing is loaded).
bool pluginInstalled(const std::string& name)
{
    QStringList dirs;
    for (const char* variable : {"QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH"}) {
        for (const QString& dir : qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            dirs << dir << dir + QStringLiteral("/platforms");
        }
    }
    dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString wanted = QString::fromStdString(name);
    for (const QString& dir : dirs) {
        for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files)) {
            const QPluginLoader plugin(file.absoluteFilePath());
            const QJsonArray keys = plugin.metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const QJsonValue& key : keys) {
                if (key.toString().compare(wanted, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Whether the framebuffer linuxfb would draw on is there: its "fb=" option, else
// the first device, as the plug-in looks for it.
bool framebufferAvailable(const std::string& entry)
{
    std::vector<std::string> devices = {"/dev/fb0", "/dev/graphics/fb0"};
    for (size_t at = entry.find(':'); at != std::string::npos; at = entry.find(':', at + 1)) {
        const std::string option = entry.substr(at + 1, entry.find(':', at + 1) - at - 1);
        if (option.rfind("fb=", 0) == 0) {
            devices = {option.substr(3)};
        }
    }
    for (const std::string& device : devices) {
        if (::access(device.c_str(), R_OK | W_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Whether Qt's platform `entry` ("xcb", "wayland:option", "offscreen"...) can start.
bool platformUsable(const std::string& entry, DisplayCheck check)
{
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
        return xReachable(check);
    }
    if (name.rfind("wayland", 0) == 0) {
        return waylandPluginInstalled() && waylandReachable(check);
    }
    if (name.empty() || !pluginInstalled(name)) {
        return false; // Qt would abort with a sentence of its own
    }
    if (name == "linuxfb") {
        return framebufferAvailable(entry);
    }
    return true; // offscreen, vnc, eglfs...: the user's choice, taken as given
}

} // namespace

std::optional<std::string> displayPlatform(DisplayCheck check)
{
    // Qt takes a ';'-separated list and tries each in turn.
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    std::vector<std::string> candidates;
    if (asked != nullptr && asked[0] != '\0') {
        const std::string list = asked;
        for (size_t from = 0; from <= list.size();) {
            const size_t semicolon = std::min(list.find(';', from), list.size());
            candidates.push_back(list.substr(from, semicolon - from));
            from = semicolon + 1;
        }
    } else {
        if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && wayland[0] != '\0') {
            candidates.emplace_back("wayland");
        }
        candidates.emplace_back("xcb");
    }
    // Every one that answers, in order: Qt falls back along the list should a
    // plugin still fail to start (a Wayland socket that answers but no compositor).
    std::string usable;
    for (const std::string& entry : candidates) {
        if (platformUsable(entry, check)) {
            usable += (usable.empty() ? "" : ";") + entry;
        }
    }
    if (usable.empty()) {
        return std::nullopt;
    }
    return usable;
}

namespace {
QtMessageHandler previousHandler = nullptr;
std::string fatalPlatforms;
std::function<int()> fatalLastWords;
bool starting = false;

// Qt's display plug-ins tell a display that went away as a warning and then
// end the program themselves ("The X11 connection broke", "The Wayland
// connection broke"): that is an end like a fatal error.
bool displayWentAway(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.contains(QStringLiteral("connection broke"));
}

void fatalToMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg && !displayWentAway(type, message)) {
        if (starting && type != QtDebugMsg) {
            return; // the plug-in's own English complaints: the program says what failed
        }
        if (previousHandler != nullptr) {
            previousHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
        return;
    }
    // Qt's own sentence speaks of reinstalling, which would not help: the
    // message names the display platform instead.
    (void)message;
    std::fputs(
        toUtf8(trBoth(u"Zelnor: 画面（%1）を使えなくなったため終了します。\n", {fromUtf8(fatalPlatforms)})).c_str(),
        stderr);
    std::fflush(stderr);
    const int status = fatalLastWords ? fatalLastWords() : 2;
    std::fflush(stdout);
    ::_exit(status);
}
} // namespace

void installFatalHandler(const std::string& platforms, std::function<int()> lastWords)
{
    fatalPlatforms = platforms;
    fatalLastWords = std::move(lastWords);
    starting = true;
    previousHandler = qInstallMessageHandler(fatalToMessage);
}

void displayStarted()
{
    starting = false;
}

std::string noDisplayMessage()
{
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    if (asked != nullptr && asked[0] != '\0') {
        return toUtf8(trBoth(
            u"Zelnor: 画面（ディスプレイ）を使えません: QT_QPA_PLATFORM=%1 の画面を開けませんでした。\n"
            "画面なしでメモリを開放するには /AUTO=1 を付けて起動します（使用量が 80 % 以上のときだけなら /ABOVE=80 /AUTO=1）。\n",
            {fromUtf8(asked)}));
    }
    return toUtf8(trBoth(
        u"Zelnor: 画面（ディスプレイ）に接続できません。DISPLAY か WAYLAND_DISPLAY を設定してください。\n"
        "画面なしでメモリを開放するには /AUTO=1 を付けて起動します（使用量が 80 % 以上のときだけなら /ABOVE=80 /AUTO=1）。\n"));
}

} // namespace qtforms
