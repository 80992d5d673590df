#pragma once
// Start at boot: the desktop's autostart entry of the program, the file
// $XDG_CONFIG_HOME/autostart/TOVK_Velmora.desktop (~/.config when the
// variable is not set). It starts the program with the single argument
// "-zd" once the operator's session begins. A machine whose session has no
// configuration folder at all takes no entry: nothing is written there.

#include <QByteArray>
#include <QString>

namespace platform {

enum class TAutoStartResult {
  Written,         // the entry is in place
  Removed,         // the entry is gone (or was never there)
  NoConfigFolder,  // the configuration folder does not exist; nothing was done
  WriteFailed,     // the entry could not be written; `error` says why
  RemoveFailed,    // the entry could not be deleted and stays; `error` says why
};

struct TAutoStartOutcome {
  TAutoStartResult result = TAutoStartResult::Removed;
  QString error;
};

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; ends
// with '/'.
QString AutoStartConfigFolder();
QString AutoStartFile();

// The entry's bytes: Exec is "<program>" -zd in the desktop entry's quoting,
// preceded by env and VELMORA_HOME=<home> when a home is given.
QByteArray AutoStartEntry(const QString& program, const QString& home);

// Writes the entry (atomically) when `on`, deletes it otherwise. The
// configuration folder is never made; the autostart folder in it is.
TAutoStartOutcome SetAutoStart(bool on, const QString& program, const QString& home);

}  // namespace platform
