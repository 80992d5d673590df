#pragma once
// TEMPORARY stand-ins for the general routines that are being built beside
// this work (message box, locale formats, text scrambler, old-file
// clean-up, version). Same names and signatures; this file goes when they
// arrive.

#include "Public/DateTimeUtils.h"

#include <QString>

class QWidget;

constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_ICONHAND = 0x00000010;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x00000040;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_TASKMODAL = 0x00002000;
constexpr unsigned MB_TOPMOST = 0x00040000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

int ShowMsgBox(const QString& text, const QString& caption, unsigned flags);
void CenterFormOnMonitor(QWidget* form, int monitor);
QString GetAppVersion();
QString GetShortDateFormat();
QString GetLongDateFormat();
QString GetTimeFormat();
bool SetLocaleFormats();
QString UnscrambleText(const QString& text, const QString& key);
int DeleteOldFiles(const QString& folder, TDateTime limit);
void ProcessOneMessage();
