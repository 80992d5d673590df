// The business summary on a year of trades: SEARCHCONSUMS for this terminal
// and for all four, for today, the last week and the last month, through
// the pool as the screen runs it. The run ends with the statement against
// itself with the trade table NOT INDEXED, alternated one by one, as the
// ratio of the medians.
//
// The year (500,000 trades in time order over four terminals, 1,500,000
// details) is built once into $VELMORA_BENCH_DIR (default: the build
// folder's bench-data/backoffice) and kept for the next runs.

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "backoffice/Summary.h"
#include "datastore/SQLConnPool.h"
#include "datastore/SqlDialect.h"
#include "datastore/SqliteDatabase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// An existing database file is reused without a look at its contents, so a change to these counts
// shows only after that file has been deleted.
constexpr int kTrades = 500000;
// The trade insert in BuildYear writes its detail count as a literal 3, so a new value here has to
// go into that statement too.
constexpr int kDetailsPerTrade = 3;
constexpr int kTerminals = 4;
// The last day of the year; the periods count back from it.
const QDate kToday(2024, 4, 8);

// A variable that is set but empty counts as unset and gives the default folder.
QString BenchFolder() {
  const QString set = qEnvironmentVariable("VELMORA_BENCH_DIR");
  return set.isEmpty() ? QStringLiteral(VELMORA_BENCH_DATA_DIR) : set;
}

// Times of day of a trade: most in the three meals, some between them.
int64_t TimeOfDayMs(std::mt19937_64& random) {
  static const int64_t meals[][2] = {{6 * 3600, 9 * 3600 + 1800},
                                     {10 * 3600 + 1800, 13 * 3600 + 1800},
                                     {16 * 3600 + 1800, 19 * 3600 + 1800}};
  // Eighteen of the twenty draws pick a meal, six draws for each, so about 90% of trades fall in a
  // meal. Draws 18 and 19 keep the whole span from 05:00 to 21:00, which can still land inside a
  // meal by chance.
  std::uniform_int_distribution<int> pick(0, 19);
  const int which = pick(random);
  int64_t from = 5 * 3600, to = 21 * 3600;
  if (which < 18) {
    from = meals[which % 3][0];
    to = meals[which % 3][1];
  }
  // The bounds are in seconds and become milliseconds here; both ends can be drawn.
  std::uniform_int_distribution<int64_t> at(from * 1000, to * 1000);
  return at(random);
}

// Turns milliseconds since midnight into the text the table stores: 45296789 gives 12:34:56.789.
// Each part is padded to a fixed width, so comparing the texts also compares the times.
QString Moment(const QDate& day, int64_t ms) {
  return day.toString(QStringLiteral("yyyy-MM-dd")) +
         QString::asprintf(" %02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                           static_cast<long long>(ms / 60000 % 60),
                           static_cast<long long>(ms / 1000 % 60),
                           static_cast<long long>(ms % 1000));
}

