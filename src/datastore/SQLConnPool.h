#pragma once
// The pool of database connections. A caller leases a connection for one
// operation (TPoolLease, released when it goes out of scope), runs its
// statements through the connection's helpers and gives it back. A Qt
// connection may only be used on the thread that opened it, so a lease opens
// its session on the leasing thread and closes it on release; the lease must
// stay on that thread.

#include "Public/SQLConnParam.h"
#include "datastore/SqlDialect.h"
#include "datastore/SqlTypes.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TADOConnectionPool;

// Reads may be run again on a new session after a lost connection; writes
// never are, since the first run may have reached the database.
enum class TStatementKind { Read, Write };

class TADOPoolConnection {
 public:
  TADOPoolConnection(TADOConnectionPool& pool, const TSQLConnParam& param,
                     std::shared_ptr<const TSqlDialect> dialect, uint8_t logLevel);
  ~TADOPoolConnection();
  TADOPoolConnection(const TADOPoolConnection&) = delete;
  TADOPoolConnection& operator=(const TADOPoolConnection&) = delete;

  bool Busy() const { return FBusy.load(); }
  // Opens the session on the calling thread. False when it was already open
  // or the open failed (logged).
  bool Connect();
  // Closes the session; true also when there was nothing to close.
  bool DisConnect();
  bool Connected() const;
  // Closes the session and opens a new one on the calling thread.
  void ReCreateConn();

  // A query; `data` is replaced only on success.
  bool SQLQuery(const QString& sql, TResultSet& data, const TSqlParams& params = {});
  // A statement that returns no rows.
  bool SQLExec(const QString& sql, const TSqlParams& params = {});
  // A database procedure. `result` is cleared, then receives the output
  // value as text when `wantOutput`; a refused duplicate key gives "3".
  bool SQLExecProc(const QString& name, const TSqlParams& values, QString& result, bool wantOutput,
                   TResultSet* data = nullptr);
  // An INSERT and the identity this session gave the new row: true once the
  // row is stored, with identity 0 when it could not be read afterwards.
  bool SQLInsert(const QString& insertSql, const TSqlParams& params, int64_t& identity);
  // The next number of the counter `name` (procedure UP_NewNo).
  bool NewNo(const QString& name, int64_t& number);

  const TSqlDialect& Dialect() const { return *FDialect; }
  TSqlErrorKind LastErrorKind() const { return FLastKind; }
  const QString& LastError() const { return FLastError; }
  int RowsAffected() const { return FRowsAffected; }
  const TSQLConnParam& Param() const { return FParam; }

  // For dialects: one statement on this session, every result set it
  // produced collected in order. A failure is recorded as the last error.
  bool Run(const QString& sql, const TSqlParams& params, TStatementKind kind,
           std::vector<TResultSet>* results = nullptr);
  bool BeginTransaction();
  bool Commit();
  void Rollback();
  // Records a failure that did not come from the backend.
  void SetFailure(const QString& text, TSqlErrorKind kind = TSqlErrorKind::Failed);

 private:
  friend class TADOConnectionPool;

  bool RunOnce(const QString& sql, const TSqlParams& params, std::vector<TResultSet>* results);
  bool OnOwnerThread(const char* operation);
  void Log(int level, const QString& text) const;
  void ClearFailure();
  bool OpenSession();
  void CloseSession();

  TADOConnectionPool& FPool;
  TSQLConnParam FParam;
  std::shared_ptr<const TSqlDialect> FDialect;
  uint8_t FLogLevel;
  std::atomic<bool> FBusy{false};
  // Held while one SQL operation runs, so two never overlap on a session.
  std::recursive_mutex FLock;

  // Touched only by the thread that holds the lease.
  QString FName;
  QSqlDatabase FDb;
  std::thread::id FOwner;
  TSqlErrorKind FLastKind = TSqlErrorKind::None;
  QString FLastError;
  int FRowsAffected = -1;

