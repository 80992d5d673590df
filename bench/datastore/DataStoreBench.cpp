// Lookups of the dish catalogue, its re-sync against the table, and one
// lease with a one-row query, on SQLite.

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/SQLConnPool.h"
#include "datastore/SqliteDatabase.h"
#include "datastore/Waress.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

constexpr int kDishes = 10000;

// Five digits give D00000 to D09999 for the 10,000 dishes, so all IDs have the same length.
QString Id(int i) { return QStringLiteral("D%1").arg(i, 5, 10, QChar(u'0')); }

// The list depends only on the index, so the copy seeded into the table and the copies the
// benchmarks look up agree in ID and GUID. Prices run from 1.00 to 100.99.
std::vector<TwareItem> MakeDishes() {
  std::vector<TwareItem> items;
  for (int i = 0; i < kDishes; ++i) {
    TwareItem w;
    w.KeyID = i + 1;
    w.DishID = Id(i);
    w.DishName = QStringLiteral("菜%1").arg(i);
    w.DishPrice = Money::FromCents(100 + i);
    w.Guid = DishGuidFromID(w.DishID);
    items.push_back(w);
  }
  return items;
}

// A program folder with Data/Velmora.db holding the 10,000 dishes.
struct BenchDb {
  // The folder is declared before the pool, so it is destroyed after this struct has let go of the
  // pool.
  QTemporaryDir dir;
  std::shared_ptr<TADOConnectionPool> pool = std::make_shared<TADOConnectionPool>(3);

  // The program folder is set first because DataPath is asked for right after it. The table is
  // filled through a connection of its own, which is gone before the pool gets its parameters.
  BenchDb() {
    TFilePath::SetAppPath(dir.path());
    const QString file = TFilePath::DataPath() + QStringLiteral("Velmora.db");
    QString error;
    if (!CreateSqliteDatabase(
            file, QStringLiteral(VELMORA_RESOURCES_DIR "/Database/DBCreator.sqlite.sql"), &error)) {
      qFatal("%s", qPrintable(error));
    }
    {
      QSqlDatabase db =
          QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
      db.setDatabaseName(file);
      db.open();
      db.transaction();
      QSqlQuery q(db);
      q.prepare(
          QStringLiteral("insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, "
                         "fupdatetime) values (?, ?, ?, ?, '2024-01-01 00:00:00.000')"));
      for (const TwareItem& w : MakeDishes()) {
        q.addBindValue(w.DishID);
        q.addBindValue(w.DishName);
        q.addBindValue(w.DishPrice.Format2());
        q.addBindValue(w.Guid);
        q.exec();
      }
      db.commit();
      // The query is emptied and the block closed before removeDatabase, which needs the
      // connection to be out of use.
      q = QSqlQuery();
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    TSQLConnParam p;
    p.Database = QStringLiteral("Velmora");
    p.Provider = QStringLiteral("SQLite");
    pool->SetConnParam(p);
  }
};

// Built on first use, so a run filtered to the in-memory lookups creates no database, and repeated
// calls of a benchmark share one.
BenchDb& Db() {
  static BenchDb db;
  return db;
}

// The catalogue is filled from memory, without a pool. The fixed seed repeats the same picks on
// every run; drawing the number is part of the measured time.
void BM_FindByGuid(benchmark::State& state) {
  Twaress waress;
  const auto items = MakeDishes();
  waress.SetItems(items);
  std::mt19937 rng(1);
  for (auto _ : state) {
    auto dish = waress.Find(items[rng() % kDishes].Guid, Twaress::kByGuid);
    benchmark::DoNotOptimize(dish);
  }
}
BENCHMARK(BM_FindByGuid);

// Uses the same seed as the GUID lookup, so both benchmarks ask for the same dishes in the same
// order.
void BM_FindByDishID(benchmark::State& state) {
  Twaress waress;
  const auto items = MakeDishes();
  waress.SetItems(items);
  std::mt19937 rng(1);
  for (auto _ : state) {
    auto dish = waress.Find(items[rng() % kDishes].DishID, Twaress::kByDishID);
    benchmark::DoNotOptimize(dish);
  }
}
BENCHMARK(BM_FindByDishID);

void BM_CheckSync10000(benchmark::State& state) {
  Twaress waress(Db().pool);
  // After SkipWithError the timed loop below does not run, so a catalogue that failed to load
  // yields an error and no figure.
  if (!waress.LoadFromDB() || waress.Count() != kDishes) state.SkipWithError("load failed");
  for (auto _ : state) {
    int u, a, d;
    waress.CheckSync(u, a, d);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_CheckSync10000)->Unit(benchmark::kMillisecond);

void BM_LeaseAndOneRowQuery(benchmark::State& state) {
  auto& pool = Db().pool;
  std::mt19937 rng(1);
  for (auto _ : state) {
    // The lease is declared inside the loop, so taking and returning it is measured with every
    // query.
    TPoolLease conn = pool->GetConnection();
    TResultSet rows;
    // The lease is tested first, since the query goes through it; any result other than exactly
    // one row also ends the benchmark.
    if (!conn ||
        !conn->SQLQuery(QStringLiteral("select fDishName from T_B_Dish where fDishID = ?"), rows,
                        {Id(static_cast<int>(rng() % kDishes))}) ||
        rows.RowCount() != 1) {
      state.SkipWithError("query failed");
      break;
    }
  }
}
BENCHMARK(BM_LeaseAndOneRowQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The SQL texts the pool and containers log would drown the figures.
  SetDebugSink({});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
