/*
 * Gives the rest of the program Qt's message boxes, event handling, display checks and fatal error
 * handling behind plain functions. The functions that need an application object test for it
 * first, so they can be called before Qt has started or when it could not start. Two hooks stay in
 * place once installed: a native event filter that watches one X window, and a message handler
 * that turns Qt's fatal errors into an exit with status 2.
 */
#include "platform/qt/QtServices.h"

#include "platform/qt/Forms.h"
#include "platform/qt/QtForms.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

namespace qtforms {

bool messageBox(const std::u16string& text, const std::u16string& title)
{
    // The cast fails for a null instance and also for an application object without widget
    // support, which could not show a QMessageBox.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdU16String(title), QString::fromStdU16String(text),
                    QMessageBox::Ok);
    // Blocks in a nested event loop until the user closes the box.
    box.exec();
    return true;
}

void processEvents()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

void runWithEvents(const std::function<void()>& work)
{
    forms::runWithEvents(work);
}

void onUiThread(const std::function<void()>& fn)
{
    forms::onUiThread(fn);
}

bool waitWithEvents(int milliseconds)
{
    // The windows keep painting and answering the window manager meanwhile; a
    // disabled window still takes no input.
    QCoreApplication* app = QCoreApplication::instance();
    // A loop on another thread would not handle the windows' events, so the caller is told that no
    // waiting took place.
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return false;
    }
    QEventLoop loop;
    // The timer is set before exec() because only it ends the loop. With 0 milliseconds the loop
    // quits as soon as the timer is handled.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

namespace {
// Calls its function when X tells that the watched window has been destroyed
// by another client.
class WindowDestroyedWatch : public QAbstractNativeEventFilter {
public:
    WindowDestroyedWatch(QWidget* window, std::function<void()> end)
        : m_window(window)
        , m_end(std::move(end))
    {
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Calling winId() on a widget without a native window would create one, so the created
        // state is tested first.
        if (eventType != "xcb_generic_event_t" || m_window == nullptr
            || !m_window->testAttribute(Qt::WA_WState_Created)) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client with SendEvent. Masking it makes both
        // kinds compare equal: 145 & 0x7f is 17, the code of a destroy notice.
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
            && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window
                == static_cast<xcb_window_t>(m_window->winId())) {
            m_end();
        }
        // Qt still gets the event for its own handling.
        return false;
    }

private:
    // Becomes null when the widget is deleted, which turns the filter into a no-op.
    QPointer<QWidget> m_window;
    std::function<void()> m_end;
};
} // namespace

void endWhenDestroyed(HWND window, std::function<void()> end)
{
    // Only X lets another client destroy our window.
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    // Owned by the application for the rest of the program's life.
    static WindowDestroyedWatch* filter = nullptr;
    // Only the first call on X has an effect; later calls keep the first window and its function.
    if (filter == nullptr) {
        filter = new WindowDestroyedWatch(widget(window), std::move(end));
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

bool waylandPluginInstalled()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/");
    // Either of the two plugins is enough.
    return QFileInfo::exists(dir + QStringLiteral("libqwayland-generic.so"))
        || QFileInfo::exists(dir + QStringLiteral("libqwayland-egl.so"));
}

namespace {
QtMessageHandler previousHandler = nullptr;

// Fatal messages must not return from here, since Qt aborts the program once the handler returns.
// Other messages go to the earlier handler, or to stderr when there is none.
void fatalToMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler != nullptr) {
            previousHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
        return;
    }
    std::fprintf(stderr,
                 "Zelnor: 画面（ディスプレイ）を使えなくなったため終了します。\n"
                 "Zelnor: the display could not be used: %s\n",
                 message.toUtf8().constData());
    // _exit() skips destructors and exit handlers and does not flush C streams, so the message is
    // flushed by hand.
    std::fflush(stderr);
    ::_exit(2);
}
} // namespace

void installFatalHandler()
{
    // To be called once: a second call would store fatalToMessage as its own predecessor, and an
    // ordinary message would then recurse without end.
    previousHandler = qInstallMessageHandler(fatalToMessage);
}

} // namespace qtforms
