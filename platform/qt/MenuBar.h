#pragma once

// A main window's menu bar, as a Windows form has it.

#include <QMenuBar>

namespace qtforms {

// A menu bar that Alt alone reaches and that draws the item the keyboard is on
// selected: several styles (Fusion among them) highlight an item only while it
// is pressed or its menu is open, so a keyboard user would not see where Alt went.
class MenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit MenuBar(QWidget* parent);
};

} // namespace qtforms
