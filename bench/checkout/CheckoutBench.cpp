// A recognition result on its way to the operator: trays of six regions with
// five candidates each are posted over HTTP to the checkout screen's callback
// server, against a catalogue of 1,000 dishes in SQLite. Each latency runs
// from the post to the end of the screen's next repaint that shows the new
// picture and order labels, less the fixed 50 ms the result waits by design.
//
//   bench_checkout [trays]     (default 300)

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "checkout/CheckoutState.h"
#include "checkout/FrmWorking.h"
#include "datastore/DataStore.h"
#include "datastore/SQLConnPool.h"
#include "datastore/SqliteDatabase.h"
#include "datastore/Waress.h"
#include "engine/ConnEKTO.h"
#include "platform/WorkerPool.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDishes = 1000;
constexpr double kFixedWaitMs = 50.0;

QString Id(int i) { return QStringLiteral("D%1").arg(i, 4, 10, QChar(u'0')); }

void Seed(const QString& file) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(file);
    if (!db.open()) qFatal("cannot open %s", qPrintable(file));
    db.transaction();
    QSqlQuery q(db);
    for (int i = 0; i < kDishes; ++i) {
      const QString s = QStringLiteral(
                            "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, "
                            "fupdatetime) values ('%1', '菜品 %2', %3, 'guid-%1', "
                            "'2024-01-01 08:00:00.000')")
                            .arg(Id(i))
                            .arg(i)
                            .arg(5 + (i % 20) * 0.5);
      if (!q.exec(s)) qFatal("statement failed");
    }
    db.commit();
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

std::string Tray(std::mt19937& random) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  std::uniform_int_distribution<int> dish(0, kDishes - 1);
  for (int r = 0; r < 6; ++r) {
    nlohmann::ordered_json top = nlohmann::ordered_json::array();
    for (int c = 0; c < 5; ++c) {
      top.push_back({{"score", c == 0 ? 0.95 : 0.5 - c * 0.05},
                     {"food_uuid", ("guid-" + Id(dish(random))).toStdString()},
                     {"food_name", "菜品"},
                     {"food_price", 12.5}});
    }
    results.push_back({{"resource_id", "r-" + std::to_string(r)},
                       {"region", {{"x", 0.05 + (r % 3) * 0.3}, {"y", 0.1 + (r / 3) * 0.45},
                                   {"w", 0.25}, {"h", 0.35}}},
                       {"registered", true},
                       {"top1_reliable", true},
                       {"top", top}});
  }
  // The engine's layout: indented, Windows line ends.
  std::string text = nlohmann::ordered_json{{"results", results}}.dump(2);
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Tells, once a repaint of the picture or the total has ended, what it
// showed: the paint events come inside one repaint pass, and the call queued
// from the first of them runs right after that pass.
class TPaintWatch : public QObject {
 public:
  std::function<void()> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && !queued_ && painted) {
      queued_ = true;
      QTimer::singleShot(0, this, [this] {
        queued_ = false;
        painted();
      });
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  bool queued_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int trays = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

  QTemporaryDir dir;
  TFilePath::SetAppPath(dir.path());
  InitLogs();
  if (qEnvironmentVariableIsEmpty("BENCH_LOG")) SetDebugSink({});
  const QString dbFile = TFilePath::DataPath() + QStringLiteral("Velmora.db");
  QString error;
  if (!CreateSqliteDatabase(dbFile,
                            QStringLiteral(VELMORA_RESOURCES_DIR "/Database/DBCreator.sqlite.sql"),
                            &error))
    qFatal("%s", qPrintable(error));
  Seed(dbFile);
  TAppRunClass context;
  AttachDataStore(context);
  TSQLConnParam p;
  p.Database = QStringLiteral("Velmora");
  p.Provider = QStringLiteral("SQLite");
  context.FPool->SetConnParam(p);
  AppRunClass = &context;
  if (!context.FWaress->LoadFromDB() || context.FWaress->Count() != kDishes) qFatal("no catalogue");

  platform::InitWorkerPool();
  // No engine answers here: its registration keeps failing, quietly.
  platform::Workers()->SetErrorHandler([](const char*) {});
  auto engineClient = std::make_unique<TEKTO>(1, platform::Workers());
  TEKTO& engine = *engineClient;
  {
    QImage frame(1024, 768, QImage::Format_RGB888);
    frame.fill(QColor(160, 110, 60));
    std::lock_guard guard(engine.FrameLock);
    engine.FrameBitmap = frame;
  }
  TCheckoutEnv env;
  env.context = &context;
  env.engine = &engine;
  env.notifyPort = 0;
  auto screen = std::make_unique<TfrmWorking>(std::move(env));
  TPaintWatch watch;
  screen->img_EKTO->installEventFilter(&watch);
  screen->LED_Money->installEventFilter(&watch);
  screen->resize(1366, 768);
  screen->show();
  QCoreApplication::processEvents();
  const uint16_t port = screen->Core().ServerPort();

  std::atomic<int64_t> postedAt{0};
  std::atomic<bool> waiting{false};
  std::vector<double> latencies;
  qint64 lastPicture = 0;
  watch.painted = [&] {
    if (!waiting.load()) return;
    const qint64 picture = screen->img_EKTO->pixmap().cacheKey();
    const QString money = screen->LED_Money->text();
    if (picture == lastPicture || money == u"0.00") return;
    const int64_t now = Clock::now().time_since_epoch().count();
    latencies.push_back(std::chrono::duration<double, std::milli>(
                            Clock::duration(now - postedAt.load()))
                            .count() -
                        kFixedWaitMs);
    lastPicture = picture;
    waiting.store(false);
  };

  std::atomic<bool> done{false};
  std::jthread engineSide([&] {
    std::mt19937 random(12);
    httplib::Client client("127.0.0.1", port);
    // The request's head and body leave together, so the time counts from
    // the handler's entry rather than from a delayed acknowledgement.
    client.set_tcp_nodelay(true);
    for (int i = 0; i < trays; ++i) {
      client.Post("/plate", "{\"plate_status\":\"0\"}", "application/json");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string body = Tray(random);
      waiting.store(true);
      postedAt.store(Clock::now().time_since_epoch().count());
      const auto posted = client.Post("/discern", body, "application/json");
      if (!posted || posted->status != 200) std::fprintf(stderr, "discern post: %d\n", posted ? posted->status : -1);
      const auto until = Clock::now() + std::chrono::seconds(5);
      while (waiting.load() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      waiting.store(false);
      // The tray goes; the cancel of its order pauses the screen for 200 ms
      // by design, which the next tray does not wait behind.
      client.Post("/plate", "{\"plate_status\":\"1\"}", "application/json");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    done.store(true);
  });
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  engineSide.join();
  screen.reset();
  engineClient.reset();
  platform::FinalizeWorkerPool();

  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1,
                                                          size_t(q * latencies.size()))];
  };
  std::printf("trays %d shown %zu\n", trays, latencies.size());
  std::printf("latency beyond the 50 ms wait (ms): p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n",
              at(0.50), at(0.90), at(0.99), latencies.empty() ? 0.0 : latencies.back());
  std::printf("target p99 < 20 ms: %s\n", at(0.99) < 20.0 ? "met" : "NOT met");
  FinalizeLogs();
  return 0;
}
