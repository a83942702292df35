#include "platform/qt/QtForms.h"

#include "ZelnorVersion.h"
#include "platform/qt/LineLabel.h"
#include "platform/qt/MenuBar.h"
#include "platform/qt/PictureBox.h"
#include "platform/qt/QtKit.h"
#include "platform/qt/SystemMenu.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <vector>

#include "resources/cursor/pointing_hand.xpm"

namespace qtforms {

QWidget* widget(forms::HWND window)
{
    return reinterpret_cast<QWidget*>(window);
}

forms::HWND handle(QWidget* window)
{
    return reinterpret_cast<forms::HWND>(window);
}

namespace {

QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

QFont qfont(const forms::Font& f)
{
    QFont font = qtkit::gothicFont(f.points, f.underline);
    if (f.face != u"ＭＳ ゴシック") {
        QStringList families = font.families();
        families.prepend(qs(f.face));
        font.setFamilies(families);
    }
    return font;
}

QRgb resolve(forms::Colour c, const QWidget* w)
{
    if (c == forms::vbWindowBackground) {
        return w->palette().color(QPalette::Base).rgb();
    }
    if (c == forms::vbWindowText) {
        return w->palette().color(QPalette::Text).rgb();
    }
    return qRgb(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
}

// Hands a widget's mouse movements and clicks to the control's handlers.
class MouseRelay : public QObject {
public:
    MouseRelay(QWidget* target, std::function<void()>& move, std::function<void()>& click)
        : QObject(target)
        , m_move(move)
        , m_click(click)
    {
        target->setMouseTracking(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseMove && m_move) {
            m_move();
        } else if (event->type() == QEvent::MouseButtonRelease && m_click) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint())) {
                m_click();
            }
        }
        return false;
    }

private:
    std::function<void()>& m_move;
    std::function<void()>& m_click;
};

// What every control does the same way on any widget.
template <class Interface, class W> class QtControl : public Interface {
public:
    explicit QtControl(W* w)
        : m_w(w)
    {
    }
    void SetVisible(bool visible) override { m_w->setVisible(visible); }
    bool Visible() const override { return m_w->isVisibleTo(m_w->parentWidget()); }
    void SetEnabled(bool enabled) override { m_w->setEnabled(enabled); }
    bool Enabled() const override { return m_w->isEnabled(); }
    void SetFont(const forms::Font& font) override
    {
        m_font = font;
        m_w->setFont(qfont(font));
    }
    forms::Font GetFont() const override { return m_font; }
    void SetFocus() override { m_w->setFocus(); }
    void SetAccessibleName(const std::u16string& name) override { m_w->setAccessibleName(qs(name)); }

protected:
    W* m_w;
    forms::Font m_font;
};

