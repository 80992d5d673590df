#pragma once
// Making the embedded database: the SQLite schema lives in
// Database/DBCreator.sqlite.sql beside the SQL Server script.

#include <QString>
#include <QStringList>

// Database/DBCreator.sqlite.sql under the program folder.
QString SqliteSchemaFile();

// The statements of a schema script: each ends with ';' at the end of a
// line; lines starting with "--" are comments.
QStringList SplitSqlScript(const QString& script);

// Creates the database file from the schema. It is built under a temporary
// name and renamed at the end, so a failed creation leaves no half-made
// database; an existing file is never touched (false, with the reason).
bool CreateSqliteDatabase(const QString& dbFile, const QString& schemaFile, QString* error);
