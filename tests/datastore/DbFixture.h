#pragma once
// A program folder with a SQLite database made from the shipped schema, and
// pools over it through either transport.

#include "datastore/SQLConnPool.h"
#include "support/TestHome.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The shipped schema files in the source tree.
QString SourceSchemaFile();
QString SourceTsqlSchemaFile();

class DbHome : public TestHome {
 public:
  // Creates Data/Velmora.db from the schema.
  DbHome();
  QString DbFile() const;

  // A pool on Data/Velmora.db, provider "SQLite".
  std::shared_ptr<TADOConnectionPool> MakePool(
      TSqliteDialect::Transport transport = TSqliteDialect::Transport::Native) const;

  // Statements run on a connection of their own; each must succeed.
  void Exec(const QStringList& statements) const;
  // The first column of the first row, as text ("" when no row).
  QString Scalar(const QString& sql) const;
};

TSQLConnParam SqliteParam(const QString& database = QStringLiteral("Velmora"));

// Captures the debugger output while alive.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  QStringList Lines() const;
  int Count(const QString& part) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A socket on 127.0.0.1 with a port of its own, listening when asked (and
// then never answering).
struct LocalSocket {
  int fd = -1;
  int port = 0;
  explicit LocalSocket(bool listening);
  ~LocalSocket() { Close(); }
  void Close();
};

// SQL Server parameters for a server on 127.0.0.1 at `port`.
TSQLConnParam ServerAt(int port);
