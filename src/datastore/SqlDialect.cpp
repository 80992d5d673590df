#include "datastore/SqlDialect.h"

#include "Public/FilePath.h"
#include "datastore/SQLConnPool.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString Bracketed(const QString& name) {
  QString n = name;
  n.replace(QStringLiteral("]"), QStringLiteral("]]"));
  return u'[' + n + u']';
}

QString SelectText(QStringView columns, QStringView table, QStringView clause) {
  QString sql =
      QStringLiteral("SELECT ") + columns.toString() + QStringLiteral(" FROM ") + table.toString();
  const QStringView c = clause.trimmed();
  if (!c.isEmpty()) sql += u' ' + c.toString();
  return sql;
}

QVariant NullText() { return QVariant(QMetaType::fromType<QString>()); }

// An empty text is a value, never NULL (a null QString would bind as NULL).
QVariant TextValue(const QString& text) {
  return QVariant(text.isNull() ? QStringLiteral("") : text);
}

}  // namespace

QString SqliteDatabaseFile(const QString& database) {
  return TFilePath::DataPath() + database + QStringLiteral(".db");
}

std::shared_ptr<const TSqlDialect> MakeSqlDialect(const QString& provider) {
  const QString p = provider.trimmed();
  if (p.compare(u"SQL Server", Qt::CaseInsensitive) == 0) {
    return std::make_shared<const TSqlServerDialect>();
  }
  if (p.compare(u"SQLite", Qt::CaseInsensitive) == 0) {
    return std::make_shared<const TSqliteDialect>();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// SQL Server

bool TSqlServerDialect::ParamsComplete(const TSQLConnParam& p) const {
  return !p.Server.isEmpty() && !p.User.isEmpty() && !p.Database.isEmpty();
}

QVariant TSqlDialect::Bind(const TSqlValue& v) const {
  switch (v.kind()) {
    case TSqlValue::Kind::Null:
      return NullText();
    case TSqlValue::Kind::Int:
      return QVariant(static_cast<qlonglong>(v.Int()));
    case TSqlValue::Kind::Text:
      return TextValue(v.Text());
    case TSqlValue::Kind::Money2:
    case TSqlValue::Kind::Decimal3:
      // Decimal text converts exactly; a double would not.
      return QVariant(v.ToText());
    case TSqlValue::Kind::DateTime:
      return BindMoment(v.Moment());
  }
  return NullText();
}

QString TSqlServerDialect::HostOf(const QString& server) {
  const QString s = server.trimmed();
  if (s == u"." || s.compare(u"(local)", Qt::CaseInsensitive) == 0) {
    return QStringLiteral("127.0.0.1");
  }
  if (s.startsWith(u".\\") || s.startsWith(u"(local)\\", Qt::CaseInsensitive)) {
    return QStringLiteral("127.0.0.1") + s.mid(s.indexOf(u'\\'));
  }
  return s;
}

QString TSqlServerDialect::ConnectionString(const TSQLConnParam& p) {
  const QString host = HostOf(p.Server);
  QString text = QStringLiteral("DRIVER={FreeTDS};SERVER=") + OdbcQuote(host) + u';';
  // A named instance finds its port through the server's browser service.
  if (!host.contains(u'\\')) text += QStringLiteral("PORT=%1;").arg(p.Port);
  text += QStringLiteral("DATABASE=") + OdbcQuote(p.Database) + QStringLiteral(";UID=") +
          OdbcQuote(p.User) + QStringLiteral(";PWD=") + OdbcQuote(p.Password) +
          // A pinned protocol version: with version detection FreeTDS 1.3
          // waits without limit for a server that accepts and never answers.
          // 7.3 is spoken by SQL Server 2008 and every later one.
          QStringLiteral(";TDS_Version=7.3;ClientCharset=UTF-8;");
  return text;
}

void TSqlServerDialect::Configure(QSqlDatabase& db, const TSQLConnParam& p) const {
  db.setDatabaseName(ConnectionString(p));
  db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10"));
}

QStringList TSqlServerDialect::SetupStatements() const {
  return {QStringLiteral("SET LOCK_TIMEOUT 2000")};
}

QString TSqlServerDialect::Target(const TSQLConnParam& p) const {
  return QStringLiteral("%1:%2/%3").arg(HostOf(p.Server)).arg(p.Port).arg(p.Database);
}

QString TSqlServerDialect::SelectTop(QStringView columns, QStringView table, QStringView clause,
                                     int top) const {
  if (top < 0) return SelectText(columns, table, clause);
  return SelectText(QStringLiteral("TOP %1 ").arg(top) + columns.toString(), table, clause);
}

QString TSqlServerDialect::ServerTimeQuery() const {
  return QStringLiteral("SELECT GETDATE() as [Datetime]");
}

QVariant TSqlServerDialect::BindMoment(TDateTime moment) const {
  // A timestamp parameter does not depend on the server's DATEFORMAT.
  return QVariant(DateTimeToQDateTime(moment));
}

TSqlErrorKind TSqlServerDialect::Classify(const TSqlFailure& f) const {
  const QString code = f.nativeCode.trimmed();
  // 2627: unique or primary key constraint; 2601: unique index.
  if (code == u"2627" || code == u"2601") return TSqlErrorKind::Duplicate;
  if (f.sqlState.startsWith(u"08")) return TSqlErrorKind::ConnectionLost;
  return TSqlErrorKind::Failed;
}

QString TSqlServerDialect::InsertBatch(const QString& insertSql) {
  return QStringLiteral("SET NOCOUNT ON; ") + insertSql +
         QStringLiteral("; SELECT CAST(SCOPE_IDENTITY() AS bigint) AS [fIDENT]");
}

QString TSqlServerDialect::ProcBatch(const QString& name, int valueCount, bool wantOutput) {
  QString sql = QStringLiteral("SET NOCOUNT ON; ");
  if (wantOutput && valueCount > 0) {
    sql += QStringLiteral("DECLARE @Result varchar(255); SET @Result = ?; EXEC ") + Bracketed(name);
    for (int i = 0; i < valueCount - 1; ++i)
      sql += i == 0 ? QStringLiteral(" ?") : QStringLiteral(", ?");
    sql += valueCount > 1 ? QStringLiteral(", @Result OUTPUT") : QStringLiteral(" @Result OUTPUT");
    sql += QStringLiteral("; SELECT @Result AS [fResult]");
    return sql;
  }
  sql += QStringLiteral("EXEC ") + Bracketed(name);
  for (int i = 0; i < valueCount; ++i) sql += i == 0 ? QStringLiteral(" ?") : QStringLiteral(", ?");
  return sql;
}

bool TSqlServerDialect::Insert(TADOPoolConnection& conn, const QString& insertSql,
                               const TSqlParams& params, int64_t& identity) const {
  std::vector<TResultSet> sets;
  if (!conn.Run(InsertBatch(insertSql), params, TStatementKind::Write, &sets)) return false;
  identity = 0;
  if (!sets.empty() && sets.back().RowCount() > 0 && !sets.back().IsNull(0, 0)) {
    identity = sets.back().Int(0, 0);
  }
  return true;
}

bool TSqlServerDialect::ExecProc(TADOPoolConnection& conn, const QString& name,
                                 const TSqlParams& values, bool wantOutput, QString& output,
                                 TResultSet* data) const {
  const bool withOutput = wantOutput && !values.empty();
  TSqlParams bound;
  bound.reserve(values.size());
  if (withOutput) {
    bound.push_back(values.back());
    bound.insert(bound.end(), values.begin(), values.end() - 1);
  } else {
    bound = values;
  }
  std::vector<TResultSet> sets;
  if (!conn.Run(ProcBatch(name, static_cast<int>(values.size()), withOutput), bound,
                TStatementKind::Write, &sets)) {
    return false;
  }
  if (withOutput && !sets.empty()) {
    output = sets.back().Text(0, 0);
    sets.pop_back();
  }
  if (data != nullptr && !sets.empty()) *data = std::move(sets.front());
  return true;
}

// ---------------------------------------------------------------------------
// SQLite

bool TSqliteDialect::ParamsComplete(const TSQLConnParam& p) const {
  return !p.Database.trimmed().isEmpty();
}

QString TSqliteDialect::DriverName() const {
  return transport_ == Transport::Odbc ? QStringLiteral("QODBC") : QStringLiteral("QSQLITE");
}

void TSqliteDialect::Configure(QSqlDatabase& db, const TSQLConnParam& p) const {
  const QString file = SqliteDatabaseFile(p.Database);
  // The file must exist: opening must not leave an empty database behind
  // that every later query fails on. Creation is a step of its own.
  if (transport_ == Transport::Odbc) {
    db.setDatabaseName(QStringLiteral("DRIVER={SQLite3};Database=") + file +
                       QStringLiteral(";NoCreat=1;Timeout=2000;"));
  } else {
    db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
  }
}

QString TSqliteDialect::Target(const TSQLConnParam& p) const {
  return SqliteDatabaseFile(p.Database);
}

QString TSqliteDialect::SelectTop(QStringView columns, QStringView table, QStringView clause,
                                  int top) const {
  QString sql = SelectText(columns, table, clause);
  if (top >= 0) sql += QStringLiteral(" LIMIT %1").arg(top);
  return sql;
}

QString TSqliteDialect::ServerTimeQuery() const {
  return QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime') as [Datetime]");
}

QVariant TSqliteDialect::BindMoment(TDateTime moment) const {
  // Moments are stored as text that sorts and compares as time does.
  return QVariant(FormatDateTimeMs(moment));
}

TSqlErrorKind TSqliteDialect::Classify(const TSqlFailure& f) const {
  const QString code = f.nativeCode.trimmed();
  // 2067 SQLITE_CONSTRAINT_UNIQUE, 1555 SQLITE_CONSTRAINT_PRIMARYKEY. The
  // ODBC driver reports only the primary code 19 (SQLITE_CONSTRAINT).
  if (code == u"2067" || code == u"1555") return TSqlErrorKind::Duplicate;
  if (transport_ == Transport::Odbc && code == u"19") return TSqlErrorKind::Duplicate;
  return TSqlErrorKind::Failed;
}

bool TSqliteDialect::Insert(TADOPoolConnection& conn, const QString& insertSql,
                            const TSqlParams& params, int64_t& identity) const {
  if (!conn.Run(insertSql, params, TStatementKind::Write)) return false;
  // last_insert_rowid() belongs to this session: rows other connections
  // insert meanwhile do not change it.
  identity = 0;
  std::vector<TResultSet> sets;
  if (conn.Run(QStringLiteral("SELECT last_insert_rowid() AS [fIDENT]"), {}, TStatementKind::Write,
               &sets) &&
      !sets.empty() && sets.front().RowCount() > 0) {
    identity = sets.front().Int(0, 0);
  }
  return true;
}

bool TSqliteDialect::ExecProc(TADOPoolConnection& conn, const QString& name,
                              const TSqlParams& values, bool wantOutput, QString& output,
                              TResultSet* data) const {
  const QString n = name.trimmed();
  if (n.compare(u"UP_NewNo", Qt::CaseInsensitive) == 0) return NewNo(conn, values, data);
  if (n.compare(u"SP_SetRFIDLink", Qt::CaseInsensitive) == 0) {
    QString result;
    if (!SetRfidLink(conn, values, result)) return false;
    if (wantOutput) output = result;
    return true;
  }
  if (n.compare(u"SEARCHCONSUMS", Qt::CaseInsensitive) == 0) {
    return SearchConsums(conn, values, data);
  }
  conn.SetFailure(QStringLiteral("no procedure %1").arg(name));
  return false;
}

// UP_NewNo @Name: the counter of that name, one more than the last time
// (1 the first time), as column fMax.
bool TSqliteDialect::NewNo(TADOPoolConnection& conn, const TSqlParams& values,
                           TResultSet* data) const {
  if (values.size() != 1) {
    conn.SetFailure(QStringLiteral("UP_NewNo takes one value"));
    return false;
  }
  const TSqlValue name(values.front().ToText());
  if (!conn.BeginTransaction()) return false;
  std::vector<TResultSet> sets;
  const bool ok =
      conn.Run(QStringLiteral("INSERT INTO [T_B_NewNo] ([fName], [fMax]) VALUES (?, 1) "
                              "ON CONFLICT ([fName]) DO UPDATE SET [fMax] = [fMax] + 1"),
               {name}, TStatementKind::Write) &&
      conn.Run(QStringLiteral("SELECT [fMax] FROM [T_B_NewNo] WHERE [fName] = ?"), {name},
               TStatementKind::Write, &sets) &&
      conn.Commit();
  if (!ok) {
    conn.Rollback();
    return false;
  }
  if (data != nullptr && !sets.empty()) *data = std::move(sets.front());
  return true;
}

// SP_SetRFIDLink @DishID, @UID, @POSID, @UnitPrice, @Measure, @TotalPrice,
// @Mode, @Result OUTPUT. Mode 1 releases the tag @UID from its dish: '0' when
// a linked tag was released, '1' when nothing was linked under that UID.
// Other modes answer '2' (this program only releases).
bool TSqliteDialect::SetRfidLink(TADOPoolConnection& conn, const TSqlParams& values,
                                 QString& output) const {
  if (values.size() != 8) {
    conn.SetFailure(QStringLiteral("SP_SetRFIDLink takes eight values"));
    return false;
  }
  if (values[6].kind() != TSqlValue::Kind::Int || values[6].Int() != 1) {
    output = QStringLiteral("2");
    return true;
  }
  if (!conn.Run(QStringLiteral("UPDATE [T_B_RfidTag] SET [fDishID] = '', [fUnitPrice] = 0, "
                               "[fMeasure] = 0, [fTotalPrice] = 0 "
                               "WHERE [fUID] = ? AND IFNULL([fDishID], '') <> ''"),
                {TSqlValue(values[1].ToText())}, TStatementKind::Write)) {
    return false;
  }
  output = conn.RowsAffected() > 0 ? QStringLiteral("0") : QStringLiteral("1");
  return true;
}

// SEARCHCONSUMS @StartDate, @EndDate ('yyyy.mm.dd'), @POSCode ('' for all
// terminals): per meal period, the committed trades of those days whose time
// of day lies within the period, both bounds included, to the millisecond.
QString TSqliteDialect::SearchConsumsStatement() {
  // Each meal's trades are searched through the index on the trade time.
  // The sign is a plain term ("+"), so that SQLite takes that index rather
  // than building a temporary one over every trade at each call. Moments
  // are stored with their milliseconds ("hh:nn:ss.zzz" from position 12);
  // the meals' bounds are brought to the same form.
  return QStringLiteral(
      "WITH m AS MATERIALIZED (SELECT [fMeal_Id] AS [id], [fMeal_Name] AS [name], "
      "strftime('%H:%M:%f', [fBegin_Time]) AS [b], strftime('%H:%M:%f', [fEnd_Time]) AS [e] "
      "FROM [T_B_MealSet]) "
      "SELECT m.[name] AS [MealName], COUNT(t.[fCode]) AS [ConsTimes], "
      // TOTAL is always a float, also over no rows, so every row of a sum
      // column has one type.
      "TOTAL(t.[fMoneySum]) AS [ConsMoneys], TOTAL(t.[fMoneyDisCount]) AS [SmallSums], "
      "TOTAL(t.[fMoneyCons]) AS [ConsSums] "
      "FROM m LEFT JOIN [T_C_TotalRec] t ON t.[fConsTime] >= ? AND t.[fConsTime] <= ? "
      "AND +t.[fSign] = 1 AND (? = '' OR t.[fPOSCode] = ?) "
      "AND substr(t.[fConsTime], 12) BETWEEN m.[b] AND m.[e] "
      "GROUP BY m.[id] ORDER BY m.[id]");
}

bool TSqliteDialect::SearchConsums(TADOPoolConnection& conn, const TSqlParams& values,
                                   TResultSet* data) const {
  static const QRegularExpression day(QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2})$"));
  if (values.size() != 3) {
    conn.SetFailure(QStringLiteral("SEARCHCONSUMS takes three values"));
    return false;
  }
  const auto start = day.match(values[0].ToText().trimmed());
  const auto end = day.match(values[1].ToText().trimmed());
  if (!start.hasMatch() || !end.hasMatch()) {
    conn.SetFailure(QStringLiteral("SEARCHCONSUMS: dates are yyyy.mm.dd"));
    return false;
  }
  const QString from = QStringLiteral("%1-%2-%3 00:00:00.000")
                           .arg(start.captured(1), start.captured(2), start.captured(3));
  const QString to = QStringLiteral("%1-%2-%3 23:59:59.999")
                         .arg(end.captured(1), end.captured(2), end.captured(3));
  const QString pos = values[2].ToText();
  std::vector<TResultSet> sets;
  if (!conn.Run(SearchConsumsStatement(),
                {TSqlValue(from), TSqlValue(to), TSqlValue(pos), TSqlValue(pos)},
                TStatementKind::Read, &sets)) {
    return false;
  }
  if (data != nullptr && !sets.empty()) *data = std::move(sets.front());
  return true;
}
