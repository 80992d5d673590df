/*
 * Gives each test a fresh checkout core and short ways to feed it as the engine would. A test
 * calls Open once, which builds the folder, the environment and the core, and then sends tray
 * notices and results through OnCallback without any HTTP. Both helpers run the event loop
 * afterwards, so their effects can be checked on the next line. What the core did is read from the
 * recorders and from the process-wide CheckoutState(), which is reset before and after each test.
 */
#pragma once
// A checkout core made and shown over a test program folder, with a
// recording view, prompt player and customer display.

#include <gtest/gtest.h>

#include "EktoSimHarness.h"
#include "support/CheckoutTestSupport.h"
#include "support/ScriptedPayThread.h"

#include <nlohmann/json.hpp>

#include <memory>

class CheckoutTest : public testing::Test {
 protected:
  void SetUp() override { ResetCheckoutState(); }
  void TearDown() override {
    // The core goes first, while the thread's hook and the shared state it uses are still in
    // place.
    core.reset();
    TScriptedPayThread::Uninstall();
    ResetCheckoutState();
  }

  // Makes and shows the core with these settings.
  void Open(const QStringList& settings = {}, bool withThread = false, TEKTO* engine = nullptr) {
    home = std::make_unique<CheckoutHome>(settings);
    home->MakePrompts(prompts);
    // The hook has to be there before the core is made, or the core would start without the
    // scripted thread.
    if (withThread) TScriptedPayThread::Install();
    TCheckoutEnv env = TestEnv(*home, played, engine);
    env.pool = &pool;
    // Pauses are only noted, so tests run without the wait and can check its length.
    env.pause = [this](int ms) { pauses.push_back(ms); };
    core = std::make_unique<TCheckoutCore>(view, std::move(env));
    core->FormCreate();
    core->FormShow();
    Settle();
  }

  // Lets the posted jobs run (results wait 50 ms).
  void Settle(int ms = 120) { SpinUntil([] { return false; }, ms); }

  void Plate(const char* status) {
    core->OnCallback(TCallback::Plate,
                     QString::fromStdString(nlohmann::json{{"machine_uuid", "m"},
                                                           {"special", "velmora"},
                                                           {"plate_status", status}}
                                                .dump(2)));
    // 30 ms is enough for a notice but less than the 50 ms a result waits, so a notice can
    // overtake a result.
    Settle(30);
  }
  bool Discern(const nlohmann::json& result) {
    const bool taken = core->OnCallback(TCallback::Discern, QString::fromStdString(result.dump(2)));
    Settle();
    // The core's answer at the time of the call: true if the result was taken.
    return taken;
  }
  // A result of regions, each a candidate list of (food_uuid, score).
  static nlohmann::json Region(const char* uuid, double score = 0.95, bool registered = true) {
    return {{"resource_id", uuid},
            {"region", {{"x", 0.1}, {"y", 0.1}, {"w", 0.2}, {"h", 0.2}}},
            {"registered", registered},
            {"top1_reliable", true},
            {"top", {{{"food_uuid", uuid}, {"food_name", "菜"}, {"food_price", 1.0}, {"score", score}}}}};
  }
  static nlohmann::json Result(std::initializer_list<nlohmann::json> regions) {
    nlohmann::json r = nlohmann::json::array();
    for (const auto& region : regions) r.push_back(region);
    return {{"results", r}};
  }
  QString LangText(int n) const { return home->context.GetLagDisplay(0, n); }
  QString Prompt(int n) const {
    return home->home.Path() + QStringLiteral("Voice/Woman/") + LangText(n) + QStringLiteral(".wav");
  }

  // Members are destroyed in reverse order, so the core, declared last, goes before the pool, view
  // and display it works with.
  platform::WorkerPool pool{2};
  QStringList prompts;
  std::shared_ptr<QStringList> played = std::make_shared<QStringList>();
  std::vector<int> pauses;
  std::unique_ptr<CheckoutHome> home;
  TDisplayRecorder display;
  TRecordingView view;
  std::unique_ptr<TCheckoutCore> core;
};
