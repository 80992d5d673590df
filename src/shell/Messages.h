#pragma once
// The window messages of the shell's screens.

#include "platform/WindowMessages.h"

// To the main menu: open the database-offline lock screen.
constexpr unsigned WM_SHOWDBLOCK = platform::WM_USER + 102;
// To the lock screen: LParam is the countdown value.
constexpr unsigned WM_LOCKCOUNTDOWN = platform::WM_USER + 103;
