#pragma once

// The global hotkey on a Wayland desktop: the desktop portal's GlobalShortcuts
// interface (org.freedesktop.portal.GlobalShortcuts) on the session bus. The
// desktop, not the program, owns the key: it may ask the user first, so its
// answer (and a refusal) comes later, through Refused.

#include "platform/Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>

namespace qtforms {

class PortalHotkey : public QObject, public desktop::HotkeyGrabber {
    Q_OBJECT
public:
    explicit PortalHotkey(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalHotkey() override;

    /// Whether the desktop portal on `bus` offers global shortcuts.
    static bool Offered(const QDBusConnection& bus = QDBusConnection::sessionBus());
    /// The hotkey as the portal's trigger ("CTRL+ALT+SHIFT+F11", "LOGO+a").
    static QString Trigger(const desktop::Hotkey& hotkey);

    /// Asks the portal for `hotkey` (a session of this program's, the key
    /// offered as its preferred trigger); empty once asked, else why the
    /// portal could not be asked. Nullopt closes the session.
    std::u16string Set(const std::optional<desktop::Hotkey>& hotkey, std::function<void()> pressed) override;

private slots:
    void response(uint code, const QVariantMap& results);
    void activated(const QDBusMessage& message);

private:
    // Calls `method` with `arguments` and `options` (its handle token added),
    // its Response listened to; empty when asked, else why not.
    std::u16string ask(const QString& method, const QList<QVariant>& arguments, const QString& token,
                       QVariantMap options);
    // The Response of `request` (a handle) from now on, and no other's.
    void listen(const QString& request);
    void stopListening();
    // That the desktop would not take the hotkey.
    std::u16string declined() const;
    void bind();
    void closeSession();
    void refuse(const std::u16string& why);

    QDBusConnection m_bus;
    std::optional<desktop::Hotkey> m_hotkey;
    std::function<void()> m_pressed;
    QString m_session; // the session's handle once the portal made it
    QString m_request; // the request whose Response is awaited
    enum class Step { None, Creating, Binding, Bound } m_step = Step::None;
    int m_tokens = 0;
};

} // namespace qtforms
