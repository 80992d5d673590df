#pragma once
// General routines that need the screens: placing a form on a monitor and
// the message box. GUI thread only.

#include <QString>

class QWidget;

// Centres the form on monitor `monitor` (0 to count - 1, in the order the
// desktop lists them) and moves it wholly onto it; its size is kept. Other
// numbers do nothing.
void CenterFormOnMonitor(QWidget* form, int monitor);

// The message box flags and answers the dialogs of the program were written
// with (the Windows values).
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned MB_YESNOCANCEL = 0x00000003;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_RETRYCANCEL = 0x00000005;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x00000006;
constexpr unsigned MB_ICONHAND = 0x00000010;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x00000040;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_DEFBUTTON1 = 0x00000000;
constexpr unsigned MB_DEFBUTTON2 = 0x00000100;
constexpr unsigned MB_DEFBUTTON3 = 0x00000200;
constexpr unsigned MB_DEFBUTTON4 = 0x00000300;
constexpr unsigned MB_APPLMODAL = 0x00000000;
constexpr unsigned MB_SYSTEMMODAL = 0x00001000;
constexpr unsigned MB_TASKMODAL = 0x00002000;
constexpr unsigned MB_SETFOREGROUND = 0x00010000;
constexpr unsigned MB_TOPMOST = 0x00040000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// The application's modal message box. Returns the ID of the button pressed;
// Escape or closing the box answers IDCANCEL where there is a Cancel button
// and IDOK for a lone OK, and does nothing otherwise. 0 when called off the
// GUI thread or without an application.
int ShowMsgBox(const QString& text, const QString& caption, unsigned flags);

// The name of the property that carries a message box button's ID.
inline constexpr char kMsgBoxIdProperty[] = "msgBoxId";
