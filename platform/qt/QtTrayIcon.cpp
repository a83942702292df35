#include "platform/qt/QtTrayIcon.h"

#include "ZelnorVersion.h"

#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/qt/QtMenuItem.h"

#include <QActionGroup>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <xcb/xcb.h>

namespace qtforms {

namespace {

// How long a notification service may take to answer before it counts as none.
constexpr int kNotifyTimeoutMs = 5000;

QColor colour(forms::Colour c)
{
    return QColor::fromRgb(static_cast<QRgb>(c & 0xFFFFFF));
}

class QtTrayIcon : public forms::TrayIcon {
public:
    explicit QtTrayIcon(const std::u16string& name)
    {
        m_icon.setObjectName(QString::fromStdU16String(name));
        m_menu.setObjectName(QString::fromStdU16String(name) + QStringLiteral("Menu"));
        m_icon.setContextMenu(&m_menu);
        // A panel's menu (over D-Bus) is no widget that shows: its opening and
        // closing are told by these signals.
        QObject::connect(&m_menu, &QMenu::aboutToShow, &m_icon, [this] { m_menuOpened.start(); });
        QObject::connect(&m_menu, &QMenu::aboutToHide, &m_icon, [this] {
            m_menuOpened.invalidate();
            if (m_icon.toolTip() != m_tip) {
                m_icon.setToolTip(m_tip);
            }
        });
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon, [this](QSystemTrayIcon::ActivationReason why) {
            // A left click, or the desktop's "activate"; the right button opens the
            // menu. A double click's second click is no second activation: an
            // XEmbed tray says DoubleClick, a StatusNotifierItem host activates
            // twice, the second time within the double-click time.
            const bool second = why == QSystemTrayIcon::Trigger && m_lastTrigger.isValid()
                && m_lastTrigger.elapsed() <= QApplication::doubleClickInterval();
            if (why == QSystemTrayIcon::DoubleClick || second) {
                m_lastTrigger.invalidate();
                if (DoubleClicked) {
                    DoubleClicked();
                }
            } else if (why == QSystemTrayIcon::Trigger) {
                m_lastTrigger.start();
                if (Activated) {
                    Activated();
                }
            }
        });
    }
    void SetFace(const forms::TrayFace& face) override
    {
        QIcon icon;
        for (const int pixels : {16, 20, 22, 24, 32, 48, 64}) {
            icon.addPixmap(QPixmap::fromImage(drawTrayFace(face, pixels)));
        }
        m_icon.setIcon(icon);
    }
    void SetToolTip(const std::u16string& text) override
    {
        // Not while the menu is open: a tooltip shown again over it at every
        // change hides its entries. Given once the menu closes.
        m_tip = QString::fromStdU16String(text);
        if (!menuOpen()) {
            m_icon.setToolTip(m_tip);
        }
    }
    forms::MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption, forms::MenuMark mark,
                                 const std::u16string& submenu) override
    {
        QMenu* menu = &m_menu;
        QActionGroup* group = nullptr;
        if (!submenu.empty()) {
            Submenu& sub = m_submenus[submenu];
            if (sub.menu == nullptr) {
                sub.menu = m_menu.addMenu(QString::fromStdU16String(submenu));
                sub.group = new QActionGroup(sub.menu);
            }
            menu = sub.menu;
            group = sub.group;
        }
        QAction* action = menu->addAction(QString::fromStdU16String(caption));
        action->setObjectName(QString::fromStdU16String(name));
        if (mark != forms::MenuMark::None) {
            action->setCheckable(true);
            // The marks are the owner's to set: a choice only runs its Click.
            QObject::connect(action, &QAction::triggered, action,
                             [action](bool checked) { action->setChecked(!checked); });
        }
        if (mark == forms::MenuMark::Radio && group != nullptr) {
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            group->addAction(action);
            action->setActionGroup(group);
        }
        m_items.push_back(std::make_unique<QtMenuItem>(action, nullptr));
        return *m_items.back();
    }
    void Show() override { m_icon.show(); }
    bool Notify(const std::u16string& title, const std::u16string& text, bool stop) override
    {
        // The desktop's notification service, running or started on demand by
        // the bus. Nothing here waits for it: a service that is missing, refuses
        // or never answers is told when the bus says so, with the notice's own
        // text on standard error (the tooltip has it too).
        static const QString service = QStringLiteral("org.freedesktop.Notifications");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                           service, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(stop ? 2 : 1)));
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(ZELNOR_APP_ID));
        // Each outcome takes the place of the one before.
        call << QStringLiteral("Zelnor") << m_notification << QStringLiteral(ZELNOR_APP_ID)
             << QString::fromStdU16String(title) << QString::fromStdU16String(text) << QStringList() << hints
             << int32_t{-1};
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kNotifyTimeoutMs), &m_icon);
        const std::string notice = toUtf8(oneLine(text));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_icon,
                         [this, notice](QDBusPendingCallWatcher* w) {
                             const QDBusPendingReply<uint> reply = *w;
                             if (reply.isValid()) {
                                 m_notification = reply.value();
                             } else {
                                 std::fprintf(stderr, "Zelnor: %s\nZelnor: %s\n", notice.c_str(),
                                              qPrintable(reply.error().message()));
                             }
                             w->deleteLater();
                         });
        return true;
    }

