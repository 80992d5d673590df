/*
 * Lends database connections to threads and runs SQL on them through Qt. GetConnection takes an
 * idle entry or adds one, opens its session on the calling thread and returns a lease; giving the
 * lease back closes the session but keeps the entry. Statements pass through Run and RunOnce,
 * where the dialect classifies failures; Run replaces a lost session and repeats reads only. A
 * session belongs to the thread that opened it, and statements from another thread are refused.
 * FListLock guards the list of entries, FParamLock the parameters, dialects and hook.
 */
#include "datastore/SQLConnPool.h"

#include "Public/LogUtils.h"
#include "datastore/OdbcDiag.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Atomic because several threads can open sessions at once, outside the pool's locks.
std::atomic<uint64_t> gSessionSerial{0};

// A steady clock, so that setting the system time neither shortens nor stretches the pause after a
// failed connect.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The session a Qt connection name belongs to; unique in the process, since
// Qt keeps its connections by name.
QString NewSessionName() {
  return QStringLiteral("velmora-pool-%1").arg(gSessionSerial.fetch_add(1) + 1);
}

// Judges by the start of the text, ignoring leading blanks and case. A batch that opens with a
// declaration, or a query that opens with "with", counts as a write and is not repeated after a
// lost connection.
bool IsPlainSelect(const QString& sql) {
  const QStringView s = QStringView(sql).trimmed();
  return s.startsWith(u"select", Qt::CaseInsensitive);
}

}  // namespace

// ---------------------------------------------------------------------------
// TADOPoolConnection

TADOPoolConnection::TADOPoolConnection(TADOConnectionPool& pool, const TSQLConnParam& param,
                                       std::shared_ptr<const TSqlDialect> dialect, uint8_t logLevel)
    : FPool(pool), FParam(param), FDialect(std::move(dialect)), FLogLevel(logLevel) {}

TADOPoolConnection::~TADOPoolConnection() { CloseSession(); }

void TADOPoolConnection::Log(int level, const QString& text) const {
  if (text.isEmpty()) return;
  // The level limits the log only; the debug output gets every text that is not empty.
  if (level <= FLogLevel) WriteAsyncLog(level, text);
  SendDebugOutput(level, text);
}

bool TADOPoolConnection::Connected() const { return FDb.isValid() && FDb.isOpen(); }

bool TADOPoolConnection::OpenSession() {
  // Qt allows a connection to be used only on the thread that made it; OnOwnerThread compares with
  // this id.
  FOwner = std::this_thread::get_id();
  FName = NewSessionName();
  FDb = QSqlDatabase::addDatabase(FDialect->DriverName(), FName);
  FDialect->Configure(FDb, FParam);
  if (!FDb.open()) {
    // Read before CloseSession, which replaces FDb and with it the error.
    const QString error = FDb.lastError().text();
    CloseSession();
    Log(LOG_ERROR, QStringLiteral("UniDac TADOPoolConnection.Connect Err -  %1 ...")
                       .arg(error + QStringLiteral(" (") + FDialect->Target(FParam) + u')'));
    return false;
  }
  for (const QString& statement : FDialect->SetupStatements()) {
    QSqlQuery q(FDb);
    if (!q.exec(statement)) {
      const QString error = q.lastError().text();
      // The query refers to the session and must let go of it before CloseSession removes the
      // connection; Qt would otherwise warn that it is still in use.
      q = QSqlQuery();
      CloseSession();
      Log(LOG_ERROR, QStringLiteral("UniDac TADOPoolConnection.Connect Err -  %1 ...").arg(error));
      return false;
    }
  }
  return true;
}

void TADOPoolConnection::CloseSession() {
  // An empty FName means that there is no session, so closing twice does no harm.
  if (FName.isEmpty()) return;
  if (FDb.isValid() && FDb.isOpen()) FDb.close();
  // removeDatabase expects that no handle to the connection is left, so the member is emptied
  // first.
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FName);
  FName.clear();
}

bool TADOPoolConnection::Connect() {
  // False also stands for a session that was already open. GetConnection can still read it as a
  // failure, because ReleaseConnection closes the session before it marks the entry as free.
  if (Connected()) return false;
  try {
    return OpenSession();
  } catch (const std::exception& e) {
    Log(LOG_ERROR, QStringLiteral("UniDac TADOPoolConnection.Connect Err -  %1 ...")
                       .arg(QString::fromLocal8Bit(e.what())));
    return false;
  }
}

