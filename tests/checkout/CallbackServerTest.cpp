// The engine's callbacks over real HTTP: what each kind of request is
// answered, and that a refused one changes nothing.

#include "CheckoutFixture.h"

#include "engine/EngineTestSupport.h"

#include <httplib.h>

#include <mutex>

namespace {

// One row of the request table below. The name becomes the suffix of the test's name, so it must
// be unique and hold no spaces or punctuation.
struct AnswerCase {
  const char* name;
  const char* method;
  const char* path;
  std::string body;
  int status;
  const char* contentType;  // "" for none
  bool logged;              // a refusal line in the main log
};

// GoogleTest finds this by argument lookup and prints the name in failure reports instead of the
// struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// One region with one candidate, g-1001, so a taken result gives exactly one order line.
const std::string kResult =
    R"({"results":[{"resource_id":"r1","region":{"x":0.1,"y":0.1,"w":0.2,"h":0.2},)"
    R"("registered":true,"top1_reliable":true,"top":[{"food_uuid":"g-1001","score":0.9}]}]})";

class CallbackAnswer : public CheckoutTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(CallbackAnswer, OverHttp) {
  const AnswerCase& c = GetParam();
  Open();
  std::mutex m;
  QStringList refusals;
  // Lines may be logged on a thread other than the test's, hence the lock around the list.
  SetDebugSink([&](QStringView line) {
    std::lock_guard lock(m);
    if (line.contains(u"body refused")) refusals << line.toString();
  });
  httplib::Client client("127.0.0.1", core->ServerPort());
  const std::string method = c.method;
  // Anything that is neither POST nor GET goes out as PUT, so a row with another method needs a
  // branch of its own here.
  httplib::Result r = method == "POST"  ? client.Post(c.path, c.body, "application/json")
                      : method == "GET" ? client.Get(c.path)
                                        : client.Put(c.path, c.body, "application/json");
  // The result is false only when no answer came at all; a 4xx answer still passes here and is
  // judged by its status.
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, c.status);
  // A missing header reads as "", so a row with "" expects no Content-Type.
  EXPECT_EQ(r->get_header_value("Content-Type"), c.contentType);
  EXPECT_TRUE(r->body.empty());
  // A taken result becomes lines only after its delay, and a refused one gets the same time to
  // show a wrong change.
  Settle();
  // The Tray row is answered 200 too, but a tray notice brings no lines, so the path counts as
  // well as the status.
  const bool taken = c.status == 200 && std::string(c.path) == "/discern";
  EXPECT_EQ(CheckoutState().WorkLists().size(), taken ? 1u : 0u);
  if (!taken) {
    EXPECT_TRUE(CheckoutState().RecogJson().isEmpty());
  }
  // The sink goes first, because the list is read below without the lock.
  ResetDebugSink();
  EXPECT_EQ(refusals.size(), c.logged ? 1 : 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, CallbackAnswer, testing::Values(
    AnswerCase{"Result", "POST", "/discern", kResult, 200, "application/json", false},
    AnswerCase{"Tray", "POST", "/plate", R"({"plate_status":"2"})", 200, "", false},
    AnswerCase{"ResultByGet", "GET", "/discern", "", 405, "", false},
    AnswerCase{"TrayByPut", "PUT", "/plate", R"({"plate_status":"0"})", 405, "", false},
    AnswerCase{"OtherPath", "POST", "/getmenu", kResult, 404, "", false},
    AnswerCase{"NotUtf8", "POST", "/discern", std::string("{\"results\":[],\"x\":\"\xff\xfe\"}"), 400, "", true},
    AnswerCase{"NotJson", "POST", "/discern", "results", 400, "", true},
    AnswerCase{"JsonArray", "POST", "/plate", "[1,2]", 400, "", true},
    AnswerCase{"TooLarge", "POST", "/discern",
               "{\"results\":[],\"pad\":\"" + std::string(1024 * 1024, 'a') + "\"}", 413, "", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(CallbackPeer, OnlyLoopbackAddressesAreServed) {
  // The whole 127.x.x.x range counts, as do the IPv6 loopback and an IPv4 loopback mapped into
  // IPv6.
  for (const char* ok : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(IsLoopbackPeer(ok)) << ok;
  for (const char* no : {"", "10.0.0.7", "192.168.1.127", "::ffff:10.0.0.1", "127.0.0", "127.0.0.1.5",
                         "127.a.0.1", "fe80::1"})
    EXPECT_FALSE(IsLoopbackPeer(no)) << no;
}

TEST_F(CheckoutTest, RefusedBodyIsLoggedAndChangesNothing) {
  Open();
  LogCapture log;
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1001")})));
  const QString kept = CheckoutState().RecogJson();
  httplib::Client client("127.0.0.1", core->ServerPort());
  auto r = client.Post("/discern", "{\"results\": [", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // This is valid JSON, but a bare string and not an object. Read as status 1 it would clear
  // bPlateOn, which is checked at the end.
  r = client.Post("/plate", "\"1\"", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  Settle();
  EXPECT_EQ(CheckoutState().RecogJson(), kept);
  EXPECT_EQ(CheckoutState().WorkLists().size(), 1u);
  EXPECT_TRUE(CheckoutState().bPlateOn.load());
}

TEST_F(CheckoutTest, IgnoredResultGetsAnEmptyDefaultReply) {
  Open();
  CheckoutState().bScreenPaused.store(true);
  httplib::Client client("127.0.0.1", core->ServerPort());
  auto r = client.Post("/discern", kResult, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The Result row above gets application/json for the same body, so the missing type is how an
  // ignored result's reply differs.
  EXPECT_EQ(r->get_header_value("Content-Type"), "");
  // The pause ends before the wait, so a result queued in spite of it would still turn into a line
  // and fail the test.
  CheckoutState().bScreenPaused.store(false);
  Settle();
  EXPECT_TRUE(CheckoutState().WorkLists().empty());
}

}  // namespace
