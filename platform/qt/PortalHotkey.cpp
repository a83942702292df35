#include "platform/qt/PortalHotkey.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>

namespace {
constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
constexpr char kShortcutId[] = "release-now";
constexpr int kCallTimeout = 5000; // ms: the portal answers a call at once; the user's answer comes later

// A shortcut as BindShortcuts takes it: its id and its properties.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
} // namespace

Q_DECLARE_METATYPE(Shortcut)

namespace {
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        return true;
    }();
    (void)registered;
}

std::u16string keys(const std::optional<desktop::Hotkey>& hotkey)
{
    return hotkey ? fromUtf8(desktop::HotkeyText(*hotkey)) : std::u16string();
}
} // namespace

namespace qtforms {

PortalHotkey::PortalHotkey(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    registerTypes();
    m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
}

PortalHotkey::~PortalHotkey()
{
    closeSession();
    m_bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
}

bool PortalHotkey::Offered(const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kShortcuts) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeout);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().value<QDBusVariant>().variant().toUInt() >= 1;
}

QString PortalHotkey::Trigger(const desktop::Hotkey& hotkey)
{
    // The modifiers as the portal's triggers spell them (CTRL, ALT, SHIFT,
    // LOGO), then the X keysym's name of the key.
    QString trigger;
    if ((hotkey.modifiers & desktop::kCtrl) != 0) {
        trigger += QStringLiteral("CTRL+");
    }
    if ((hotkey.modifiers & desktop::kAlt) != 0) {
        trigger += QStringLiteral("ALT+");
    }
    if ((hotkey.modifiers & desktop::kShift) != 0) {
        trigger += QStringLiteral("SHIFT+");
    }
    if ((hotkey.modifiers & desktop::kMeta) != 0) {
        trigger += QStringLiteral("LOGO+");
    }
    static const QMap<QString, QString> names = {
        {"Space", "space"},  {"Ins", "Insert"},       {"Del", "Delete"},
        {"PgUp", "Page_Up"}, {"PgDown", "Page_Down"}, {"ScrollLock", "Scroll_Lock"},
    };
    const QString key = QString::fromStdString(hotkey.key);
    if (names.contains(key)) {
        trigger += names.value(key);
    } else if (key.size() == 1 && key[0].isLetter()) {
        trigger += key.toLower(); // the keysym of a letter is the small one
    } else {
        trigger += key; // digits, F1-F24, Home, End, the arrows, Pause, Print
    }
    return trigger;
}

std::u16string PortalHotkey::Set(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed)
{
    // A session binds its shortcuts once: another key is a new session.
    closeSession();
    m_hotkey = hotkey;
    m_pressed = std::move(pressed);
    if (!hotkey) {
        return {};
    }
    if (!m_bus.isConnected()) {
        return desktop::NoHotkeyText();
    }
    const QString token = QStringLiteral("zelnor%1").arg(++m_tokens);
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), token);
    const std::u16string failure = ask(QStringLiteral("CreateSession"), {}, token, options);
    if (failure.empty()) {
        m_step = Step::Creating;
    }
    return failure;
}

std::u16string PortalHotkey::ask(const QString& method, const QList<QVariant>& arguments, const QString& token,
                                 QVariantMap options)
{
    // The portal names a request after the caller's unique name, ':' left out
    // and '.' made '_': listened to before the call, so that no answer comes
    // before the listening.
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace('.', '_');
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
    call.setArguments(QList<QVariant>(arguments) << options);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        stopListening();
        return ::tr(u"デスクトップのポータルにホットキーを頼めません（%1）", {reply.errorMessage().toStdU16String()});
    }
    // A portal older than the handle's naming says where its answer comes.
    if (const QString handle = reply.arguments().first().value<QDBusObjectPath>().path(); handle != m_request) {
        listen(handle);
    }
    return {};
}

void PortalHotkey::listen(const QString& request)
{
    stopListening();
    m_request = request;
    m_bus.connect(kService, m_request, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
}

void PortalHotkey::stopListening()
{
    if (!m_request.isEmpty()) {
        m_bus.disconnect(kService, m_request, kRequest, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
        m_request.clear();
    }
}

void PortalHotkey::response(uint code, const QVariantMap& results)
{
    stopListening();
    const Step step = m_step;
    if (code != 0) {
        m_step = Step::None;
        // 1: the user said no in the desktop's dialog; 2: the desktop would not.
        refuse(code == 1 ? ::tr(u"デスクトップで %1 の登録が取り消されました", {keys(m_hotkey)}) : declined());
        return;
    }
    if (step == Step::Creating) {
        m_session = results.value(QStringLiteral("session_handle")).toString();
        if (m_session.isEmpty()) {
            m_session = results.value(QStringLiteral("session_handle")).value<QDBusObjectPath>().path();
        }
        bind();
    } else if (step == Step::Binding) {
        // The shortcuts the desktop took; none: it kept the key from us.
        const QDBusArgument bound = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
        QList<Shortcut> shortcuts;
        if (bound.currentType() == QDBusArgument::ArrayType) {
            bound >> shortcuts;
        }
        if (shortcuts.isEmpty()) {
            m_step = Step::None;
            refuse(declined());
            return;
        }
        m_step = Step::Bound;
    }
}

void PortalHotkey::bind()
{
    if (m_session.isEmpty() || !m_hotkey) {
        m_step = Step::None;
        refuse(declined());
        return;
    }
    Shortcut shortcut;
    shortcut.id = QString::fromLatin1(kShortcutId);
    shortcut.properties.insert(QStringLiteral("description"), QString::fromStdU16String(::tr(u"今すぐメモリを開放")));
    shortcut.properties.insert(QStringLiteral("preferred_trigger"), Trigger(*m_hotkey));
    const std::u16string failure = ask(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(QList<Shortcut>{shortcut}), QString()},
        QStringLiteral("zelnor%1").arg(++m_tokens), {});
    if (!failure.empty()) {
        m_step = Step::None;
        refuse(failure);
        return;
    }
    m_step = Step::Binding;
}

std::u16string PortalHotkey::declined() const
{
    return ::tr(u"デスクトップが %1 をホットキーにすることを断りました", {keys(m_hotkey)});
}

void PortalHotkey::closeSession()
{
    stopListening();
    if (!m_session.isEmpty()) {
        m_bus.call(QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")),
                   QDBus::NoBlock);
        m_session.clear();
    }
    m_step = Step::None;
}

void PortalHotkey::refuse(const std::u16string& why)
{
    closeSession();
    if (Refused) {
        Refused(why);
    }
}

void PortalHotkey::activated(const QDBusMessage& message)
{
    // (session handle, shortcut id, timestamp, options): ours alone.
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_step != Step::Bound || !m_pressed) {
        return;
    }
    const QString session = arguments[0].value<QDBusObjectPath>().path();
    if (session == m_session && arguments[1].toString() == QLatin1String(kShortcutId)) {
        m_pressed();
    }
}

} // namespace qtforms
