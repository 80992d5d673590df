// The checkout screen end to end: the engine simulator registers it, puts
// the sample trays down and takes them away, and posts bad bodies; the
// screen's lines, totals, banner and prompts follow. The screen is grabbed
// at 1366 x 768 in its main states.

#include <gtest/gtest.h>

#include "EktoSimHarness.h"
#include "checkout/FrmWorking.h"
#include "engine/ConnEKTO.h"
#include "support/CheckoutTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Only the left edge x varies, so the dishes of one tray lie side by side.
json Dish(const char* uuid, const char* name, double price, double score, double x) {
  return {{"resource_id", std::string("r-") + uuid},
          {"region", {{"x", x}, {"y", 0.2}, {"w", 0.25}, {"h", 0.3}}},
          {"registered", true},
          {"top1_reliable", true},
          {"top", {{{"food_uuid", uuid}, {"food_name", name}, {"food_price", price}, {"score", score}}}}};
}

// Tray 0 costs 18.00 + 8.50 + 1.50 = 28.00. Tray 1 has one dish from the menu at 8.50 and g-7777,
// which the menu does not know. With auto off, the trays move only when a test posts to the
// simulator.
json Scenario() {
  return {{"auto", false},
          {"start_delay_ms", 0},
          {"trays",
           {{{"recognise_ms", 600},
             {"dishes", {Dish("g-1001", "红烧肉", 18.0, 0.96, 0.08), Dish("g-1002", "番茄炒蛋", 8.5, 0.91, 0.38),
                         Dish("g-1003", "米饭", 1.5, 0.88, 0.68)}}},
            {{"recognise_ms", 600},
             {"dishes", {Dish("g-1002", "番茄炒蛋", 8.5, 0.93, 0.1), Dish("g-7777", "鱼香茄子", 12.0, 0.52, 0.5)}}}}}};
}

class CheckoutScreen : public testing::Test {
 protected:
  void Open(const QStringList& settings) {
    ResetCheckoutState();
    home = std::make_unique<CheckoutHome>(settings);
    home->CopyResources();
    // Prompt files exist only for the four banner texts that the tests wait for.
    home->MakePrompts({home->context.GetLagDisplay(0, 44), home->context.GetLagDisplay(0, 41),
                       home->context.GetLagDisplay(0, 51), home->context.GetLagDisplay(0, 248)});
    // Written before the simulator starts, since it gets the file's path on its command line.
    home->home.WriteBytes(QStringLiteral("scenario.json"), QByteArray::fromStdString(Scenario().dump()));
    sim = std::make_unique<EktoSim>(
        QStringList{QStringLiteral("--scenario"), home->home.File(QStringLiteral("scenario.json")),
                    QStringLiteral("--frame-interval-ms"), QStringLiteral("60")});
    ASSERT_TRUE(sim->Started());
    // The simulator picks the port, so it must be up before the engine is made.
    engine = std::make_unique<TEKTO>(sim->Port(), &pool);
    engine->ClientID = QStringLiteral("00001");
    // A name of its own keeps this test's shared memory apart from that of another run.
    engine->ShmName = UniqueShmName();
    engine->MenuPort = 1;  // the engine's menu fetch goes nowhere
    TCheckoutEnv env = TestEnv(*home, played, engine.get());
    env.pool = &pool;
    screen = std::make_unique<TfrmWorking>(std::move(env));
    screen->show();
    // Starting up needs the event loop, so the wait spins instead of blocking.
    ASSERT_TRUE(SpinUntil([&] { return screen->Core().EngineStage() == 8; }, 30000));
    // A live picture before anything else.
    ASSERT_TRUE(SpinUntil([&] { return !screen->img_EKTO->pixmap().isNull(); }, 15000));
  }
  void TearDown() override {
    // Taken down from the user to the used: the screen works with the engine, the engine talks to
    // the simulator, and all of them need the folder.
    screen.reset();
    engine.reset();
    sim.reset();
    home.reset();
    ResetCheckoutState();
  }
  void Tray(const json& body) {
    sim->Post("/sim/tray", body);
  }
  // Compares with the language table and not with fixed words, so a reworded text does not break
  // the tests.
  bool BannerIs(int text) {
    return screen->pnl_StateDisPlay->text() == home->context.GetLagDisplay(0, text);
  }
  void Grab(const char* name) {
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage shot = screen->grab().toImage();
    // The grabbed image is measured in device pixels, so this holds only at a display scale of 1.
    EXPECT_EQ(shot.size(), QSize(1366, 768));
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/checkout-") + QString::fromLatin1(name) +
                          QStringLiteral(".png")));
  }
  QString Prompt(int text) const {
    return home->home.File(QStringLiteral("Voice/Woman/") + home->context.GetLagDisplay(0, text) +
                           QStringLiteral(".wav"));
  }

  // Declared first and so destroyed last, because the engine and the screen both use the pool.
  platform::WorkerPool pool{2};
  std::shared_ptr<QStringList> played = std::make_shared<QStringList>();
  std::unique_ptr<CheckoutHome> home;
  std::unique_ptr<EktoSim> sim;
  std::unique_ptr<TEKTO> engine;
  std::unique_ptr<TfrmWorking> screen;
};

