#pragma once
// The window messages between the checkout screen, the customer display and
// the payment threads. The command is in wParam; where a command carries data
// it is a number in lParam or "|"-separated fields in the message text.

#include "platform/WindowMessages.h"

// To the checkout screen (hWorking).
constexpr unsigned WM_WORKNOTIFY = platform::WM_USER + 101;   // 0x465
constexpr unsigned WM_WORKSUSPEND = platform::WM_USER + 102;  // 0x466

// To the customer display (hDisplay).
constexpr unsigned WM_DISPLAYCMD = platform::WM_USER + 107;  // 0x46B
constexpr unsigned WM_FACERECOG = platform::WM_USER + 108;   // 0x46C
constexpr unsigned WM_SHOWPANEL = platform::WM_USER + 109;   // 0x46D
