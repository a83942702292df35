#pragma once

// MSLEEP: the program's Sleep.

/// Waits `milliseconds`. On the user-interface thread the windows keep painting
/// and answering the desktop meanwhile; a disabled window still takes no input.
void Sleep(int milliseconds);