TEST_F(CheckoutScreen, TraysBecomeOrders) {
  Open({});
  EXPECT_TRUE(BannerIs(51));
  EXPECT_EQ(screen->windowTitle(), QStringLiteral("营业"));
  Grab("waiting");

  // The number is an index into the scenario's list of trays.
  Tray({{"tray", 0}});
  ASSERT_TRUE(SpinUntil([&] { return screen->lst_Order->count() == 3; }, 15000));
  EXPECT_EQ(screen->LED_Money->text(), QStringLiteral("28.00"));
  EXPECT_EQ(screen->LED_Number->text(), QStringLiteral("3"));
  // The banner gets a wait of its own, as it may change later than the list.
  ASSERT_TRUE(SpinUntil([&] { return BannerIs(44); }, 5000));
  EXPECT_TRUE(played->contains(Prompt(44)));
  Grab("order");

  Tray({{"away", true}});
  ASSERT_TRUE(SpinUntil([&] { return BannerIs(41); }, 10000));
  // Lifting the tray empties the order along with changing the banner.
  EXPECT_EQ(screen->lst_Order->count(), 0);
  EXPECT_EQ(screen->LED_Money->text(), QStringLiteral("0.00"));
  EXPECT_TRUE(played->contains(Prompt(41)));

  Tray({{"tray", 1}});
  ASSERT_TRUE(SpinUntil([&] { return BannerIs(248); }, 15000));
  // The unknown dish gets no line and adds nothing to the total; only the banner tells of it.
  EXPECT_EQ(screen->lst_Order->count(), 1);
  EXPECT_EQ(screen->LED_Money->text(), QStringLiteral("8.50"));
  EXPECT_TRUE(played->contains(Prompt(248)));
  Grab("status41");

  // Bad bodies get their answers, and the order stays as it was.
  sim->Post("/sim/post", {{"kind", "discern"}, {"body", "results: none"}});
  // Sent as base64, which can carry bytes that a JSON string cannot.
  sim->Post("/sim/post", {{"kind", "plate"}, {"body_base64", "eyJwbGF0ZV9zdGF0dXMiOiL/In0="}});
  sim->Post("/sim/post", {{"kind", "plate"}, {"body", "{\"plate_status\": \"7\"}"}});
  // The simulator notes every callback it made, including those of the trays above, so the wait is
  // for the whole number.
  ASSERT_TRUE(SpinUntil([&] { return sim->Callbacks().size() >= 9; }, 10000));
  const json callbacks = sim->Callbacks();
  const size_t n = callbacks.size();
  // Counted from the end, so the three bad bodies must be the last callbacks sent. A callback
  // added after them would shift these checks.
  EXPECT_EQ(callbacks[n - 3]["status"], 400);
  EXPECT_EQ(callbacks[n - 2]["status"], 400);
  EXPECT_EQ(callbacks[n - 1]["status"], 200);
  EXPECT_EQ(callbacks[n - 1]["reply"], "");
  // Longer than the delay of a result, so a body wrongly accepted would have changed the list by
  // now.
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(screen->lst_Order->count(), 1);
  EXPECT_FALSE(CheckoutState().bPlateOn.load()) << "status 7 only clears the tray flag";
}

// The core's own display shares the operator's screen: the heading changes to text 105, and the
// total must still reach the same label.
TEST_F(CheckoutScreen, OwnDisplay) {
  Open({QStringLiteral("bDoubleScreen=0")});
  EXPECT_EQ(screen->Label4->text(), home->context.GetLagDisplay(0, 105));
  Tray({{"tray", 0}});
  ASSERT_TRUE(SpinUntil([&] { return screen->lst_Order->count() == 3; }, 15000));
  EXPECT_EQ(screen->LED_Money->text(), QStringLiteral("28.00"));
  Grab("own-display");
}

}  // namespace
