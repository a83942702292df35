#include "platform/qt/QtForm.h"

#include "platform/qt/MenuBar.h"
#include "platform/qt/PictureBox.h"
#include "platform/qt/QtChoices.h"
#include "platform/qt/QtCommandButton.h"
#include "platform/qt/QtControl.h"
#include "platform/qt/QtForms.h"
#include "platform/qt/QtKit.h"
#include "platform/qt/QtLabel.h"
#include "platform/qt/QtMenuItem.h"
#include "platform/qt/QtPicture.h"
#include "platform/qt/QtTextBox.h"
#include "platform/qt/QtTimer.h"
#include "platform/qt/SystemMenu.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace qtforms {

namespace {

class QtWindow;

// Close requests, Escape and the thin border, for either kind of top-level widget.
template <class Base> class Form : public Base {
public:
    // `owner` must outlive the widget, since closeEvent calls into it. QtWindow sees to that by
    // deleting the widget in its destructor.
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
            // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and
            // height, so a 202 by 102 window needs 201 by 101 to keep its right and bottom edges
            // visible.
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
            // Only the client area has the designed size; finish() later sizes the window around
            // it and the menu bar.
            m_client->setFixedSize(qtkit::twips(design.width, main), qtkit::twips(design.height, main));
            main->setCentralWidget(m_client);
            m_widget = main;
        } else {
            auto* dialog = new FormDialog(owner, *this);
            if (design.border == forms::BorderStyle::Line) {
                // No caption and no control box, only the thin fixed border drawn by the form.
                dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
                dialog->lineBorder = true;
                // The frame is painted inside the window, so the dialog grows by two pixels each
                // way and place() shifts controls by one: a 200-pixel design gives a 202-pixel
                // dialog whose control at 0 lands at 1.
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
            // Disabled children inherit this palette, so copying each active colour over the
            // disabled one keeps the window looking the same while it takes no input.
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
        // Null when the owner's deletion has already taken the widget, and deleting null does
        // nothing. Child widgets go here too, before the wrappers in the vectors below, so a
        // wrapper's destructor must not touch its widget.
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
    forms::CheckBox& AddCheckBox(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new QCheckBox(m_client);
        place(w, name, at);
        return add<QtCheckBox>(w);
    }
    forms::ComboBox& AddComboBox(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new QComboBox(m_client);
        place(w, name, at);
        return add<QtComboBox>(w);
    }
    forms::NumberBox& AddNumberBox(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = new QSpinBox(m_client);
        place(w, name, at);
        return add<QtNumberBox>(w);
    }
    forms::KeyBox& AddKeyBox(const std::u16string& name, const forms::Twips& at) override
    {
        auto* w = OneKeyEdit::make(m_client);
        place(w, name, at);
        return add<QtKeyBox>(w);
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
            // Read before setEnabled(false), which clears the focus. A repeated disable skips
            // this, so it cannot overwrite the remembered control with null.
            QWidget* focus = m_widget->focusWidget();
            m_focusBefore = focus != nullptr && m_widget->isAncestorOf(focus) ? focus : nullptr;
        }
        m_widget->setEnabled(enabled);
        // Runs after enabling, since a disabled widget refuses focus. If the control is itself
        // disabled or hidden now, it stays remembered and a later SetEnabled(true) tries again; if
        // it was destroyed, the QPointer is null and nothing happens.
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
        m_widget->raise();
        m_widget->activateWindow();
    }
    void Hide() override { m_widget->hide(); }
    bool Shown() const override { return m_widget->isVisible(); }
    void ShowModal() override
    {
        finish();
        if (auto* dialog = qobject_cast<QDialog*>(m_widget.data())) {
            dialog->exec();
            return;
        }
        QEventLoop loop;
        // Published so that Unload(), called from a handler inside exec(), can end this loop.
        m_loop = &loop;
        // Set before show(), because a change of modality on a visible window has no effect until
        // it is shown again.
        m_widget->setWindowModality(Qt::ApplicationModal);
        m_widget->show();
        loop.exec();
        m_loop = nullptr;
    }
    void Unload() override
    {
        if (auto* dialog = qobject_cast<QDialog*>(m_widget.data())) {
            // Hides the dialog and ends exec() without a close request, so QueryUnload is not
            // asked.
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
        // The vector holds pointers, so the reference returned stays valid when later controls
        // make it grow.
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
        // Set for dialogs too, whose size the constructor has already fixed. Menu items added
        // after this point no longer change the window's size.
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
    // QDialog's closeEvent calls reject() and ignores the event if the dialog is still visible
    // afterwards, so a close that was turned down there does not run Form_Unload.
    if (event->isAccepted()) {
        m_owner.closed();
    }
}

void FormDialog::reject()
{
    // Escape presses the window's cancel button when it has one.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // The first enabled, visible button marked by SetCancel(true) wins. Its click replaces the
        // close: the dialog stays open unless the click handler unloads it.
        if (button->property(QtButton::kCancelProperty).toBool() && button->isEnabled() && button->isVisible()) {
            button->click();
            return;
        }
    }
    if (m_owner.mayClose()) {
        QDialog::reject();
    }
}

} // namespace

std::unique_ptr<forms::Window> newWindow(const forms::WindowDesign& design)
{
    return std::make_unique<QtWindow>(design);
}

} // namespace qtforms
