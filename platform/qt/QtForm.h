#pragma once

// The window of the Qt forms runtime: a main window with a menu bar, or a dialog,
// laid out in twips, holding its controls.

#include "platform/Forms.h"

#include <memory>

namespace qtforms {

/// A window built to `design`.
std::unique_ptr<forms::Window> newWindow(const forms::WindowDesign& design);

} // namespace qtforms
