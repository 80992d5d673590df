/*
 * Fakes a database underneath Qt's SQL classes: each executed statement joins a shared list with
 * its bound values, and one that names SEARCHCONSUMS is answered with the rows a test supplied. A
 * result copies those rows when it executes, so fetching works on its own copy without the lock. A
 * test installs the driver before it opens a connection, resets the shared lists, fills the rows,
 * lets the code under test query, then reads the statements back.
 */
#include "RecordingSqlDriver.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverCreator>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <mutex>

namespace {

std::mutex lock;
std::vector<TRecordedStatement> statements;
std::vector<QVariantList> rows;

// Values are fetched by position, so this order has to match the order of the values in each
// supplied row.
const char* const kColumns[] = {"MealName", "ConsTimes", "ConsMoneys", "SmallSums", "ConsSums"};

class Result : public QSqlResult {
 public:
  explicit Result(const QSqlDriver* driver) : QSqlResult(driver) {}

 protected:
  // A row shorter than the column list yields an invalid QVariant here, which isNull reports as
  // null.
  QVariant data(int i) override { return rows_.at(at()).value(i); }
  bool isNull(int i) override { return data(i).isNull(); }
  bool reset(const QString& sql) override {
    setQuery(sql);
    return Answer(sql, {});
  }
  bool prepare(const QString& sql) override {
    setQuery(sql);
    return true;
  }
  bool exec() override { return Answer(lastQuery(), boundValues()); }
  bool fetch(int i) override {
    if (i < 0 || i >= static_cast<int>(rows_.size())) return false;
    setAt(i);
    return true;
  }
  bool fetchFirst() override { return fetch(0); }
  bool fetchLast() override { return fetch(static_cast<int>(rows_.size()) - 1); }
  int size() override { return static_cast<int>(rows_.size()); }
  int numRowsAffected() override { return 0; }
  QSqlRecord record() const override {
    QSqlRecord r;
    if (isSelect()) {
      for (const char* c : kColumns) r.append(QSqlField(QString::fromLatin1(c)));
    }
    return r;
  }

 private:
  bool Answer(const QString& sql, const QVariantList& values) {
    {
      std::lock_guard guard(lock);
      statements.push_back({sql, values});
      rows_ = sql.contains(QStringLiteral("SEARCHCONSUMS")) ? rows : std::vector<QVariantList>{};
    }
    setSelect(sql.contains(QStringLiteral("SEARCHCONSUMS")));
    setActive(true);
    // QSqlQuery::next() calls fetchFirst() from this position, so a repeated execution starts at
    // row 0 again.
    setAt(QSql::BeforeFirstRow);
    return true;
  }

  std::vector<QVariantList> rows_;
};

class Driver : public QSqlDriver {
 public:
  bool hasFeature(DriverFeature f) const override {
    // NamedPlaceholders is left out, so Qt rewrites named placeholders to question marks before
    // prepare() sees the statement.
    return f == PreparedQueries || f == PositionalPlaceholders || f == QuerySize;
  }
  bool open(const QString&, const QString&, const QString&, const QString&, int,
            const QString&) override {
    setOpen(true);
    setOpenError(false);
    return true;
  }
  void close() override { setOpen(false); }
  QSqlResult* createResult() const override { return new Result(this); }
};

}  // namespace

void RecordingDriver::Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Qt takes ownership of the creator object.
    QSqlDatabase::registerSqlDriver(QString::fromLatin1(kName), new QSqlDriverCreator<Driver>());
  });
}

void RecordingDriver::Reset() {
  std::lock_guard guard(lock);
  statements.clear();
  rows.clear();
}

std::vector<TRecordedStatement> RecordingDriver::Statements() {
  std::lock_guard guard(lock);
  return statements;
}

// The reference is used outside the lock, so fill the rows before any query runs.
std::vector<QVariantList>& RecordingDriver::Rows() { return rows; }