class QtLabel : public QtControl<forms::Label, LineLabel> {
public:
    QtLabel(LineLabel* w, const forms::Font& font)
        : QtControl(w)
        , m_relay(new MouseRelay(w, MouseMove, Click))
    {
        m_font = font;
        w->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    void SetCaption(const std::u16string& caption) override
    {
        m_caption = caption;
        m_w->setText(qtkit::lineFeeds(qs(caption)));
    }
    std::u16string Caption() const override { return m_caption; }
    void SetAlignment(forms::Alignment a) override
    {
        switch (a) {
        case forms::Alignment::Left:
            m_w->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case forms::Alignment::TopLeft:
            m_w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
        case forms::Alignment::Centre:
            m_w->setAlignment(Qt::AlignCenter);
            break;
        }
    }
    void SetBorder(bool border) override
    {
        m_w->setFrameStyle(border ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        m_w->setLineWidth(1);
    }
    void SetForeColor(forms::Colour colour) override
    {
        m_fore = colour;
        QPalette pal = m_w->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgb(resolve(colour, m_w)));
        m_w->setPalette(pal);
    }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetLineHeight(double twips) override { m_w->setLinePitch(twips > 0 ? qtkit::twips(twips, m_w) : 0); }
    void AutoSize() override { m_w->adjustSize(); }
    void ShrinkToFit() override { qtkit::shrinkToFit(m_w, m_w->text()); }
    void SetMousePointer(forms::MousePointer pointer) override
    {
        if (pointer == forms::MousePointer::PointingHand) {
            m_w->setCursor(QCursor(QPixmap(pointing_hand_xpm), 6, 0));
        } else {
            m_w->unsetCursor();
        }
    }
    void SetToolTip(const std::u16string& text) override { m_w->setToolTip(qs(text)); }

private:
    MouseRelay* m_relay;
    std::u16string m_caption;
    forms::Colour m_fore = forms::vbWindowText;
};

class QtTextBox : public QtControl<forms::TextBox, QPlainTextEdit> {
public:
    QtTextBox(QPlainTextEdit* w, const forms::Font& font)
        : QtControl(w)
    {
        m_font = font;
        w->setReadOnly(true);
        w->setLineWrapMode(QPlainTextEdit::NoWrap);
        w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w->document()->setDocumentMargin(2);
    }
    void SetText(const std::u16string& text) override
    {
        m_text = text;
        m_w->setPlainText(qtkit::lineFeeds(qs(text)));
    }
    std::u16string Text() const override { return m_text; }

private:
    std::u16string m_text;
};

// Enter and the keypad's Enter press the button that has the keyboard, as in a
// Windows form (Qt's own buttons take only Space outside a dialog).
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QPushButton* button)
        : QObject(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || mods != Qt::NoModifier) {
            return false;
        }
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled() && button->isVisible()) {
            button->click();
        }
        return true;
    }
};

class QtButton : public QtControl<forms::CommandButton, QPushButton> {
public:
    QtButton(QPushButton* w, const forms::Font& font)
        : QtControl(w)
    {
        m_font = font;
        new EnterPresses(w);
        QObject::connect(w, &QPushButton::clicked, w, [this] {
            if (Click) {
                Click();
            }
        });
    }
    void SetCaption(const std::u16string& caption) override { m_w->setText(qs(caption)); }
    std::u16string Caption() const override { return m_w->text().toStdU16String(); }
    void SetDefault(bool isDefault) override { m_w->setDefault(isDefault); }
};

class QtPicture : public QtControl<forms::PictureBox, qtforms::PictureBox> {
public:
    QtPicture(qtforms::PictureBox* w, const forms::Font& font)
        : QtControl(w)
    {
        m_font = font;
    }
    void SetBackColor(forms::Colour c) override
    {
        m_back = c;
        m_w->setBackColor(resolve(c, m_w));
    }
    forms::Colour BackColor() const override { return m_back; }
    void SetForeColor(forms::Colour c) override
    {
        m_fore = c;
        m_w->setForeColor(resolve(c, m_w));
    }
    forms::Colour ForeColor() const override { return m_fore; }
    void SetAutoRedraw(bool on) override { m_w->setAutoRedraw(on); }
    bool AutoRedraw() const override { return m_w->autoRedraw(); }
    void SetDrawMode(int mode) override { m_w->setDrawMode(mode); }
    int DrawMode() const override { return m_w->drawMode(); }
    double ScaleWidth() const override { return m_w->ScaleWidth(); }
    double ScaleHeight() const override { return m_w->ScaleHeight(); }
    void Cls() override { m_w->Cls(); }
    void FillBox(double x1, double y1, double x2, double y2, forms::Colour c) override
    {
        m_w->FillBox(x1, y1, x2, y2, resolve(c, m_w));
    }
    double TextWidth(const std::u16string& text) const override { return m_w->TextWidth(qs(text)); }
    double TextHeight(const std::u16string& text) const override { return m_w->TextHeight(qs(text)); }
    void SetCurrentX(double x) override { m_w->CurrentX = x; }
    void SetCurrentY(double y) override { m_w->CurrentY = y; }
    double CurrentX() const override { return m_w->CurrentX; }
    double CurrentY() const override { return m_w->CurrentY; }
    void Print(const std::u16string& text) override { m_w->Print(qs(text)); }
    void Refresh() override { m_w->Refresh(); }
    void SetAccessibleValue(int percent) override { m_w->setAccessibleValue(percent); }

private:
    forms::Colour m_back = forms::kSystemColour | 15;
    forms::Colour m_fore = forms::vbWindowText;
};

