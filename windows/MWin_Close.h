#pragma once

// MWin_Close: takes the close entry off a window's system menu.

#include "platform/Forms.h"

/// Deletes the close entry and the separator above it from the window's system
/// menu (positions 6, then 5), so that the window cannot be closed from outside.
void RemoveCloseCommand(os::HWND hWnd);