bool TADOPoolConnection::DisConnect() {
  if (FName.isEmpty()) return true;
  if (FOwner != std::this_thread::get_id()) {
    // Qt allows this only on the opening thread; the session is closed
    // anyway, since leaving it open would leak it for good.
    Log(LOG_ERROR, QStringLiteral("UniDac TADOPoolConnection.DisConnect Err -  released on "
                                  "another thread than it was leased on ..."));
  }
  CloseSession();
  return true;
}

// The new session has a new name and belongs to the calling thread. A transaction open on the old
// session does not carry over.
void TADOPoolConnection::ReCreateConn() {
  CloseSession();
  if (OpenSession()) {
    Log(LOG_ERROR, QStringLiteral("TADOPoolConnection.ReCreateConn Succ."));
  } else {
    Log(LOG_ERROR, QStringLiteral("TADOPoolConnection.ReCreateConn Err - %1").arg(FLastError));
  }
}

// Fails on a foreign thread and also when the session is closed. Run returns at once in both cases
// and does not try to reconnect.
bool TADOPoolConnection::OnOwnerThread(const char* operation) {
  if (std::this_thread::get_id() == FOwner && Connected()) return true;
  SetFailure(QStringLiteral("%1: the connection is not open on this thread")
                 .arg(QLatin1String(operation)));
  return false;
}

void TADOPoolConnection::ClearFailure() {
  FLastKind = TSqlErrorKind::None;
  FLastError.clear();
  // -1 stands for an unknown count and stays when the statement fails.
  FRowsAffected = -1;
}

void TADOPoolConnection::SetFailure(const QString& text, TSqlErrorKind kind) {
  FLastKind = kind;
  FLastError = text;
}

bool TADOPoolConnection::RunOnce(const QString& sql, const TSqlParams& params,
                                 std::vector<TResultSet>* results) {
  QSqlQuery q(FDb);
  // The rows are read once and in order, so the driver need not keep them for going back.
  q.setForwardOnly(true);
  // Asks for numbers in a form that keeps all digits, so that decimals are not rounded through a
  // double.
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok;
  if (params.empty()) {
    ok = q.exec(sql);
  } else {
    ok = q.prepare(sql);
    if (ok) {
      // Values are bound by position: their order must be that of the placeholders.
      for (const TSqlValue& v : params) q.addBindValue(FDialect->Bind(v));
      ok = q.exec();
    }
  }
  if (!ok) {
    const QSqlError e = q.lastError();
    TSqlFailure failure{e.text(), e.nativeErrorCode(), OdbcSqlState(q)};
    SetFailure(failure.text, FDialect->Classify(failure));
    // None stands for no failure, so an error the dialect cannot classify is stored as Failed.
    if (FLastKind == TSqlErrorKind::None) FLastKind = TSqlErrorKind::Failed;
    return false;
  }
  FRowsAffected = q.numRowsAffected();
  std::vector<TResultSet> sets;
  // A batch may answer with row counts before its rows; every result with
  // columns is kept.
  for (;;) {
    if (q.isSelect()) {
      TResultSet set;
      const QSqlRecord rec = q.record();
      QStringList names;
      const int n = rec.count();
      for (int i = 0; i < n; ++i) names << rec.fieldName(i);
      set.SetColumns(names);
      while (q.next()) {
        std::vector<QVariant> cells;
        cells.reserve(static_cast<size_t>(n));
        // The values are copied out because moving to the next row or result discards them in the
        // query.
        for (int i = 0; i < n; ++i) cells.push_back(q.value(i));
        set.AppendRow(std::move(cells));
      }
      // next() returns false at the end of the rows and also on an error while reading. Only the
      // error tells the two apart; without this check a result cut short would pass as complete.
      if (q.lastError().isValid()) {
        const QSqlError e = q.lastError();
        TSqlFailure failure{e.text(), e.nativeErrorCode(), OdbcSqlState(q)};
        SetFailure(failure.text, FDialect->Classify(failure));
        if (FLastKind == TSqlErrorKind::None) FLastKind = TSqlErrorKind::Failed;
        return false;
      }
      sets.push_back(std::move(set));
    }
    if (!q.nextResult()) break;
  }
  // The statement has succeeded by now. When the hook returns true, its results are dropped and
  // the call fails as if the connection had broken after the database did the work, so Run takes
  // the same path as for a real loss.
  if (FPool.AfterRun(sql)) {
    SetFailure(QStringLiteral("connection lost after the statement"),
               TSqlErrorKind::ConnectionLost);
    return false;
  }
  if (results != nullptr) *results = std::move(sets);
  return true;
}

