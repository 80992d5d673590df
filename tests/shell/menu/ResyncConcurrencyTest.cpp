// A re-sync that keeps changing a price while the engine keeps asking for
// the menu: every answer is either empty (a pass was running) or a whole
// menu of one version of the dish.

#include "shell/menu/MenuServer.h"
#include "shell/menu/MenuSource.h"
#include "shell/menu/SyncThread.h"

#include "Public/LogUtils.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "MenuContext.h"

// The HTTP server library comes compiled, without the sanitizer's
// instrumentation: what it copies through the C library on its own threads
// is synchronised by code the sanitizer cannot see. Only those copies are
// let through; our handlers and everything they reach stay checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

namespace {

using namespace std::chrono_literals;

// Both ways of answering: building every menu, and the menu server's kept
// menu, rebuilt after every pass.
class ResyncConcurrency : public testing::TestWithParam<bool> {};

TEST_P(ResyncConcurrency, MenuRequestsDuringPriceChangesSeeWholeMenus) {
  const bool keep = GetParam();
  SetDebugSink({});
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  TContextMenu kept;
  TMenuServer server([&kept, keep](QByteArrayView body, QByteArray& reply) {
    return keep ? kept.Reply(body, reply, MenuContext::Friday())
                : BuildContextMenuJson(body, reply, MenuContext::Friday());
  });
  ASSERT_TRUE(server.Start(0));

  std::atomic<bool> stop{false};
  std::atomic<int> menus{0}, empties{0}, bad{0};
  std::vector<std::jthread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, port = server.Port()] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      while (!stop) {
        auto result = client.Post("/getmenu", R"({"machine_uuid":"m"})", "application/json");
        if (!result || result->status != 200) {
          ++bad;
          continue;
        }
        if (result->body.empty()) {
          ++empties;
          continue;
        }
        const auto doc = nlohmann::json::parse(result->body, nullptr, false);
        if (doc.is_discarded() || doc["body"].size() != 3) {
          ++bad;
          continue;
        }
        const std::string price = doc["body"][0]["price"];
        if (doc["body"][0]["uuid"] != "g-001" || (price != "12.50" && price != "13.50")) ++bad;
        ++menus;
      }
    });
  }

  {
    TSyncThread sync(false, menu.context.FWaress, menu.context.FArrangeDishs, 20ms);
    // Prices keep changing for three seconds and eleven passes at least: a
    // busy machine makes the passes slower, not fewer.
    const auto end = std::chrono::steady_clock::now() + 3s;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int version = 0; (std::chrono::steady_clock::now() < end || sync.Passes() <= 10) &&
                          std::chrono::steady_clock::now() < giveUp;
         ++version) {
      menu.home.Exec({QStringLiteral("update T_B_Dish set fDishPrice = %1, fupdatetime = "
                                     "'2024-03-01 08:00:%2.000' where fDishID = '001'")
                          .arg(version % 2 ? QStringLiteral("13.5") : QStringLiteral("12.5"))
                          .arg(version % 60, 2, 10, QChar(u'0'))});
      std::this_thread::sleep_for(15ms);
    }
    EXPECT_GT(sync.Passes(), 10);
  }
  stop = true;
  clients.clear();
  server.Stop();
  ResetDebugSink();

  EXPECT_EQ(bad, 0);
  EXPECT_GT(menus, 0);
}

INSTANTIATE_TEST_SUITE_P(Builders, ResyncConcurrency, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "KeptMenu" : "EveryRequestBuilds");
                         });

}  // namespace
