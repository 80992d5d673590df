#pragma once
// Starting another program and waiting for it. The program gets its
// arguments as a list, never through a shell, so a value with blanks or
// quotes stays one argument. It runs without input and its output is
// discarded: the counter shows no console.

#include <QMap>
#include <QString>
#include <QStringList>

namespace platform {

struct TProcessResult {
  bool started = false;
  // The exit code; a program ended by a signal gives 128 + the signal's
  // number, as a shell reports it.
  int exitCode = 0;
};

// Waits without limit. `environment` is added to the program's own
// environment (a password for the child goes there, not on its command line).
TProcessResult RunProcess(const QString& program, const QStringList& arguments,
                          const QMap<QString, QString>& environment = {});

}  // namespace platform