// Runs the statement once, and a second time only for a read whose connection was lost and could
// be opened again. The second outcome is final, even if that connection is lost too.
bool TADOPoolConnection::Run(const QString& sql, const TSqlParams& params, TStatementKind kind,
                             std::vector<TResultSet>* results) {
  // SQLQuery and SQLExec already hold this lock when they call Run, so it has to be re-entrant.
  std::lock_guard guard(FLock);
  ClearFailure();
  if (!OnOwnerThread("Run")) return false;
  bool ok = RunOnce(sql, params, results);
  if (!ok && FLastKind == TSqlErrorKind::ConnectionLost && kind == TStatementKind::Read) {
    const QString lost = FLastError;
    Log(LOG_ERROR, QStringLiteral("UniDac ConnectionLost - %1 ...").arg(lost));
    ReCreateConn();
    if (Connected()) {
      ClearFailure();
      ok = RunOnce(sql, params, results);
    } else {
      // The caller gets the error that broke the statement, not that of the reconnect.
      SetFailure(lost, TSqlErrorKind::ConnectionLost);
    }
  } else if (!ok && FLastKind == TSqlErrorKind::ConnectionLost) {
    // The write may have reached the database; running it again could
    // store it twice. The caller retries in a way that cannot.
    const QString lost = FLastError;
    Log(LOG_ERROR, QStringLiteral("UniDac ConnectionLost - %1 (not re-run) ...").arg(lost));
    // The new session serves later statements only; this call still fails as ConnectionLost.
    // Statements of an open transaction went with the old session, so the caller has to begin the
    // whole unit again.
    ReCreateConn();
    SetFailure(lost, TSqlErrorKind::ConnectionLost);
  }
  return ok;
}

bool TADOPoolConnection::BeginTransaction() {
  if (!OnOwnerThread("BeginTransaction")) return false;
  if (FDb.transaction()) return true;
  SetFailure(FDb.lastError().text());
  return false;
}

// False does not prove that nothing was stored: if the connection breaks during the commit, the
// database may have finished it and only the answer is lost.
bool TADOPoolConnection::Commit() {
  if (!OnOwnerThread("Commit")) return false;
  if (FDb.commit()) return true;
  SetFailure(FDb.lastError().text());
  return false;
}

// Reports nothing: without an open session on this thread there is nothing it could undo.
void TADOPoolConnection::Rollback() {
  if (Connected() && std::this_thread::get_id() == FOwner) FDb.rollback();
}

bool TADOPoolConnection::SQLQuery(const QString& sql, TResultSet& data, const TSqlParams& params) {
  if (sql.isEmpty()) return false;
  // Held for the whole call, so that the FLastError logged below belongs to this statement.
  std::lock_guard guard(FLock);
  QElapsedTimer timer;
  timer.start();
  Log(LOG_DEBUG, QStringLiteral("SQLQuery - %1").arg(sql));
  std::vector<TResultSet> sets;
  // Only a plain SELECT counts as a read that may run again on a new
  // session.
  const TStatementKind kind = IsPlainSelect(sql) ? TStatementKind::Read : TStatementKind::Write;
  const bool ok = Run(sql, params, kind, &sets);
  if (ok) {
    // Of several row sets the first is returned; a statement without rows gives an empty set. On
    // failure `data` keeps what it held.
    data = sets.empty() ? TResultSet() : std::move(sets.front());
  } else {
    Log(LOG_ERROR, QStringLiteral("SQLQuery(ClientDataSet) Err %1 - %2").arg(FLastError, sql));
  }
  Log(LOG_DEBUG, QStringLiteral("UniPool.SQLQuery - %1 ms...").arg(timer.elapsed()));
  return ok;
}

