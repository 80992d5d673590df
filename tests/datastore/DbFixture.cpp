/*
 * Sets up what the datastore tests stand on: a SQLite database built from the schema script, pools
 * over it, and connection parameters. Exec and Scalar reach the same file through short-lived
 * connections of their own, so a test can prepare or check rows without the pool. DebugCapture and
 * LocalSocket work without the database.
 */
#include "DbFixture.h"

#include "Public/LogUtils.h"
#include "datastore/SqliteDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

QString SourceSchemaFile() {
  return QStringLiteral(VELMORA_RESOURCES_DIR "/Database/DBCreator.sqlite.sql");
}

QString SourceTsqlSchemaFile() {
  return QStringLiteral(VELMORA_RESOURCES_DIR "/Database/DBCreator.dat");
}

TSQLConnParam SqliteParam(const QString& database) {
  TSQLConnParam p;
  p.Server = QStringLiteral("(local)");
  p.User = QStringLiteral("sa");
  p.Database = database;
  p.Provider = QStringLiteral("SQLite");
  return p;
}

DbHome::DbHome() {
  QString error;
  if (!CreateSqliteDatabase(DbFile(), SourceSchemaFile(), &error)) {
    throw std::runtime_error(("cannot create the test database: " + error).toStdString());
  }
}

QString DbHome::DbFile() const { return File(QStringLiteral("Data/Velmora.db")); }

std::shared_ptr<TADOConnectionPool> DbHome::MakePool(TSqliteDialect::Transport transport) const {
  auto pool = std::make_shared<TADOConnectionPool>(3);
  pool->SetConnParam(SqliteParam());
  // Native keeps the dialect the pool has; Odbc is put in by hand once the parameters are set.
  if (transport == TSqliteDialect::Transport::Odbc) {
    pool->SetDialect(std::make_shared<const TSqliteDialect>(transport));
  }
  return pool;
}

namespace {
std::atomic<int> gFixtureSerial{0};
}

void DbHome::Exec(const QStringList& statements) const {
  // Qt registers connections by name for the whole process, and adding a name twice drops the
  // older one, so every call takes a fresh serial: fixture-0, fixture-1 and so on.
  const QString name = QStringLiteral("fixture-%1").arg(gFixtureSerial.fetch_add(1));
  {
    // The inner block destroys db and its queries before removeDatabase, as Qt requires of a
    // connection being removed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(DbFile());
    if (!db.open()) throw std::runtime_error("fixture: cannot open the database");
    for (const QString& s : statements) {
      QSqlQuery q(db);
      if (!q.exec(s)) {
        ADD_FAILURE() << "fixture statement failed: " << s.toStdString() << ": "
                      << q.lastError().text().toStdString();
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

QString DbHome::Scalar(const QString& sql) const {
  const QString name = QStringLiteral("fixture-%1").arg(gFixtureSerial.fetch_add(1));
  QString value;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(DbFile());
    if (!db.open()) throw std::runtime_error("fixture: cannot open the database");
    QSqlQuery q(db);
    if (!q.exec(sql)) {
      ADD_FAILURE() << "fixture query failed: " << sql.toStdString();
    } else if (q.next()) {
      value = q.value(0).toString();
    }
    // Lets go of the statement before the close; a select not read to its end could otherwise keep
    // a read lock.
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return value;
}

struct DebugCapture::State {
  std::mutex lock;
  QStringList lines;
};

DebugCapture::DebugCapture() : state_(std::make_shared<State>()) {
  // The sink shares the state and does not point at this object, so a line delivered during
  // destruction still finds the lock and list.
  auto state = state_;
  SetDebugSink([state](QStringView line) {
    std::lock_guard guard(state->lock);
    state->lines << line.toString();
  });
}

DebugCapture::~DebugCapture() { ResetDebugSink(); }

QStringList DebugCapture::Lines() const {
  std::lock_guard guard(state_->lock);
  return state_->lines;
}

int DebugCapture::Count(const QString& part) const {
  std::lock_guard guard(state_->lock);
  int n = 0;
  for (const QString& l : state_->lines) n += l.contains(part) ? 1 : 0;
  return n;
}

LocalSocket::LocalSocket(bool listening) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, read back below. On failure port stays 0, which
  // callers can check.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  // Pending connects complete in the backlog though nothing accepts them.
  if (listening) ::listen(fd, 4);
}

void LocalSocket::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

TSQLConnParam ServerAt(int port) {
  TSQLConnParam p;
  p.Server = QStringLiteral("127.0.0.1");
  p.Port = port;
  p.User = QStringLiteral("sa");
  p.Password = QStringLiteral("secret-password");
  p.Database = QStringLiteral("Velmora");
  p.Provider = QStringLiteral("SQL Server");
  return p;
}