class QtMenuItem : public forms::MenuItem {
public:
    QtMenuItem(QAction* action, QWidget* window)
        : m_action(action)
        , m_window(window)
    {
        QObject::connect(action, &QAction::triggered, action, [this] {
            if (Click) {
                Click();
            }
        });
    }
    void SetVisible(bool visible) override { m_action->setVisible(visible); }
    bool Visible() const override { return m_action->isVisible(); }
    void SetEnabled(bool enabled) override { m_action->setEnabled(enabled); }
    bool Enabled() const override { return m_action->isEnabled(); }
    std::u16string Caption() const override { return m_action->text().toStdU16String(); }
    void SetShortcut(forms::Shortcut key) override
    {
        m_action->setShortcut(key == forms::Shortcut::F1 ? QKeySequence(QKeySequence::HelpContents) : QKeySequence());
        m_window->addAction(m_action); // keeps the key working while the menu bar has no focus
    }

private:
    QAction* m_action;
    QWidget* m_window;
};

class QtTimer : public forms::Timer {
public:
    explicit QtTimer(QTimer* timer)
        : m_timer(timer)
    {
        QObject::connect(timer, &QTimer::timeout, timer, [this] {
            if (Tick) {
                Tick();
            }
        });
    }
    void SetInterval(int ms) override { m_timer->setInterval(ms); }
    int Interval() const override { return m_timer->interval(); }
    void SetEnabled(bool enabled) override
    {
        if (enabled) {
            m_timer->start();
        } else {
            m_timer->stop();
        }
    }
    bool Enabled() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

class QtWindow;

// Close requests, Escape and the thin border, for either kind of top-level widget.
template <class Base> class Form : public Base {
public:
    explicit Form(QWidget* parent, QtWindow& owner)
        : Base(parent)
        , m_owner(owner)
    {
    }
    bool lineBorder = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override
    {
        Base::paintEvent(event);
        if (lineBorder) {
            QPainter p(this);
            p.setPen(this->palette().color(QPalette::WindowText));
            p.drawRect(this->rect().adjusted(0, 0, -1, -1));
        }
    }
    QtWindow& m_owner;
};

class FormDialog : public Form<QDialog> {
public:
    using Form::Form;
    void reject() override;
};

class QtWindow : public forms::Window {
public:
    explicit QtWindow(const forms::WindowDesign& design)
        : m_design(design)
    {
        QWidget* owner = widget(design.owner);
        if (design.menuBar) {
            auto* main = new Form<QMainWindow>(owner, *this);
            // Fixed single border without minimise and maximise buttons.
            main->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                 | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
            main->setFont(qfont(design.font));
            m_menuBar = new MenuBar(main);
            m_menuBar->setObjectName(QStringLiteral("menuBar"));
            main->setMenuBar(m_menuBar);
            m_client = new QWidget(main);
            m_client->setObjectName(QStringLiteral("client"));
            m_client->setFixedSize(qtkit::twips(design.width, main), qtkit::twips(design.height, main));
            main->setCentralWidget(m_client);
            m_widget = main;
        } else {
            auto* dialog = new FormDialog(owner, *this);
            if (design.border == forms::BorderStyle::Line) {
                // No caption and no control box, only the thin fixed border drawn by the form.
                dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
                dialog->lineBorder = true;
                m_offset = 1;
            } else {
                // Fixed border, no minimise or maximise button; owned, so not in the task bar.
                dialog->setWindowFlags((design.border == forms::BorderStyle::FixedDialog ? Qt::Dialog : Qt::Window)
                                       | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                       | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
            }
            dialog->setFont(qfont(design.font));
            dialog->setFixedSize(qtkit::twips(design.width, dialog) + 2 * m_offset,
                                 qtkit::twips(design.height, dialog) + 2 * m_offset);
            m_client = dialog;
            m_widget = dialog;
        }
        m_widget->setObjectName(qs(design.name));
        if (!design.greyWhenDisabled) {
            QPalette pal = m_widget->palette();
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = static_cast<QPalette::ColorRole>(role);
                pal.setColor(QPalette::Disabled, r, pal.color(QPalette::Active, r));
            }
            m_widget->setPalette(pal);
        }
    }