bool TADOPoolConnection::SQLExec(const QString& sql, const TSqlParams& params) {
  if (sql.isEmpty()) return false;
  std::lock_guard guard(FLock);
  QElapsedTimer timer;
  timer.start();
  Log(LOG_DEBUG, QStringLiteral("SQLExec - %1").arg(sql));
  // Run as a write, so it is never repeated here after a lost connection.
  const bool ok = Run(sql, params, TStatementKind::Write);
  if (!ok) Log(LOG_ERROR, QStringLiteral("SQLExec Err %1 - %2").arg(FLastError, sql));
  Log(LOG_DEBUG, QStringLiteral("UniPool.SQLExec - %1 ms...").arg(timer.elapsed()));
  return ok;
}

// The dialect decides how the procedure is called and runs it on this connection. The output value
// and the rows are collected in locals and handed over only on success.
bool TADOPoolConnection::SQLExecProc(const QString& name, const TSqlParams& values, QString& result,
                                     bool wantOutput, TResultSet* data) {
  result.clear();
  if (name.isEmpty()) return false;
  std::lock_guard guard(FLock);
  QElapsedTimer timer;
  timer.start();
  Log(LOG_MSG, QStringLiteral("SQLExecProc - %1").arg(name));
  ClearFailure();
  QString output;
  TResultSet rows;
  bool ok = OnOwnerThread("SQLExecProc") &&
            FDialect->ExecProc(*this, name, values, wantOutput, output, data ? &rows : nullptr);
  if (ok) {
    if (wantOutput) result = output;
    if (data) *data = std::move(rows);
  } else {
    Log(LOG_ERROR, QStringLiteral("SQLExecProc Err %1 - %2").arg(FLastError, name));
    // The call still returns false; this text lets the caller tell a duplicate key from other
    // failures.
    if (FLastKind == TSqlErrorKind::Duplicate) result = QStringLiteral("3");
  }
  Log(LOG_DEBUG,
      QStringLiteral("UniPool.SQLExecProc - %1 %2 ms...").arg(name).arg(timer.elapsed()));
  return ok;
}

bool TADOPoolConnection::SQLInsert(const QString& insertSql, const TSqlParams& params,
                                   int64_t& identity) {
  if (insertSql.isEmpty()) return false;
  std::lock_guard guard(FLock);
  QElapsedTimer timer;
  timer.start();
  Log(LOG_DEBUG, QStringLiteral("SQLExec - %1").arg(insertSql));
  ClearFailure();
  // Zero means that no identity is known. A true result with zero still says that the row is
  // stored, so the caller must not insert it again.
  identity = 0;
  const bool ok =
      OnOwnerThread("SQLInsert") && FDialect->Insert(*this, insertSql, params, identity);
  if (!ok) Log(LOG_ERROR, QStringLiteral("SQLExec Err %1 - %2").arg(FLastError, insertSql));
  if (ok && identity <= 0) {
    Log(LOG_ERROR, QStringLiteral("SQLExec - row stored, its identity unknown (%1) - %2")
                       .arg(FLastError, insertSql));
  }
  Log(LOG_DEBUG, QStringLiteral("UniPool.SQLExec - %1 ms...").arg(timer.elapsed()));
  return ok;
}

// Reads the number from column fMax of the first row, so the procedure's output value is not asked
// for. `number` stays -1 on every failure.
bool TADOPoolConnection::NewNo(const QString& name, int64_t& number) {
  number = -1;
  QString ignored;
  TResultSet rows;
  if (!SQLExecProc(QStringLiteral("UP_NewNo"), {name}, ignored, false, &rows)) return false;
  const int col = rows.ColumnIndex(u"fMax");
  // A call that ran but gave no row, no such column or a NULL is turned into a failure, so that it
  // does not pass for a number.
  if (rows.RowCount() == 0 || col < 0 || rows.IsNull(0, col)) {
    SetFailure(QStringLiteral("UP_NewNo returned no number"));
    return false;
  }
  number = rows.Int(0, col);
  return true;
}

// ---------------------------------------------------------------------------
// TPoolLease

