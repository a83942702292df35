#pragma once

// MSLEEP: the program's Sleep.

/// Waits `milliseconds` on the calling thread (the window does not respond meanwhile).
void Sleep(int milliseconds);
