#pragma once

// The window of the Win32 forms runtime, and its keyboard.

#include "platform/Forms.h"
#include "platform/win32/WindowsApi.h"

#include <memory>

namespace win32 {

/// A window made to `design`, with the controls and menu it adds.
std::unique_ptr<forms::Window> newForm(const forms::WindowDesign& design);

/// Registers the window class of the program's windows.
void registerFormClass(WNDCLASSEXW windowClass);

/// One message: our windows' keys first, then the usual translation and dispatch.
void dispatchMessage(MSG& msg);

} // namespace win32
