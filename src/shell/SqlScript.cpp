/*
 * Splits a database creation script into batches, runs them, and builds the SQL and connection
 * texts used around that. SplitGoBatches scans the script line by line and records where each
 * batch starts; RunSqlBatches takes that list and, on a failure, reports the recorded line. The
 * remaining functions only turn text into text or compare it, and none of them contacts the
 * server. Names and literals put into SQL go through QuoteSqlName and QuoteSqlString, which double
 * the closing character so that it cannot end the text early.
 */
#include "shell/SqlScript.h"

#include "Public/SQLConnParam.h"
#include "datastore/SqlDialect.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Where a scan of the script stands at the end of a line.
enum class Scan { Code, String, QuotedName, BracketName };

// The pattern is anchored at both ends, so "go -- next" separates batches but "GOTO done" does
// not.
bool IsGoLine(QStringView line) {
  static const QRegularExpression go(QStringLiteral("^\\s*go\\s*(--.*)?$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return go.match(line).hasMatch();
}

// Whether the text holds anything besides blanks and comments.
bool HasStatement(QStringView text) {
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    if (depth > 0) {
      if (c == u'*' && next == u'/') {
        --depth;
        ++i;
      } else if (c == u'/' && next == u'*') {
        ++depth;
        ++i;
      }
      continue;
    }
    if (c == u'/' && next == u'*') {
      ++depth;
      ++i;
    } else if (c == u'-' && next == u'-') {
      while (i < text.size() && text[i] != u'\n') ++i;
    } else if (!c.isSpace()) {
      return true;
    }
  }
  return false;
}

}  // namespace

QList<TSqlBatch> SplitGoBatches(const QString& script) {
  QList<TSqlBatch> batches;
  QString text = script;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QStringList lines = text.split(u'\n');

  Scan state = Scan::Code;
  int commentDepth = 0;  // block comments nest in T-SQL
  QString current;
  int currentFirst = 1;
  // Closes the current batch, keeping it only if it holds a statement, and starts an empty one
  // either way.
  const auto flush = [&](int nextFirst) {
    if (HasStatement(current)) batches.append({current, currentFirst});
    current.clear();
    currentFirst = nextFirst;
  };

  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString& line = lines[n];
    const int lineNo = static_cast<int>(n) + 1;
    // state and commentDepth carry over from the lines before, so a GO inside a string or comment
    // that spans lines falls through and is kept as batch text.
    if (state == Scan::Code && commentDepth == 0 && IsGoLine(line)) {
      flush(lineNo + 1);
      continue;
    }
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line[i];
      const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
      if (commentDepth > 0) {
        if (c == u'*' && next == u'/') {
          --commentDepth;
          ++i;
        } else if (c == u'/' && next == u'*') {
          ++commentDepth;
          ++i;
        }
        continue;
      }
      switch (state) {
        case Scan::Code:
          if (c == u'-' && next == u'-') {
            i = line.size();  // the rest of the line is a comment
          } else if (c == u'/' && next == u'*') {
            ++commentDepth;
            ++i;
          } else if (c == u'\'') {
            state = Scan::String;
          } else if (c == u'"') {
            state = Scan::QuotedName;
          } else if (c == u'[') {
            state = Scan::BracketName;
          }
          break;
        case Scan::String:
          // A doubled quote stays inside the string; it reads as an end
          // and a new start, which comes to the same.
          if (c == u'\'') state = Scan::Code;
          break;
        case Scan::QuotedName:
          if (c == u'"') state = Scan::Code;
          break;
        case Scan::BracketName:
          if (c == u']') {
            // Unlike a doubled quote, a second "]" does not open the name again, so the pair must
            // be skipped here. Otherwise the rest of a name like [a]]b'c] would be scanned as code
            // and its quote would open a string.
            if (next == u']') {
              ++i;
            } else {
              state = Scan::Code;
            }
          }
          break;
      }
    }
    // Leading blank lines are dropped so that the batch's line number is
    // where its text begins.
    if (!current.isEmpty() || !line.trimmed().isEmpty()) {
      if (current.isEmpty()) currentFirst = lineNo;
      current += line;
      current += u'\n';
    }
  }
  // The last batch needs no GO after it.
  flush(static_cast<int>(lines.size()) + 1);
  return batches;
}