TPoolLease::TPoolLease(TPoolLease&& other) noexcept : pool_(other.pool_), conn_(other.conn_) {
  // The source is emptied so that the connection is given back once, by the new lease.
  other.pool_ = nullptr;
  other.conn_ = nullptr;
}

TPoolLease& TPoolLease::operator=(TPoolLease&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back first; overwritten, it would stay marked busy. The
    // self-check keeps a lease from releasing what it is about to keep.
    Release();
    pool_ = other.pool_;
    conn_ = other.conn_;
    other.pool_ = nullptr;
    other.conn_ = nullptr;
  }
  return *this;
}

void TPoolLease::Release() {
  if (pool_ != nullptr && conn_ != nullptr) pool_->ReleaseConnection(conn_);
  // With both pointers cleared a second Release does nothing.
  pool_ = nullptr;
  conn_ = nullptr;
}

// ---------------------------------------------------------------------------
// TADOConnectionPool

TADOConnectionPool::TADOConnectionPool(uint8_t logLevel) : FLogLevel(logLevel < 8 ? logLevel : 3) {}

TADOConnectionPool::~TADOConnectionPool() {
  // Set before the lock is taken, so that GetConnection turns new callers away from here on.
  FClosing.store(true);
  std::lock_guard guard(FListLock);
  // New entries are put at the front, so this walk closes the oldest first.
  for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
    (*it)->FBusy.store(true);
    (*it)->DisConnect();
  }
  FList.clear();
}

void TADOConnectionPool::Log(int level, const QString& text) const {
  if (text.isEmpty()) return;
  if (level <= FLogLevel) WriteAsyncLog(level, text);
  SendDebugOutput(level, text);
}

void TADOConnectionPool::SetConnParam(const TSQLConnParam& param) {
  std::lock_guard guard(FParamLock);
  FParam = param;
  // Parameters and dialect change under one lock, so GetConnection cannot pair a new server with
  // the old dialect. A connection already lent out keeps its old ones until it is leased again.
  FDialect = MakeSqlDialect(param.Provider);
  // A new server deserves a connect at once.
  FRetryAfterMs.store(0);
}

TSQLConnParam TADOConnectionPool::ConnParam() const {
  std::lock_guard guard(FParamLock);
  return FParam;
}

std::shared_ptr<const TSqlDialect> TADOConnectionPool::Dialect() const {
  std::lock_guard guard(FParamLock);
  // A dialect set by SetDialect wins and stays in force when SetConnParam changes the provider.
  return FDialectOverride ? FDialectOverride : FDialect;
}

void TADOConnectionPool::SetDialect(std::shared_ptr<const TSqlDialect> dialect) {
  std::lock_guard guard(FParamLock);
  FDialectOverride = std::move(dialect);
}

void TADOConnectionPool::SetAfterRunHook(TAfterRunHook hook) {
  std::lock_guard guard(FParamLock);
  FAfterRun = std::move(hook);
}

bool TADOConnectionPool::AfterRun(const QString& sql) const {
  TAfterRunHook hook;
  {
    std::lock_guard guard(FParamLock);
    if (!FAfterRun) return false;
    // Copied so that the hook runs without the lock and may itself call the pool's setters without
    // blocking on it.
    hook = FAfterRun;
  }
  return hook(sql);
}

void TADOConnectionPool::SetConnectRetryDelay(std::chrono::milliseconds delay) {
  FRetryDelayMs.store(delay.count());
}

void TADOConnectionPool::SetLongLeaseAge(std::chrono::milliseconds age) {
  FLongLeaseMs.store(age.count());
}

int TADOConnectionPool::Count() const {
  std::lock_guard guard(FListLock);
  return static_cast<int>(FList.size());
}

int TADOConnectionPool::BusyCount() const {
  std::lock_guard guard(FListLock);
  return static_cast<int>(
      std::count_if(FList.begin(), FList.end(), [](const auto& c) { return c->Busy(); }));
}

