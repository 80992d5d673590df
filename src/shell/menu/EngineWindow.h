#pragma once
// The X11 half of minimising the engine's window.

#include <cstdint>

// Iconifies every top-level window on the display of $DISPLAY whose
// _NET_WM_PID is `pid`; true when there was one.
bool MinimizeX11ProcessWindows(int64_t pid);