    ~QtWindow() override
    {
        m_loop = nullptr;
        delete m_widget.data();
    }

    forms::Label& AddLabel(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new LineLabel(m_client);
        place(w, name, at);
        return add<QtLabel>(w);
    }
    forms::TextBox& AddTextBox(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new QPlainTextEdit(m_client);
        place(w, name, at);
        return add<QtTextBox>(w);
    }
    forms::CommandButton& AddCommandButton(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new QPushButton(m_client);
        place(w, name, at);
        return add<QtButton>(w);
    }
    forms::PictureBox& AddPictureBox(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new qtforms::PictureBox(m_client);
        place(w, name, at);
        return add<QtPicture>(w);
    }
    forms::MenuItem& AddMenuItem(const std::u16string& name, const std::u16string& caption) override
    {
        QAction* action = m_menuBar != nullptr ? m_menuBar->addAction(qs(caption)) : new QAction(qs(caption), m_widget);
        action->setObjectName(qs(name));
        auto item = std::make_unique<QtMenuItem>(action, m_widget);
        auto& ref = *item;
        m_menuItems.push_back(std::move(item));
        return ref;
    }
    forms::Timer& AddTimer(const std::u16string& name) override
    {
        auto* timer = new QTimer(m_widget);
        timer->setObjectName(qs(name));
        auto t = std::make_unique<QtTimer>(timer);
        auto& ref = *t;
        m_timers.push_back(std::move(t));
        return ref;
    }

    void SetCaption(const std::u16string& caption) override { m_widget->setWindowTitle(qs(caption)); }
    std::u16string Caption() const override { return m_widget->windowTitle().toStdU16String(); }
    void SetEnabled(bool enabled) override
    {
        // The control that has the keyboard gets it back afterwards: disabling
        // takes the focus away, and a window without one answers no key.
        if (!enabled && m_widget->isEnabled()) {
            QWidget* focus = m_widget->focusWidget();
            m_focusBefore = focus != nullptr && m_widget->isAncestorOf(focus) ? focus : nullptr;
        }
        m_widget->setEnabled(enabled);
        if (enabled && m_focusBefore != nullptr && m_focusBefore->isEnabled() && m_focusBefore->isVisible()) {
            m_focusBefore->setFocus(Qt::OtherFocusReason);
            m_focusBefore = nullptr;
        }
    }
    bool Enabled() const override { return m_widget->isEnabled(); }
    void Centre() override
    {
        finish();
        qtkit::centre(m_widget, widget(m_design.owner));
    }
    void Show() override
    {
        finish();
        m_widget->show();
    }
    void ShowModal() override
    {
        finish();
        if (auto* dialog = qobject_cast<QDialog*>(m_widget.data())) {
            dialog->exec();
            return;
        }
        QEventLoop loop;
        m_loop = &loop;
        m_widget->setWindowModality(Qt::ApplicationModal);
        m_widget->show();
        loop.exec();
        m_loop = nullptr;
    }
    void Unload() override
    {
        if (auto* dialog = qobject_cast<QDialog*>(m_widget.data())) {
            dialog->done(QDialog::Accepted);
            return;
        }
        m_widget->hide();
        if (m_loop != nullptr) {
            m_loop->quit();
        }
    }
    void Refresh() override { m_widget->repaint(); }
    forms::HWND hWnd() const override { return handle(m_widget); }

