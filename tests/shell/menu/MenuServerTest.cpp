/*
 * Drives a real TMenuServer through HTTP on the loopback address, with small handlers in place of
 * the shop's data. Start(0) lets the system pick a free port, which each client then reads back
 * through Port(). A handler fills the reply and returns true; when the menu cannot be built, the
 * client still gets status 200, but with an empty body. The fixture's server also depends on the
 * global bSyncBusy, so its value has to be put back around each test. The later tests run servers
 * of their own to check binding, stopping and stalled connections.
 */
#include "shell/menu/MenuServer.h"

#include "shell/menu/MenuJson.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include "support/StalledPeers.h"

#include <atomic>
#include <chrono>

namespace {

// A fixed day keeps "serve_date" the same on every run.
TDateTime Day() { return *EncodeDateTime({2024, 3, 1, 12, 0, 0, 0}); }

// A server over two meals: lunch with a dish whose name has a blank.
TMenuServer::TBuilder TwoMeals() {
  return [](QByteArrayView body, QByteArray& reply) {
    const TMealDishLoader meals = [](int index, std::vector<TMenuDish>& out) {
      // Returning false ends the meals. Index 1 returns true and leaves `out` alone, so the second
      // meal exists but has no dishes, and the one dish of index 0 comes out with "serve_meal" 1.
      if (index > 1) return false;
      // The update time is 0.7 seconds after 08:00 on the first day of 1970, which is midnight UTC
      // at UTC+8, so the answer carries 700 milliseconds. 2800 cents become "28.00".
      if (index == 0)
        out = {{QStringLiteral("u-1"), QStringLiteral("清蒸 鲈鱼"), Money::FromCents(2800),
                *EncodeDateTime({1970, 1, 1, 8, 0, 0, 700})}};
      return true;
    };
    return BuildMenuJson(body, meals, Day(), reply);
  };
}

class MenuServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A true left over from another test would turn every menu into an empty answer.
    bSyncBusy = false;
    ASSERT_TRUE(server.Start(0));
    ASSERT_GT(server.Port(), 0);
  }
  void TearDown() override { bSyncBusy = false; }

  // Each call opens its own client, so no connection is carried from one request to the next. The
  // result is empty when the transport fails, so callers assert it before they dereference it.
  httplib::Result Post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", server.Port());
    return client.Post(path.c_str(), body, "application/json");
  }

  TMenuServer server{TwoMeals()};
};

TEST_F(MenuServerTest, AnswersTheMenuOverHttp) {
  auto result = Post("/getmenu", R"({"machine_uuid":"m","special":"velmora"})");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(
      result->body,
      R"({"head":{"code":0,"msg":"ok"},"body":[{"uuid":"u-1","name":"清蒸鲈鱼","price":"28.00",)"
      R"("updatetime":700,"serve_meal":1,"serve_date":"2024-03-01"}]})");
}

TEST_F(MenuServerTest, TheMethodIsNotLookedAt) {
  httplib::Client client("127.0.0.1", server.Port());
  // The body has no "machine_uuid" either, and the menu still comes.
  auto result = client.Put("/getmenu", "{}", "application/json");
  ASSERT_TRUE(result);
  EXPECT_NE(result->body.find(R"("serve_meal":1)"), std::string::npos);
}

struct EmptyCase {
  const char* name;
  std::string path;
  std::string body;
  bool busy;
};
void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }
class MenuServerEmpty : public MenuServerTest, public testing::WithParamInterface<EmptyCase> {};

TEST_P(MenuServerEmpty, GivesTheEmptyAnswer) {
  // "{}" gets a menu in the PUT test above, so in the DuringResync case it is the flag alone that
  // empties the answer.
  bSyncBusy = GetParam().busy;
  auto result = Post(GetParam().path, GetParam().body);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuServerEmpty,
    testing::Values(EmptyCase{"MalformedBody", "/getmenu", R"({"machine_uuid":)", false},
                    EmptyCase{"EmptyBody", "/getmenu", "", false},
                    EmptyCase{"OtherPath", "/plate", "{}", false},
                    EmptyCase{"PathWithSuffix", "/getmenu/x", "{}", false},
                    EmptyCase{"DuringResync", "/getmenu", "{}", true}),
    [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

TEST(MenuServer, ListensOnlyOn127001) {
  TMenuServer server([](QByteArrayView, QByteArray& reply) {
    reply = "{}";
    return true;
  });
  ASSERT_TRUE(server.Start(0));
  // 127.0.0.2 reaches this machine too, but not a socket bound to 127.0.0.1.
  httplib::Client elsewhere("127.0.0.2", server.Port());
  elsewhere.set_connection_timeout(1);
  EXPECT_FALSE(elsewhere.Post("/getmenu", "{}", "application/json"));
  httplib::Client loopback("127.0.0.1", server.Port());
  EXPECT_TRUE(loopback.Post("/getmenu", "{}", "application/json"));
}

TEST(MenuServer, APortInUseIsRefused) {
  TMenuServer first([](QByteArrayView, QByteArray&) { return false; });
  ASSERT_TRUE(first.Start(0));
  // The handlers here are never called; only the port matters.
  TMenuServer second([](QByteArrayView, QByteArray&) { return false; });
  EXPECT_FALSE(second.Start(first.Port()));
  EXPECT_FALSE(second.Active());
}

TEST(MenuServer, NoRequestRunsAfterStop) {
  std::atomic<int> running{0};
  std::atomic<bool> afterStop{false};
  std::atomic<bool> stopped{false};
  // The 200 ms sleep keeps the request inside the handler while Stop() is called. If Stop()
  // returned early, `running` would still be 1 or the handler would wake to find `stopped` set.
  TMenuServer server([&](QByteArrayView, QByteArray& reply) {
    ++running;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (stopped) afterStop = true;
    reply = "{}";
    --running;
    return true;
  });
  ASSERT_TRUE(server.Start(0));
  const uint16_t port = server.Port();
  // The result is ignored because the server is being stopped meanwhile. The thread is declared
  // after the server and the counters, so it is joined before they are destroyed.
  std::jthread client([port] {
    httplib::Client c("127.0.0.1", port);
    c.Post("/getmenu", "{}", "application/json");
  });
  while (running == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.Stop();
  // Set only once Stop() has returned, so a handler that sees it has outlived the stop.
  stopped = true;
  EXPECT_EQ(running, 0);
  EXPECT_FALSE(afterStop);
  EXPECT_FALSE(server.Active());
}

// Engines (or anything else) that stall half-way through their requests
// cannot keep the menu from the one that asks properly.
TEST(MenuServer, StalledPeersDoNotHoldUpTheMenu) {
  TMenuServer server([](QByteArrayView, QByteArray& reply) {
    reply = R"({"head":{"code":0,"msg":"ok"},"body":[]})";
    return true;
  });
  ASSERT_TRUE(server.Start(0));
  StalledPeers stalled(server.Port(), 200);
  ASSERT_EQ(stalled.Count(), 200);
  httplib::Client client("127.0.0.1", server.Port());
  // Far longer than the one second allowed below, so a slow answer fails the time check with its
  // duration and not as a transport error.
  client.set_read_timeout(20, 0);
  const auto start = std::chrono::steady_clock::now();
  auto reply = client.Post("/getmenu", "{}", "application/json");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"head":{"code":0,"msg":"ok"},"body":[]})");
  EXPECT_LT(took, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