private:
    struct Submenu {
        QMenu* menu = nullptr;
        QActionGroup* group = nullptr; // its radio items, drawn as such
    };
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QString m_tip; // the latest, given once the menu closes
    // Since the menu opened; a panel that never says the menu closed holds the
    // tooltip back for a minute at most.
    QElapsedTimer m_menuOpened;
    QElapsedTimer m_lastTrigger; // the last activation, for the second click of a double click
    bool menuOpen() const { return m_menu.isVisible() || (m_menuOpened.isValid() && m_menuOpened.elapsed() < 60000); }
    std::map<std::u16string, Submenu> m_submenus;
    std::vector<std::unique_ptr<QtMenuItem>> m_items;
    uint m_notification = 0; // the service's number for the last one shown
};

} // namespace

QImage drawTrayFace(const forms::TrayFace& face, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, pixels, pixels);
    const qreal corner = pixels / 8.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour(face.back));
    p.drawRoundedRect(whole, corner, corner);
    if (face.progressSteps >= 0) {
        // The release's steps: a bar that fills from the bottom, in the digits' colour.
        const qreal margin = pixels / 8.0;
        const QRectF track = whole.adjusted(margin, margin, -margin, -margin);
        p.setPen(QPen(colour(face.fore), std::max(1.0, pixels / 16.0)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(track);
        const qreal filled = track.height() * std::min(face.progressSteps, 10) / 10.0;
        p.setPen(Qt::NoPen);
        p.setBrush(colour(face.fore));
        p.drawRect(QRectF(track.left(), track.bottom() - filled, track.width(), filled));
        return image;
    }
    // The figure as large as fits: two digits fill the width, three a little less.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    const QString text = QString::fromStdU16String(face.text);
    int size = pixels;
    for (; size > 4; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(text) <= pixels - 1 && metrics.capHeight() <= pixels * 0.8) {
            break;
        }
    }
    font.setPixelSize(size);
    p.setFont(font);
    p.setPen(colour(face.fore));
    p.drawText(whole, Qt::AlignCenter, text);
    return image;
}

namespace {

// A panel that shows StatusNotifierItems: the watcher on the session bus, with a
// host registered. Asked here, not through Qt, which decides once per process.
bool statusNotifierHost()
{
    static const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(watcher).value()) {
        return false;
    }
    QDBusMessage get
        = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 500);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// An XEmbed system tray: the owner of the screen's tray selection.
bool xembedTray()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return false;
    }
    // The screen DISPLAY names (":0.1"), else the first.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const int screen = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (atom == nullptr || atom->atom == XCB_ATOM_NONE) {
        std::free(atom);
        return false; // never named, so never owned
    }
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

} // namespace

std::unique_ptr<forms::TrayIcon> newTrayIcon(const std::u16string& name)
{
    // Qt is asked only once a notification area is there: it makes up its mind
    // about StatusNotifierItems at the first icon and keeps it.
    if (!statusNotifierHost() && !xembedTray()) {
        return nullptr;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return nullptr;
    }
    return std::make_unique<QtTrayIcon>(name);
}

std::u16string notificationAreaSought()
{
    return tr(u"D-Bus の StatusNotifierWatcher か XEmbed のシステム トレイ");
}

} // namespace qtforms