    // Whether a close request from outside may go ahead: not without the
    // system menu's close entry, nor when the window says no.
    bool mayClose() { return closeAllowed(m_widget) && (!QueryUnload || QueryUnload()); }
    void closed()
    {
        if (Form_Unload) {
            Form_Unload();
        }
    }

private:
    void place(QWidget* w, const std::u16string& name, const forms::Twips& at)
    {
        w->setObjectName(qs(name));
        w->setGeometry(qtkit::twipsRect(at.left, at.top, at.width, at.height, m_widget).translated(m_offset, m_offset));
    }
    template <class C, class W> C& add(W* w)
    {
        auto control = std::make_unique<C>(w, m_design.font);
        auto& ref = *control;
        m_controls.push_back(std::move(control));
        return ref;
    }
    // A main window takes the size of its menu bar and client area once its
    // menu is complete.
    void finish()
    {
        if (m_finished) {
            return;
        }
        m_finished = true;
        if (m_menuBar != nullptr) {
            m_widget->adjustSize();
            m_widget->setFixedSize(m_widget->sizeHint());
        }
    }

    forms::WindowDesign m_design;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_focusBefore; // had the keyboard before the window was disabled
    QWidget* m_client = nullptr;
    QMenuBar* m_menuBar = nullptr;
    int m_offset = 0;
    bool m_finished = false;
    QEventLoop* m_loop = nullptr;
    std::vector<std::unique_ptr<forms::Control>> m_controls;
    std::vector<std::unique_ptr<forms::MenuItem>> m_menuItems;
    std::vector<std::unique_ptr<forms::Timer>> m_timers;
};

template <class Base> void Form<Base>::closeEvent(QCloseEvent* event)
{
    if (!m_owner.mayClose()) {
        event->ignore();
        return;
    }
    Base::closeEvent(event);
    if (event->isAccepted()) {
        m_owner.closed();
    }
}

void FormDialog::reject()
{
    if (m_owner.mayClose()) {
        QDialog::reject();
    }
}

} // namespace

std::unique_ptr<forms::Window> QtRuntime::NewWindow(const forms::WindowDesign& design)
{
    return std::make_unique<QtWindow>(design);
}

forms::HMENU QtRuntime::GetSystemMenu(forms::HWND hWnd, bool revert)
{
    return reinterpret_cast<forms::HMENU>(systemMenu(widget(hWnd), revert));
}

bool QtRuntime::DeleteMenu(forms::HMENU menu, int position, unsigned flags)
{
    return deleteMenuEntry(reinterpret_cast<SystemMenu*>(menu), position, (flags & forms::MF_BYPOSITION) != 0);
}

int QtRuntime::GetMenuItemCount(forms::HMENU menu)
{
    return menu == nullptr ? -1 : static_cast<int>(reinterpret_cast<SystemMenu*>(menu)->entries.size());
}

bool QtRuntime::DrawMenuBar(forms::HWND hWnd)
{
    return applySystemMenu(widget(hWnd));
}

Application::Application(int argc, char** argv, const std::string& platforms)
{
    // Without a session bus, Qt's first use of D-Bus would have libdbus start one
    // (dbus-launch --autolaunch) that stays after the program ends: none is
    // started. The bus systemd gives a user session is used as usual.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo(runtime + QStringLiteral("/bus")).exists()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        }
    }
    // The displays that answered, so Qt never tries one that is gone. Qt keeps
    // references to the argument count and vector for the life of the program.
    static std::vector<std::string> storage;
    static std::vector<char*> qtArgs;
    static int qtArgc = 0;
    storage.assign(argv, argv + argc);
    storage.insert(storage.begin() + (argc > 0 ? 1 : 0), {"-platform", platforms});
    qtArgs.clear();
    for (std::string& a : storage) {
        qtArgs.push_back(a.data());
    }
    qtArgs.push_back(nullptr);
    qtArgc = static_cast<int>(qtArgs.size()) - 1;
    m_app = std::make_unique<QApplication>(qtArgc, qtArgs.data());
    QApplication::setApplicationName(QStringLiteral(ZELNOR_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZELNOR_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral(ZELNOR_APP_ID));
    QIcon icon;
    for (const char* size : {"16", "32", "48"}) {
        icon.addFile(QStringLiteral(":/icons/zelnor-%1.png").arg(QLatin1String(size)));
    }
    QApplication::setWindowIcon(icon);
}

Application::~Application() = default;

bool Application::HasScreen() const
{
    return QGuiApplication::primaryScreen() != nullptr;
}

int Application::Run()
{
    return QApplication::exec();
}

} // namespace qtforms