TScriptOutcome RunSqlBatches(QSqlDatabase& db, const QList<TSqlBatch>& batches) {
  TScriptOutcome out;
  for (qsizetype i = 0; i < batches.size(); ++i) {
    QSqlQuery q(db);
    // The rows are not kept, so the driver need not buffer them for moving backwards.
    q.setForwardOnly(true);
    bool ok = q.exec(batches[i].text);
    QSqlError error = q.lastError();
    // A later statement of a batch reports its error with its own result.
    while (ok && q.nextResult()) {
    }
    // nextResult() returns false both at the end of the results and on an error; only lastError()
    // tells the two apart.
    if (ok && q.lastError().isValid()) {
      ok = false;
      error = q.lastError();
    }
    if (!ok) {
      out.ok = false;
      out.failedBatch = static_cast<int>(i);
      out.failedLine = batches[i].firstLine;
      out.error = error.text().trimmed();
      if (out.error.isEmpty()) out.error = error.nativeErrorCode();
      return out;
    }
    // Counts completed batches only, so after a failure batchesRun equals failedBatch.
    ++out.batchesRun;
  }
  return out;
}

QString QuoteSqlName(const QString& name) {
  QString escaped = name;
  escaped.replace(QStringLiteral("]"), QStringLiteral("]]"));
  return u'[' + escaped + u']';
}

QString QuoteSqlString(const QString& text) {
  QString escaped = text;
  escaped.replace(QStringLiteral("'"), QStringLiteral("''"));
  return QStringLiteral("N'") + escaped + u'\'';
}

QString ListDatabasesSql() { return QStringLiteral("select [name] from sysdatabases"); }

QString CheckDatabasesSql() { return QStringLiteral("select name from sysdatabases"); }

// Only a to z are folded, without regard to locale: "shop" matches "SHOP", but "é" and "É" stay
// different.
bool DatabaseListed(const QStringList& names, const QString& wanted) {
  const auto asciiUpper = [](const QString& s) {
    QString u = s;
    for (QChar& c : u) {
      if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return u;
  };
  const QString w = asciiUpper(wanted);
  for (qsizetype i = names.size() - 1; i >= 0; --i) {
    if (asciiUpper(names[i]) == w) return true;
  }
  return false;
}

QString FileExistSql(const QString& folder) {
  return QStringLiteral("EXEC master.dbo.xp_fileexist ") + QuoteSqlString(folder);
}

QString CreateDatabaseSql(const QString& name, const QString& folder) {
  QString sql = QStringLiteral("CREATE DATABASE ") + QuoteSqlName(name);
  if (folder.isEmpty()) return sql;
  sql += QStringLiteral(
             " ON PRIMARY (NAME = %1, FILENAME = %2, SIZE = 100MB, FILEGROWTH = 5MB)"
             " LOG ON (NAME = %3, FILENAME = %4, SIZE = 50MB, FILEGROWTH = 5MB)")
             .arg(QuoteSqlName(name + QStringLiteral("_DAT")),
                  QuoteSqlString(folder + name + QStringLiteral("DAT.MDF")),
                  QuoteSqlName(name + QStringLiteral("_LOG")),
                  QuoteSqlString(folder + name + QStringLiteral("LOG.LDF")));
  return sql;
}

// Looks only at the text. Whether the folder exists is a question for the server, asked with
// FileExistSql.
TFolderInput ClassifyFolderInput(const QString& folder) {
  if (folder.isEmpty()) return TFolderInput::Empty;
  // The server may be a Windows or a Linux machine.
  if (!folder.endsWith(u'\\') && !folder.endsWith(u'/')) return TFolderInput::NoTrailingSeparator;
  return TFolderInput::Usable;
}

// Only the server is trimmed; user, password and database are passed on exactly as given, because
// blanks can be part of them.
QString SqlServerConnString(const QString& server, const QString& database, const QString& user,
                            const QString& password) {
  TSQLConnParam p;
  // A server left blank is this PC, as the SQL Server tools take it.
  p.Server = server.trimmed().isEmpty() ? QStringLiteral(".") : server.trimmed();
  p.Port = 1433;
  p.User = user;
  p.Password = password;
  p.Database = database;
  p.Provider = QStringLiteral("SQL Server");
  return TSqlServerDialect::ConnectionString(p);
}

// Looks for the whole field, from "PWD=" to its semicolon, with the value quoted by OdbcQuote. The
// password must therefore be the one the string was built with; another one matches nothing and
// the text comes back unchanged.
QString MaskedConnString(const QString& connString, const QString& password) {
  QString shown = connString;
  const QString pwd = QStringLiteral("PWD=") + OdbcQuote(password) + u';';
  shown.replace(pwd, QStringLiteral("PWD=******;"));
  return shown;
}