// The caller must hold FListLock. There is no timer behind it: a long lease is noticed when some
// thread asks for a connection.
void TADOConnectionPool::ReportLongLeases(std::chrono::steady_clock::time_point now) {
  const auto limit = std::chrono::milliseconds(FLongLeaseMs.load());
  for (const auto& c : FList) {
    // The mark limits the report to one for each lease; GetConnection clears it when the entry is
    // lent again.
    if (!c->Busy() || c->FLongLeaseReported || now - c->FLeasedAt <= limit) continue;
    c->FLongLeaseReported = true;
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(now - c->FLeasedAt);
    // Taking the connection back would put two threads on one session; the
    // holder keeps it and the log says so.
    WriteLog(LOG_WARN, QStringLiteral("TADOPoolConnection lent out for %1 s and not given back")
                           .arg(held.count()));
  }
}

// Does not wait for a free connection: the lease is empty when the pool is closing, the parameters
// are incomplete, a connect failed a moment ago, or kMaxConnections entries are busy. Callers must
// test the lease before they use it.
TPoolLease TADOConnectionPool::GetConnection() {
  if (FClosing.load()) return {};
  TSQLConnParam param;
  std::shared_ptr<const TSqlDialect> dialect;
  {
    std::lock_guard guard(FParamLock);
    param = FParam;
    dialect = FDialectOverride ? FDialectOverride : FDialect;
  }
  if (!dialect || param.Provider.isEmpty() || !dialect->ParamsComplete(param)) return {};
  if (SteadyMs() < FRetryAfterMs.load()) {
    Log(LOG_DEBUG, QStringLiteral("TADOConnectionPool.GetConnection - the last connect failed "
                                  "a moment ago"));
    return {};
  }

  TADOPoolConnection* conn = nullptr;
  {
    std::lock_guard guard(FListLock);
    const auto now = std::chrono::steady_clock::now();
    ReportLongLeases(now);
    // Searched from the back, where the oldest entries are, so a newer one is used only when the
    // older ones are busy.
    for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
      if (!(*it)->Busy()) {
        conn = it->get();
        break;
      }
    }
    if (conn == nullptr) {
      if (static_cast<int>(FList.size()) >= kMaxConnections) return {};
      FList.insert(FList.begin(),
                   std::make_unique<TADOPoolConnection>(*this, param, dialect, FLogLevel));
      conn = FList.front().get();
    }
    // Marked under the list lock and before the connect, so that no other thread picks the entry
    // while its session is still opening.
    conn->FBusy.store(true);
    conn->FLeasedAt = now;
    conn->FLongLeaseReported = false;
    // An entry made earlier may still carry the parameters of a former server; its session is
    // closed, so the next connect uses these.
    conn->FParam = param;
    conn->FDialect = dialect;
  }

  // Connecting can take the whole login time-out; other threads lease and
  // release meanwhile.
  if (conn->Connect()) return TPoolLease(this, conn);

  // With a delay of 2000 ms, a connect that fails at 50000 turns callers away until 52000. They
  // get an empty lease at once instead of each sitting through a login time-out.
  FRetryAfterMs.store(SteadyMs() + FRetryDelayMs.load());
  std::lock_guard guard(FListLock);
  // Looked up again because other threads may have changed the list during the connect. Erasing
  // the entry destroys it and makes room under kMaxConnections.
  auto it =
      std::find_if(FList.begin(), FList.end(), [&](const auto& c) { return c.get() == conn; });
  if (it != FList.end()) FList.erase(it);
  return {};
}

void TADOConnectionPool::ReleaseConnection(TADOPoolConnection* conn) {
  if (conn == nullptr) return;
  {
    std::lock_guard guard(FListLock);
    auto it =
        std::find_if(FList.rbegin(), FList.rend(), [&](const auto& c) { return c.get() == conn; });
    // A pointer that is not in the list is ignored; up to here it was only compared, not followed.
    if (it == FList.rend()) return;
    const auto held = std::chrono::steady_clock::now() - conn->FLeasedAt;
    // Skipped when ReportLongLeases has already logged this lease.
    if (held > std::chrono::milliseconds(FLongLeaseMs.load()) && !conn->FLongLeaseReported) {
      WriteLog(LOG_WARN, QStringLiteral("TADOPoolConnection given back after %1 s")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(held).count()));
    }
  }
  // The lease is still marked busy, so nobody else touches the session while
  // it closes outside the list lock.
  conn->DisConnect();
  std::lock_guard guard(FListLock);
  // Cleared last: from here on another thread may lease the entry and open its own session on it.
  conn->FBusy.store(false);
}
