#pragma once
// Everything that differs between the two database backends. The pool and
// the containers write their statements in the common subset (bracketed
// names, '?' parameters) and ask the dialect for the rest; nothing else in
// the program knows which backend runs.

#include "Public/SQLConnParam.h"
#include "datastore/SqlTypes.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <memory>

class TADOPoolConnection;

enum class TSqlErrorKind {
  None,
  Failed,
  // A unique key refused the row.
  Duplicate,
  // The session is gone; the statement may or may not have run.
  ConnectionLost,
};

// What a backend said about a failed statement.
struct TSqlFailure {
  QString text;
  QString nativeCode;
  QString sqlState;  // ODBC only
};

class TSqlDialect {
 public:
  virtual ~TSqlDialect() = default;

  // The provider name that selects this dialect.
  virtual QString Name() const = 0;
  // The parameters name everything a connection needs (the password may be
  // empty).
  virtual bool ParamsComplete(const TSQLConnParam& param) const = 0;
  virtual QString DriverName() const = 0;
  // Points a fresh, closed connection at the database.
  virtual void Configure(QSqlDatabase& db, const TSQLConnParam& param) const = 0;
  // Run once on every new session.
  virtual QStringList SetupStatements() const { return {}; }
  // Where the connection goes, for log lines; never holds the password.
  virtual QString Target(const TSQLConnParam& param) const = 0;

  // "SELECT <columns> FROM <table> <clause>", limited to the first `top`
  // rows when top >= 0.
  virtual QString SelectTop(QStringView columns, QStringView table, QStringView clause,
                            int top) const = 0;
  // The table hint for reading without shared locks, to follow a table name.
  virtual QString NoLock() const = 0;
  // One row, column [Datetime]: the database server's present time.
  virtual QString ServerTimeQuery() const = 0;

  // A value as the backend binds it; only moments differ between backends.
  QVariant Bind(const TSqlValue& value) const;
  virtual QVariant BindMoment(TDateTime moment) const = 0;
  virtual TSqlErrorKind Classify(const TSqlFailure& failure) const = 0;

  // Runs an INSERT and reads the identity this session gave the new row.
  // True once the row is stored, also when its identity could not be read
  // afterwards (identity is then 0): the row must not be inserted again.
  virtual bool Insert(TADOPoolConnection& conn, const QString& insertSql, const TSqlParams& params,
                      int64_t& identity) const = 0;
  // Runs one of the database procedures (UP_NewNo, SP_SetRFIDLink,
  // SEARCHCONSUMS). `output` gets the text of the procedure's output value
  // when `wantOutput`; `data`, when given, its result rows.
  virtual bool ExecProc(TADOPoolConnection& conn, const QString& name, const TSqlParams& values,
                        bool wantOutput, QString& output, TResultSet* data) const = 0;
};

// SQL Server through QODBC, unixODBC and FreeTDS.
class TSqlServerDialect : public TSqlDialect {
 public:
  QString Name() const override { return QStringLiteral("SQL Server"); }
  bool ParamsComplete(const TSQLConnParam& param) const override;
  QString DriverName() const override { return QStringLiteral("QODBC"); }
  void Configure(QSqlDatabase& db, const TSQLConnParam& param) const override;
  QStringList SetupStatements() const override;
  QString Target(const TSQLConnParam& param) const override;
  QString SelectTop(QStringView columns, QStringView table, QStringView clause,
                    int top) const override;
  QString NoLock() const override { return QStringLiteral(" with(nolock)"); }
  QString ServerTimeQuery() const override;
  QVariant BindMoment(TDateTime moment) const override;
  TSqlErrorKind Classify(const TSqlFailure& failure) const override;
  bool Insert(TADOPoolConnection& conn, const QString& insertSql, const TSqlParams& params,
              int64_t& identity) const override;
  bool ExecProc(TADOPoolConnection& conn, const QString& name, const TSqlParams& values,
                bool wantOutput, QString& output, TResultSet* data) const override;

  // The statement texts, as sent.
  static QString ConnectionString(const TSQLConnParam& param);
  static QString InsertBatch(const QString& insertSql);
  // The values are bound in the order of the '?' marks: with an output, the
  // last value (the output's initial value) comes first.
  static QString ProcBatch(const QString& name, int valueCount, bool wantOutput);
  // "(local)" and "." mean this PC, which FreeTDS does not understand.
  static QString HostOf(const QString& server);
};

// SQLite on the file Data/<Database>.db. The procedures are carried out here,
// on the caller's connection.
class TSqliteDialect : public TSqlDialect {
 public:
  enum class Transport { Native, Odbc };
  // Odbc reaches the same file through the SQLite ODBC driver, which is how
  // the ODBC path is exercised on machines without SQL Server.
  explicit TSqliteDialect(Transport transport = Transport::Native) : transport_(transport) {}

  QString Name() const override { return QStringLiteral("SQLite"); }
  bool ParamsComplete(const TSQLConnParam& param) const override;
  QString DriverName() const override;
  void Configure(QSqlDatabase& db, const TSQLConnParam& param) const override;
  QString Target(const TSQLConnParam& param) const override;
  QString SelectTop(QStringView columns, QStringView table, QStringView clause,
                    int top) const override;
  QString NoLock() const override { return {}; }
  QString ServerTimeQuery() const override;
  QVariant BindMoment(TDateTime moment) const override;
  TSqlErrorKind Classify(const TSqlFailure& failure) const override;
  bool Insert(TADOPoolConnection& conn, const QString& insertSql, const TSqlParams& params,
              int64_t& identity) const override;
  bool ExecProc(TADOPoolConnection& conn, const QString& name, const TSqlParams& values,
                bool wantOutput, QString& output, TResultSet* data) const override;

  // The statement SEARCHCONSUMS runs; its '?' marks take the first moment,
  // the last moment and the terminal number twice.
  static QString SearchConsumsStatement();

 private:
  bool NewNo(TADOPoolConnection& conn, const TSqlParams& values, TResultSet* data) const;
  bool SetRfidLink(TADOPoolConnection& conn, const TSqlParams& values, QString& output) const;
  bool SearchConsums(TADOPoolConnection& conn, const TSqlParams& values, TResultSet* data) const;

  Transport transport_;
};

// The dialect of a provider name (ignoring case); none for an unknown one.
std::shared_ptr<const TSqlDialect> MakeSqlDialect(const QString& provider);

// The SQLite database of a database name: Data/<name>.db.
QString SqliteDatabaseFile(const QString& database);
