#pragma once
// General routines that the screens and threads of every layer share. None
// keeps state of its own, apart from the program's date and time formats.

#include "Public/DateTimeUtils.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// ---- system ----

// Handles what is waiting in the calling thread's event queue and returns at
// once; a thread without an event loop has nothing to do.
void ProcessOneMessage();

// Sets the PC's clock to the local moment, to the millisecond, through the
// clock layer, then tells the program the time changed (also when setting
// failed). False when the clock was not set.
bool SetPCTime(TDateTime local);

// The program's own short date, long date and time formats, used wherever it
// shows a date or time; the desktop's locale is left as it is. Until
// SetLocaleFormats they are those of the desktop's locale.
QString GetShortDateFormat();
QString GetLongDateFormat();
QString GetTimeFormat();
// Sets them to "yyyy-MM-dd", "yyyy'年'M'月 'd'日'" and "HH:mm:ss" and tells the
// program's screens.
bool SetLocaleFormats();

// The top-left corner of a form of that size centred on the monitor and
// then moved wholly onto it (a form larger than the monitor keeps its
// top-left corner on the monitor's).
QPoint CenteredOnMonitor(const QSize& form, const QRect& monitor);

class EProcessCreate : public std::runtime_error {
 public:
  EProcessCreate();
  static QString Text() { return QStringLiteral("进程创建失败!"); }
};

// Runs the program with its arguments (no shell: each list entry is one
// argument), without a console, and waits until it ends however long that
// takes. `environment` is added to the program's environment. Returns its
// exit code; throws EProcessCreate when it cannot be started.
int RunAndWait(const QString& program, const QStringList& arguments,
               const QMap<QString, QString>& environment = {});

// The program's version, four numbers joined by points.
QString GetAppVersion();
// A version as CMake gives it: missing parts are 0, an empty version is
// "unknown", one that is not numbers "0.0.0.0".
QString FormatAppVersion(const QString& version);

// Appends the device paths of the PC's serial ports to the list (which is not
// cleared). Tests give their own source of ports.
using TSerialPortSource = std::function<QStringList()>;
void EnumSerialPorts(QStringList& list, const TSerialPortSource& source = {});

// ---- single values of SYSTEM.INI ----
// Nothing is read or written while SYSTEM.INI does not exist.

// With `read`, the key's integer (0 when absent or not a number); without,
// writes the value and returns 0.
int IniInteger(const QString& section, const QString& key, int value, bool read);
// With `read`, sets `out` to the key's value (empty when absent); without,
// writes the value. `out` keeps its value when SYSTEM.INI does not exist.
void IniString(const QString& section, const QString& key, const QString& value, QString& out,
               bool read);

// ---- text helpers ----

// Clears the list and fills it with the pieces between separators, empty ones
// and the one after the last separator included. An empty separator gives
// the whole text. False when no list is given.
bool SplitString(const QString& text, const QString& separator, QStringList* list);
// Keeps only the last Chinese character of a name readable: every earlier one
// becomes "* ", which takes the same room; other characters stay.
QString MaskName(const QString& name);
// The text trimmed and freed of its line breaks (a line break followed by two
// blanks goes as a whole).
QString CleanJsonText(const QString& text);
// Replaces every occurrence, left to right and without overlaps, comparing
// the letters A to Z without regard to case.
QString StrReplaceAll(const QString& text, const QString& pattern, const QString& replacement);