// Fills the file under a temporary name and renames it only after the commit. A build that stops
// halfway therefore never leaves a file under the final name, which main would take for a finished
// year; the next build removes the leftover first.
bool BuildYear(const QString& file) {
  QString error;
  const QString building = file + QStringLiteral(".building");
  QFile::remove(building);
  if (!CreateSqliteDatabase(building,
                            QStringLiteral(VELMORA_RESOURCES_DIR "/Database/DBCreator.sqlite.sql"),
                            &error)) {
    std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(building), qPrintable(error));
    return false;
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("year"));
    db.setDatabaseName(building);
    if (!db.open()) return false;
    QSqlQuery q(db);
    // Waiting for the disk is pointless for a file that is thrown away if the build fails. SQLite
    // does not change these two settings inside a transaction, so they come before it.
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    q.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    // One transaction holds all two million rows; a commit for each insert would take far longer.
    db.transaction();
    // The three meals have the same hours as the windows in TimeOfDayMs; keep the two in step, or
    // the trades drift out of their meals.
    q.exec(
        QStringLiteral("insert into T_B_MealSet values ('1A', '早餐', "
                       "'1899-12-30 06:00:00.000', '1899-12-30 09:30:00.000')"));
    q.exec(
        QStringLiteral("insert into T_B_MealSet values ('2B', '午餐', "
                       "'1899-12-30 10:30:00.000', '1899-12-30 13:30:00.000')"));
    q.exec(
        QStringLiteral("insert into T_B_MealSet values ('3C', '晚餐', "
                       "'1899-12-30 16:30:00.000', '1899-12-30 19:30:00.000')"));
    QSqlQuery trade(db), detail(db);
    trade.prepare(QStringLiteral(
        "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyDisCount, fMoneyPaid, "
        "fMoneyCons, fPayType, fConsTime, fCardNo, fDetailCount, fSign, fUpload) "
        "values (?, ?, ?, ?, ?, ?, 98, ?, ?, 3, ?, 1)"));
    detail.prepare(QStringLiteral(
        "insert into T_C_DetailRec (fKey, fWaresCode, fCount, fUnitPrice, fMoneySum, "
        "fMoneyCons, fConsTime, fSign, fUpload) values (?, ?, 1, ?, ?, ?, ?, 1, 1)"));
    // A fixed seed makes every build with the same standard library draw the same trades.
    std::mt19937_64 random(20240408);
    std::uniform_int_distribution<int> cents(300, 3000);
    const QDate first = kToday.addDays(-365);
    // Both end days count: from 2023-04-09 to 2024-04-08 gives 365 + 1 = 366 days.
    const int days = static_cast<int>(first.daysTo(kToday)) + 1;
    int made = 0;
    for (int d = 0; d < days; ++d) {
      const QDate day = first.addDays(d);
      // The difference of two running totals spreads the rounding, so the days add up to exactly
      // kTrades. Day 0 gets 500000 / 366 = 1366 trades, day 1 gets 2732 - 1366 = 1366, and some
      // later days get one more.
      const int count = kTrades * (d + 1) / days - kTrades * d / days;
      std::vector<int64_t> times;
      for (int i = 0; i < count; ++i) times.push_back(TimeOfDayMs(random));
      // Sorting within the day keeps the rows, and the running number in their keys, in time
      // order.
      std::sort(times.begin(), times.end());
      for (int i = 0; i < count; ++i, ++made) {
        const QString pos = QStringLiteral("%1").arg(made % kTerminals + 1, 5, 10, QChar(u'0'));
        // Date, five-digit terminal and six-digit running number make the key; the first is
        // 2023040900001000000. The running number never restarts, so it alone keeps keys unique,
        // and its last value, 499999, still fits the six digits.
        const QString key = day.toString(QStringLiteral("yyyyMMdd")) + pos +
                            QStringLiteral("%1").arg(made, 6, 10, QChar(u'0'));
        const QString at = Moment(day, times[static_cast<size_t>(i)]);
        int sum = 0;
        int prices[kDetailsPerTrade];
        // Each price is drawn into the array and added to the sum in one expression.
        for (int& p : prices) sum += p = cents(random);
        // The odd cents are taken off as the discount: a sum of 4567 is stored as 45.67, with 0.07
        // off and 45.60 paid.
        const int off = sum % 10;
        // Values are bound by position, so their order must follow the question marks of the
        // prepared statement, skipping the columns given as literals.
        trade.addBindValue(key);
        trade.addBindValue(pos);
        trade.addBindValue(QString::number(sum / 100.0, 'f', 2));
        trade.addBindValue(QString::number(off / 100.0, 'f', 2));
        trade.addBindValue(QString::number((sum - off) / 100.0, 'f', 2));
        trade.addBindValue(QString::number((sum - off) / 100.0, 'f', 2));
        trade.addBindValue(at);
        trade.addBindValue(QStringLiteral("%1").arg(made % 5000, 8, 10, QChar(u'0')));
        // One trade in 97 gets sign 0, beginning with the very first.
        trade.addBindValue(made % 97 == 0 ? 0 : 1);
        if (!trade.exec()) return false;
        for (int p : prices) {
          detail.addBindValue(key);
          detail.addBindValue(QStringLiteral("%1").arg(1001 + p % 30));
          detail.addBindValue(QString::number(p / 100.0, 'f', 2));
          detail.addBindValue(QString::number(p / 100.0, 'f', 2));
          detail.addBindValue(QString::number(p / 100.0, 'f', 2));
          detail.addBindValue(at);
          if (!detail.exec()) return false;
        }
      }
    }
    if (!db.commit()) return false;
    // The queries must let go of the connection before it is closed and removed, so they are
    // replaced by empty ones.
    trade = QSqlQuery();
    detail = QSqlQuery();
    q = QSqlQuery();
    db.close();
  }
  // This stands outside the block because Qt wants no QSqlDatabase object left on a connection
  // that is being removed.
  QSqlDatabase::removeDatabase(QStringLiteral("year"));
  return QFile::rename(building, file);
}

// The pool is made on the first call and shared by all later ones. That first call comes from a
// benchmark or the ratio run, after main has set the program folder and made sure the file is
// there.
std::shared_ptr<TADOConnectionPool> Pool() {
  static const auto pool = [] {
    auto p = std::make_shared<TADOConnectionPool>(3);
    TSQLConnParam param;
    param.Database = QStringLiteral("Velmora");
    param.Provider = QStringLiteral("SQLite");
    p->SetConnParam(param);
    return p;
  }();
  return pool;
}