  // Guarded by the pool's list lock.
  std::chrono::steady_clock::time_point FLeasedAt;
  bool FLongLeaseReported = false;
};

// A leased connection; gives it back when destroyed. Empty when the pool had
// none to give.
class TPoolLease {
 public:
  TPoolLease() = default;
  TPoolLease(TADOConnectionPool* pool, TADOPoolConnection* conn) : pool_(pool), conn_(conn) {}
  ~TPoolLease() { Release(); }
  TPoolLease(TPoolLease&& other) noexcept;
  TPoolLease& operator=(TPoolLease&& other) noexcept;
  TPoolLease(const TPoolLease&) = delete;
  TPoolLease& operator=(const TPoolLease&) = delete;

  explicit operator bool() const { return conn_ != nullptr; }
  TADOPoolConnection* operator->() const { return conn_; }
  TADOPoolConnection& operator*() const { return *conn_; }
  TADOPoolConnection* get() const { return conn_; }
  void Release();

 private:
  TADOConnectionPool* pool_ = nullptr;
  TADOPoolConnection* conn_ = nullptr;
};

class TADOConnectionPool {
 public:
  static constexpr int kMaxConnections = 100;

  // Levels of 8 and above mean 3.
  explicit TADOConnectionPool(uint8_t logLevel = 3);
  virtual ~TADOConnectionPool();
  TADOConnectionPool(const TADOConnectionPool&) = delete;
  TADOConnectionPool& operator=(const TADOConnectionPool&) = delete;

  // Assigned as a whole; the provider chooses the dialect. Takes effect at
  // the next lease.
  void SetConnParam(const TSQLConnParam& param);
  TSQLConnParam ConnParam() const;
  std::shared_ptr<const TSqlDialect> Dialect() const;

  // A connected lease, or an empty one: the pool is closing, the parameters
  // are incomplete, all connections are lent out, the connect failed, or a
  // connect failed a moment ago.
  TPoolLease GetConnection();
  // Closes the connection and makes it available again; one not in the
  // list is ignored.
  void ReleaseConnection(TADOPoolConnection* conn);

  uint8_t LogLevel() const { return FLogLevel; }
  int Count() const;
  int BusyCount() const;
  // Errors (up to the log level) go to the asynchronous log; every line goes
  // to the debugger output.
  void Log(int level, const QString& text) const;

  // How long new leases fail at once after a failed connect (default 5 s).
  void SetConnectRetryDelay(std::chrono::milliseconds delay);
  // From which age a lease is reported as held too long (default 120 s).
  void SetLongLeaseAge(std::chrono::milliseconds age);
  // Replaces the dialect chosen by the provider; the ODBC path of the SQLite
  // dialect is reached this way.
  void SetDialect(std::shared_ptr<const TSqlDialect> dialect);
  // Test seam: called after every statement that ran; returning true makes
  // the pool treat the session as lost right after the statement.
  using TAfterRunHook = std::function<bool(const QString& sql)>;
  void SetAfterRunHook(TAfterRunHook hook);
  bool AfterRun(const QString& sql) const;

 private:
  void ReportLongLeases(std::chrono::steady_clock::time_point now);

  const uint8_t FLogLevel;
  std::atomic<bool> FClosing{false};

  mutable std::mutex FParamLock;
  TSQLConnParam FParam;
  std::shared_ptr<const TSqlDialect> FDialect;
  std::shared_ptr<const TSqlDialect> FDialectOverride;
  TAfterRunHook FAfterRun;

  // The list lock; never held while a connection connects.
  mutable std::mutex FListLock;
  std::vector<std::unique_ptr<TADOPoolConnection>> FList;

  std::atomic<int64_t> FRetryAfterMs{0};
  std::atomic<int64_t> FRetryDelayMs{5000};
  std::atomic<int64_t> FLongLeaseMs{120000};
};
