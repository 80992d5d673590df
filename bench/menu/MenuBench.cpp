// "/getmenu" under load: 16 clients ask for the menu over HTTP for 5 seconds
// against a catalogue of 1,000 dishes, while the re-sync keeps running
// against a table whose prices keep changing. Reports requests per second and
// the latency percentiles of all requests together.

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/DataStore.h"
#include "datastore/SQLConnPool.h"
#include "datastore/SqliteDatabase.h"
#include "shell/menu/MenuServer.h"
#include "shell/menu/MenuSource.h"
#include "shell/menu/SyncThread.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDishes = 1000;
constexpr int kClients = 16;

// Pads the number to four digits, so 7 gives "D0007" and 999 gives "D0999". With 1,000 dishes each
// id begins with "D0", which the price updates rely on: their pattern 'D0%' matches the whole
// catalogue.
QString Id(int i) { return QStringLiteral("D%1").arg(i, 4, 10, QChar(u'0')); }

// Runs the statements in one transaction over a connection of its own, opened and removed within
// the call. Qt ties a connection to the thread that created it, so the seeding and the price
// changer each pass their own name. A failure ends the process through qFatal.
void Exec(const QString& file, const QStringList& statements, const QString& name) {
  {
    // The inner block makes db and q go out of scope before removeDatabase, which would otherwise
    // find the connection still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (!db.open()) qFatal("cannot open %s", qPrintable(file));
    db.transaction();
    QSqlQuery q(db);
    for (const QString& s : statements) {
      if (!q.exec(s)) qFatal("statement failed: %s", qPrintable(s));
    }
    db.commit();
    // Assigning an empty query lets go of the last statement before the connection is closed.
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

// A program folder with 1,000 dishes, three meals, and every dish arranged in
// one of the three meals on every day of the week.
struct MenuWorld {
  // Members are destroyed in reverse order, so the folder goes last, after what works on files
  // inside it.
  QTemporaryDir dir;
  QString dbFile;
  TAppRunClass context;
  TContextMenu menu;
  std::unique_ptr<TMenuServer> server;
  std::unique_ptr<TSyncThread> sync;
  // Declared ahead of the thread that polls it. The loop takes no stop token, so this flag is what
  // ends it.
  std::atomic<bool> stopChanges{false};
  std::jthread changes;

  MenuWorld() {
    // The path has to be set before the logs are opened and DataPath() is asked for, so that both
    // land in the temporary folder.
    TFilePath::SetAppPath(dir.path());
    InitLogs();
    dbFile = TFilePath::DataPath() + QStringLiteral("Velmora.db");
    QString error;
    if (!CreateSqliteDatabase(
            dbFile, QStringLiteral(VELMORA_RESOURCES_DIR "/Database/DBCreator.sqlite.sql"),
            &error)) {
      qFatal("%s", qPrintable(error));
    }
    QStringList seed = {
        "insert into T_B_MealSet values ('1', '早餐', '1899-12-30 06:00:00.000', '1899-12-30 "
        "09:00:00.000')",
        "insert into T_B_MealSet values ('2', '午餐', '1899-12-30 10:00:00.000', '1899-12-30 "
        "14:00:00.000')",
        "insert into T_B_MealSet values ('3', '晚餐', '1899-12-30 16:00:00.000', '1899-12-30 "
        "20:00:00.000')"};
    for (int i = 0; i < kDishes; ++i) {
      // Prices run from 5 to 24: dish 27 costs 5 + 27 % 20 = 12. The first arg() fills both places
      // marked %1, the id and the guid.
      seed << QStringLiteral(
                  "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, "
                  "fupdatetime) values ('%1', '菜品 %2', %3, 'guid-%1', "
                  "'2024-01-01 08:00:00.000')")
                  .arg(Id(i))
                  .arg(i)
                  .arg(5 + i % 20);
      // The meal code joins day and meal: dish 4 on day 2 gets 4 % 3 + 1 = 2, hence '2_2'. A dish
      // keeps the same meal all week, and the seed comes to 3 + 1,000 * 8 = 8,003 statements.
      for (int day = 1; day <= 7; ++day) {
        seed << QStringLiteral(
                    "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values "
                    "('%1', '%2_%3', %4)")
                    .arg(Id(i))
                    .arg(day)
                    .arg(i % 3 + 1)
                    .arg(i);
      }
    }
    Exec(dbFile, seed, QStringLiteral("seed"));

    AttachDataStore(context);
    TSQLConnParam p;
    p.Database = QStringLiteral("Velmora");
    p.Provider = QStringLiteral("SQLite");
    context.FPool->SetConnParam(p);
    AppRunClass = &context;
    if (!context.LoadDataFromDB()) qFatal("load failed");

    // The handler captures this and answers from menu, so the server must be gone before the world
    // is.
    server = std::make_unique<TMenuServer>(
        [this](QByteArrayView body, QByteArray& reply) { return menu.Reply(body, reply); });
    // Port 0 lets the system pick a free port; the clients ask Port() for it.
    if (!server->Start(0)) qFatal("no port");
    // The re-sync runs once a second rather than every 30 s, so that the
    // requests meet it several times; the prices it reads keep changing.
    sync = std::make_unique<TSyncThread>(false, context.FWaress, context.FArrangeDishs,
                                         std::chrono::milliseconds(1000));
    // Each round rewrites all dishes with one price from 5 to 11. For v = 65 that is 5 + 65 % 7 =
    // 7, stamped 08:00:05. The pause of 150 ms puts several rounds between two re-syncs.
    changes = std::jthread([this] {
      for (int v = 0; !stopChanges; ++v) {
        Exec(dbFile,
             {QStringLiteral("update T_B_Dish set fDishPrice = %1, fupdatetime = "
                             "'2024-01-01 08:00:%2.000' where fDishID like 'D0%'")
                  .arg(5 + v % 7)
                  .arg(v % 60, 2, 10, QChar(u'0'))},
             QStringLiteral("changes"));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
    });
  }

  ~MenuWorld() {
    stopChanges = true;
    // Assigning an empty jthread joins the old one, which may first finish its update and its
    // sleep. Only then are the re-sync and the server taken down, and the logs are closed last
    // because the others may still write to them.
    changes = {};
    sync.reset();
    server.reset();
    AppRunClass = nullptr;
    FinalizeLogs();
  }
};

// Not owned: main points it at its local world before the benchmark threads start and clears it
// after they have ended.
MenuWorld* gWorld = nullptr;
std::mutex gLatencyLock;
std::vector<double> gLatencyMs;
std::vector<double> gMenuLatencyMs;
std::atomic<int64_t> gEmpty{0}, gMenus{0}, gBytes{0};

void BM_GetMenu(benchmark::State& state) {
  // One connection per client thread, kept alive, so that connecting does not count in every
  // request.
  httplib::Client client("127.0.0.1", gWorld->server->Port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  // Samples are gathered per thread and merged once after the loop, which keeps the lock out of
  // the measured requests.
  std::vector<double> mine, menus;
  mine.reserve(100000);
  menus.reserve(100000);
  const std::string request = R"({"machine_uuid":"bench","special":"velmora"})";
  for (auto _ : state) {
    const auto start = Clock::now();
    auto result = client.Post("/getmenu", request, "application/json");
    const auto end = Clock::now();
    if (!result || result->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    (result->body.empty() ? gEmpty : gMenus).fetch_add(1);
    // Empty replies add nothing here, so gBytes / gMenus is the average size of the real menus.
    gBytes.fetch_add(static_cast<int64_t>(result->body.size()));
    mine.push_back(ms);
    if (!result->body.empty()) menus.push_back(ms);
  }
  std::lock_guard guard(gLatencyLock);
  // The library may call the function several times while it looks for an iteration count. The
  // samples of those trial runs are added too, as are their counts and their time in main.
  gLatencyMs.insert(gLatencyMs.end(), mine.begin(), mine.end());
  gMenuLatencyMs.insert(gMenuLatencyMs.end(), menus.begin(), menus.end());
}
BENCHMARK(BM_GetMenu)->Threads(kClients)->MinTime(5.0)->UseRealTime();

// Picks one sample by rank without interpolating: with 1,000 values, p = 99 takes index 990. The
// min keeps p = 100 inside the vector, and an empty vector gives 0. The vector is left reordered,
// which does not disturb later calls.
double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The SQL texts and menu replies would drown the figures on the terminal;
  // the main log is still written.
  SetDebugSink({});
  benchmark::Initialize(&argc, argv);
  // Built after the application object, which Qt's SQL drivers need, and destroyed before it.
  MenuWorld world;
  gWorld = &world;
  const auto start = Clock::now();
  benchmark::RunSpecifiedBenchmarks();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int passes = world.sync->Passes();
  gWorld = nullptr;
  benchmark::Shutdown();

  std::vector<double> all = gLatencyMs;
  const size_t n = all.size();
  const double p50 = Percentile(all, 50), p99 = Percentile(all, 99), p999 = Percentile(all, 99.9);
  std::printf(
      "getmenu: %zu requests in %.1f s from %d clients: %.0f requests/s; "
      "%lld menus of %lld bytes on average, %lld empty (re-sync running); "
      "%d re-sync passes\n",
      n, seconds, kClients, n / seconds, static_cast<long long>(gMenus.load()),
      static_cast<long long>(gMenus ? gBytes / gMenus : 0), static_cast<long long>(gEmpty.load()),
      passes);
  std::printf("latency: p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms (target p99 < 5 ms)\n", p50, p99,
              p999);
  std::vector<double> menus = gMenuLatencyMs;
  // The arguments may be evaluated in any order; Percentile only moves elements about, so the
  // maximum comes out the same.
  std::printf("menus only: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(menus, 50),
              Percentile(menus, 99),
              menus.empty() ? 0.0 : *std::max_element(menus.begin(), menus.end()));
  return 0;
}
