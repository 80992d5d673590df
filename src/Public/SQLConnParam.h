#pragma once
// The connection parameters the run-time context hands to the database pool.

#include <QString>

struct TSQLConnParam {
  QString Server;
  int Port = 1433;
  QString User;
  QString Password;
  QString Database;
  // "SQL Server" or "SQLite"; chooses the pool's backend and SQL dialect.
  QString Provider;

  bool operator==(const TSQLConnParam&) const = default;
};

// A value for an ODBC connection string, in braces with '}' doubled when it
// holds anything that could end or extend an attribute.
QString OdbcQuote(const QString& value);
