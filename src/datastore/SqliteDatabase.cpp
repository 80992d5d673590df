/*
 * Builds a new database file by splitting the schema script into statements and running them one
 * by one on a connection of its own. The work goes into a ".creating" file beside the target,
 * which takes the final name only after the last statement has succeeded. A failure on the way
 * stores its reason through the optional error pointer and removes the temporary file.
 */
#include "datastore/SqliteDatabase.h"

#include "Public/FilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

QString SqliteSchemaFile() {
  return TFilePath::AppPath() + QStringLiteral("Database/DBCreator.sqlite.sql");
}

// Only a ';' that ends a line closes a statement, so "a; b;" on one line stays a single statement.
// A last statement without ';' is still returned.
QStringList SplitSqlScript(const QString& script) {
  QStringList statements;
  QString current;
  const QStringList lines =
      QString(script).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
  for (const QString& line : lines) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("--"))) continue;
    if (!current.isEmpty()) current += u'\n';
    current += line;
    if (trimmed.endsWith(u';')) {
      current = current.trimmed();
      current.chop(1);
      statements << current;
      current.clear();
    }
  }
  if (!current.trimmed().isEmpty()) statements << current.trimmed();
  return statements;
}

namespace {
// Qt keeps connections by name, and adding a name twice replaces the earlier one; the serial keeps
// concurrent creations apart.
std::atomic<int> gCreateSerial{0};

void SetError(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
}
}  // namespace

// The file keeps SQLite's rollback journal, not WAL: every lease opens and
// closes its session, and closing the last session of a WAL database
// checkpoints and deletes the log each time.
bool CreateSqliteDatabase(const QString& dbFile, const QString& schemaFile, QString* error) {
  if (QFileInfo::exists(dbFile)) {
    SetError(error, QStringLiteral("%1 exists already").arg(dbFile));
    return false;
  }
  QFile schema(schemaFile);
  if (!schema.open(QIODevice::ReadOnly)) {
    SetError(error, QStringLiteral("cannot read %1").arg(schemaFile));
    return false;
  }
  const QStringList statements = SplitSqlScript(QString::fromUtf8(schema.readAll()));
  if (!QDir().mkpath(QFileInfo(dbFile).absolutePath())) {
    SetError(error, QStringLiteral("cannot make the folder of %1").arg(dbFile));
    return false;
  }
  const QString temp = dbFile + QStringLiteral(".creating");
  // Leftovers of an interrupted run would otherwise be opened again, and their tables would
  // collide with the script's.
  QFile::remove(temp);
  QFile::remove(temp + QStringLiteral("-wal"));
  QFile::remove(temp + QStringLiteral("-shm"));
  const QString name = QStringLiteral("velmora-create-%1").arg(gCreateSerial.fetch_add(1));
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(temp);
    if (!db.open()) {
      SetError(error, db.lastError().text());
      ok = false;
    }
    for (const QString& statement : statements) {
      if (!ok) break;
      QSqlQuery q(db);
      if (!q.exec(statement)) {
        SetError(error, q.lastError().text() + QStringLiteral(": ") + statement.left(80));
        ok = false;
      }
    }
    db.close();
  }
  // The block above ends the life of `db` and its queries first, since Qt requires that no
  // connection object or query still uses the name being removed.
  QSqlDatabase::removeDatabase(name);
  // QFile::rename does not overwrite, so a database that appeared in the meantime stays and this
  // creation fails.
  if (ok && !QFile::rename(temp, dbFile)) {
    SetError(error, QStringLiteral("cannot rename %1 to %2").arg(temp, dbFile));
    ok = false;
  }
  if (!ok) {
    QFile::remove(temp);
    return false;
  }
  return true;
}
