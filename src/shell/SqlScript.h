#pragma once
// The database creation script and the SQL texts of the first-run database
// set-up. A script is split into batches at lines that hold only GO (as the
// SQL Server tools do) and the batches run in order over one connection.

#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;

struct TSqlBatch {
  QString text;
  // Line of the script (from 1) the batch starts on, for the error message.
  int firstLine = 1;
};

// Batches in script order. A separator is a line holding GO in any letter
// case, with blanks around it and an optional "--" comment after it, that
// does not lie inside a string, a quoted name or a block comment. Batches
// with nothing but blanks and comments are left out.
QList<TSqlBatch> SplitGoBatches(const QString& script);

struct TScriptOutcome {
  bool ok = true;
  // Index of the batch that failed, -1 when none did.
  int failedBatch = -1;
  int failedLine = 0;
  QString error;
  int batchesRun = 0;
};

// Runs the batches in order and stops at the first that fails (an error in
// any statement of a batch counts).
TScriptOutcome RunSqlBatches(QSqlDatabase& db, const QList<TSqlBatch>& batches);

// ---- SQL Server texts ----

// "[name]" with every "]" doubled.
QString QuoteSqlName(const QString& name);
// N'text' with every "'" doubled.
QString QuoteSqlString(const QString& text);

// The databases of the server, for the dialog's list.
QString ListDatabasesSql();
// The same, for the existence check of the creation.
QString CheckDatabasesSql();
// Whether `wanted` is among the names, letters a to z matching their
// capitals (the last name compared first).
bool DatabaseListed(const QStringList& names, const QString& wanted);

// Asks the server whether a folder exists on it.
QString FileExistSql(const QString& folder);

// CREATE DATABASE for the name. With a folder (ending in '\' or '/') the
// data file <name>DAT.MDF (100 MB, growing by 5 MB) and the log file
// <name>LOG.LDF (50 MB, growing by 5 MB) go into it; without one the
// server puts them where it puts new databases.
QString CreateDatabaseSql(const QString& name, const QString& folder);

// What a folder typed for the database files looks like before the server
// is asked.
enum class TFolderInput { Empty, NoTrailingSeparator, Usable };
TFolderInput ClassifyFolderInput(const QString& folder);

// The FreeTDS connection string of the data store's SQL Server dialect, for
// a server, login and database typed by the installer; a blank server is
// this PC.
QString SqlServerConnString(const QString& server, const QString& database, const QString& user,
                            const QString& password);
// The same with the password's value masked, for the log.
QString MaskedConnString(const QString& connString, const QString& password);
