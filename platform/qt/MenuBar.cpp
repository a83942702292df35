/*
 * Gives a menu bar its own proxy style, which changes two things and passes everything else on to
 * a base style: Alt moves to the bar, and the selected item is drawn as pressed while the bar has
 * the focus.
 */
#include "platform/qt/MenuBar.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace qtforms {

namespace {

class KeyboardSelection : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item != nullptr && (item->state & State_Selected) && widget != nullptr
            && widget->hasFocus()) {
            // The option arrives const, so a copy carries the added State_Sunken, the state in
            // which styles highlight an item.
            QStyleOptionMenuItem selected = *item;
            selected.state |= State_Sunken;
            QProxyStyle::drawControl(element, &selected, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

MenuBar::MenuBar(QWidget* parent)
    : QMenuBar(parent)
{
    // The application's own style underneath; the menu bar owns its proxy.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    // A proxy style takes ownership of its base, so it gets a newly created style of the same
    // name, not the application's shared object.
    auto* style = new KeyboardSelection(base);
    style->setParent(this);
    setStyle(style);
}

} // namespace qtforms
