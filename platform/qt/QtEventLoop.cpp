#include "platform/qt/QtEventLoop.h"

#include "platform/qt/QtForms.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <thread>
#include <xcb/xcb.h>

namespace qtforms {

namespace {
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}
} // namespace

void QtEventLoop::MsgBoxCritical(const std::u16string& text, const std::u16string& title)
{
    MsgBoxCriticalFor(text, title, 0);
}

void QtEventLoop::MsgBoxCriticalFor(const std::u16string& text, const std::u16string& title, int milliseconds)
{
    // Owned by the active window, which gets the keyboard back when it closes;
    // the control that had it has it again, its focus cue shown.
    // (A window that takes no input meanwhile would pass that on to its box.)
    QWidget* owner = QApplication::activeWindow();
    if (owner != nullptr && !owner->isEnabled()) {
        owner = nullptr;
    }
    const QPointer<QWidget> focus = QApplication::focusWidget();
    QMessageBox box(QMessageBox::Critical, QString::fromStdU16String(title), QString::fromStdU16String(text),
                    QMessageBox::Ok, owner);
    if (milliseconds > 0) {
        QTimer::singleShot(milliseconds, &box, [&box] { box.done(QMessageBox::Ok); });
    }
    box.exec();
    if (owner != nullptr && focus != nullptr && focus->isVisible() && focus->isEnabled() && focus->window() == owner) {
        owner->activateWindow();
        focus->setFocus(Qt::TabFocusReason);
    }
}

bool QtEventLoop::MsgBoxQuestion(const std::u16string& text, const std::u16string& title)
{
    QWidget* owner = QApplication::activeWindow();
    if (owner != nullptr && !owner->isEnabled()) {
        owner = nullptr;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdU16String(title), QString::fromStdU16String(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtEventLoop::DoEvents()
{
    QCoreApplication::processEvents();
}

void QtEventLoop::RunWhileHandlingEvents(const std::function<void()>& work)
{
    // Windows keep painting and answering the window manager meanwhile. Input
    // still goes only where it would: a disabled window takes none.
    if (!onGuiThread()) {
        work();
        return;
    }
    QEventLoop loop;
    events::RunOnWorkerThread(
        work,
        // Queued: runs inside loop.exec() even if posted before it starts.
        [&] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); }, [&] { loop.exec(); });
}

void QtEventLoop::OnUiThread(const std::function<void()>& fn)
{
    if (QCoreApplication::instance() == nullptr || onGuiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void QtEventLoop::Sleep(int milliseconds)
{
    if (!onGuiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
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
        if (eventType != "xcb_generic_event_t" || m_window == nullptr
            || !m_window->testAttribute(Qt::WA_WState_Created)) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
            && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window
                == static_cast<xcb_window_t>(m_window->winId())) {
            m_end();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_end;
};
} // namespace

void QtEventLoop::EndWithWindow(os::HWND window, std::function<void()> end)
{
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    // Owned by the application for the rest of the program's life.
    static WindowDestroyedWatch* filter = nullptr;
    if (filter == nullptr) {
        filter = new WindowDestroyedWatch(widget(window), std::move(end));
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

} // namespace qtforms