void BM_Summary(benchmark::State& state, int period, QString posId) {
  // The range is dereferenced unchecked, so the period must be one SumPeriodRange knows. It counts
  // from kToday rather than the real date, which keeps it inside the stored year.
  const TSumRange range = *SumPeriodRange(period, kToday);
  for (auto _ : state) {
    std::vector<TSumRow> rows;
    QString error;
    if (!SearchConsums(*Pool(), range, posId, rows, error)) {
      state.SkipWithError(qPrintable(error));
      break;
    }
    benchmark::DoNotOptimize(rows);
  }
}

// The statement itself on one lease, with the trade table as the planner
// likes it or scanned whole.
double RunStatement(TADOPoolConnection& conn, const TSumRange& range, const QString& posId,
                    bool indexed) {
  QString sql = TSqliteDialect::SearchConsumsStatement();
  if (!indexed) {
    const QString table = QStringLiteral("JOIN [T_C_TotalRec] t");
    // If the statement were reworded, the replacement would do nothing and the same query would be
    // compared with itself, so the run stops instead.
    if (!sql.contains(table)) {
      std::fprintf(stderr, "the statement no longer names %s\n", qPrintable(table));
      std::exit(1);
    }
    sql.replace(table, table + QStringLiteral(" NOT INDEXED"));
  }
  const QString from = range.start;
  const QString to = range.end;
  // The dots in the dates become dashes to match the stored text: 2024.04.08 as an end would
  // become 2024-04-08 23:59:59.999, which takes in the whole last day. The terminal is bound
  // twice, once for each place the statement asks for it.
  const TSqlParams params = {
      TSqlValue(QString(from).replace(u'.', u'-') + QStringLiteral(" 00:00:00.000")),
      TSqlValue(QString(to).replace(u'.', u'-') + QStringLiteral(" 23:59:59.999")),
      TSqlValue(posId), TSqlValue(posId)};
  TResultSet rows;
  // The clock starts after the text and parameters are ready, so only the query and the filling of
  // its rows are timed.
  const auto t0 = std::chrono::steady_clock::now();
  if (!conn.SQLQuery(sql, rows, params) || rows.RowCount() != 3) {
    std::fprintf(stderr, "statement failed: %s\n", qPrintable(conn.LastError()));
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy because it sorts. The list must not be empty; of nine values it returns the fifth,
// and of an even number the upper of the middle two.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintNotIndexedRatios() {
  // One lease serves the whole comparison, so both forms of the statement run on the same
  // connection.
  TPoolLease conn = Pool()->GetConnection();
  if (!conn) return;
  std::printf("\nindexed / NOT INDEXED, medians of alternated runs:\n");
  for (const auto& [name, period] : {std::pair{"today", 1}, {"last week", 4}, {"last month", 5}}) {
    const TSumRange range = *SumPeriodRange(period, kToday);
    for (const QString& pos : {QStringLiteral("00001"), QString()}) {
      std::vector<double> indexed, scanned;
      // Alternating the two forms lets a change in machine load or a warming cache fall on both
      // alike.
      for (int i = 0; i < 9; ++i) {
        indexed.push_back(RunStatement(*conn, range, pos, true));
        scanned.push_back(RunStatement(*conn, range, pos, false));
      }
      // A ratio below 1 means the index helps: 5 ms against 50 ms prints 0.100.
      std::printf("  %-10s %-14s %8.2f ms / %8.2f ms = %.3f\n", name,
                  pos.isEmpty() ? "all terminals" : "this terminal", Median(indexed) * 1000,
                  Median(scanned) * 1000, Median(indexed) / Median(scanned));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The SQL texts the pool logs would drown the figures.
  SetDebugSink({});
  const QString folder = BenchFolder();
  QDir().mkpath(folder + QStringLiteral("/Data"));
  TFilePath::SetAppPath(folder);
  const QString file = SqliteDatabaseFile(QStringLiteral("Velmora"));
  if (!QFile::exists(file)) {
    std::printf("building the year in %s ...\n", qPrintable(file));
    QElapsedTimer timer;
    timer.start();
    if (!BuildYear(file)) {
      std::fprintf(stderr, "the year could not be built\n");
      return 1;
    }
    std::printf("built in %.1f s\n", timer.elapsed() / 1000.0);
  }
  // Registers six benchmarks, with names such as Summary/LastWeek/AllTerminals. An empty terminal
  // stands for all of them.
  for (const auto& [name, period] : {std::pair{"Today", 1}, {"LastWeek", 4}, {"LastMonth", 5}}) {
    for (const auto& [who, pos] :
         {std::pair{"ThisTerminal", QStringLiteral("00001")}, {"AllTerminals", QString()}}) {
      benchmark::RegisterBenchmark((std::string("Summary/") + name + "/" + who).c_str(), BM_Summary,
                                   period, pos)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(9)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio run is not a registered benchmark, so a filter on the command line does not leave it
  // out.
  PrintNotIndexedRatios();
  return 0;
}
