// The face-pass platform simulator as its peer sees it: bodies built here
// by hand, answers read as they come.
#include "VexaSimHarness.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <httplib.h>

#include <string>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const char* kPath = "/prepose/api/message/";

// toHex gives lowercase digits, the form the mac has in kHeartbeat.
std::string Md5(const std::string& s) {
  return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// The heartbeat of serial number SN001, as the notes give it.
const std::string kHeartbeat =
    R"({"actionStr":"heart_beat","serialNo":"SN001","version":"1.0","mac":"3f38fb9a8165ad14a305418b55645e3a"})";

// Builds a signed payment. The mac is the MD5 of
// "actionStr=agreement_pay&cid=C1&amount=12.34&discount=1.00..." and so on; cid stands ahead of
// amount, so sorting the names would give another mac. ordered_json sends the members in the order
// they are set here.
std::string PayBody(const std::string& cid, const std::string& amount, const std::string& termNo) {
  ordered_json b;
  b["actionStr"] = "agreement_pay";
  b["cid"] = cid;
  b["amount"] = amount;
  b["discount"] = "1.00";
  b["payType"] = "4";
  b["picture"] = "-";
  b["preMoney"] = amount;
  b["score"] = "90";
  b["serialNo"] = "SN001";
  b["termTradeNo"] = termNo;
  b["tradeTime"] = "2024-05-06 07:08:09";
  b["tradeType"] = "1";
  b["type"] = "2";
  b["uid"] = "-";
  std::string source = "actionStr=agreement_pay";
  // A member added to the body above must also be added here at its place, or the mac no longer
  // covers the whole body.
  for (const char* m : {"cid", "amount", "discount", "payType", "picture", "preMoney", "score",
                        "serialNo", "termTradeNo", "tradeTime", "tradeType", "type", "uid"}) {
    source += std::string("&") + m + "=" + b[m].get<std::string>();
  }
  b["mac"] = Md5(source);
  return b.dump();
}

// gtest builds a new fixture for each test, so each one has its own simulator process, and knobs,
// trades and recorded requests do not carry over. The assertion in SetUp keeps a test body from
// running when the start failed.
class VexaSimTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.Started()); }
  // httplib does not follow redirects unless told to, so the redirect test sees the 307 itself.
  httplib::Result Post(const std::string& body) {
    httplib::Client c("127.0.0.1", sim.Port());
    c.set_read_timeout(10, 0);
    return c.Post(kPath, body, "application/json;charset=utf-8");
  }
  // Gives null when there is no answer or its status is not 200, and a discarded value when the
  // body is not JSON. value() throws on both, so such a test fails by exception.
  json Answer(const std::string& body) {
    auto r = Post(body);
    if (!r || r->status != 200) return json();
    return json::parse(r->body, nullptr, false);
  }
  VexaSim sim;
};

TEST_F(VexaSimTest, HeartbeatWithItsMacIsAnsweredAndRecordedAsSent) {
  EXPECT_EQ(Answer(kHeartbeat).value("resultCode", ""), "0000");
  std::string wrong = kHeartbeat;
  // The first "3f38" in the body is the start of the mac, so only the mac changes and the signed
  // members stay as they were.
  wrong.replace(wrong.find("3f38"), 4, "0000");
  EXPECT_EQ(Answer(wrong).value("resultCode", ""), "E02");
  const json requests = sim.Requests();
  // The refused request is recorded too, in order of arrival.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"], kHeartbeat);
  EXPECT_TRUE(requests[0]["mac_ok"].get<bool>());
  EXPECT_FALSE(requests[1]["mac_ok"].get<bool>());
  EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json;charset=utf-8");
}

TEST_F(VexaSimTest, ARepeatedTradeNumberGetsTheFirstAnswerAndIsChargedOnce) {
  // Accounts are set in cents while amounts travel as decimal text: 5000 less 12.34 leaves 3766
  // cents, which the answer gives as 37.66. A second charge would leave 2532.
  sim.Post("/sim/accounts", {{"C1", 5000}});
  const json first = Answer(PayBody("C1", "12.34", "20240506070809123"));
  const json again = Answer(PayBody("C1", "12.34", "20240506070809123"));
  ASSERT_EQ(first.value("resultCode", ""), "0000");
  EXPECT_EQ(again.value("resultCode", ""), "0000");
  EXPECT_EQ(again["tradeNo"], first["tradeNo"]);
  EXPECT_DOUBLE_EQ(first["localSubsidy"].get<double>(), 37.66);
  EXPECT_DOUBLE_EQ(again["localSubsidy"].get<double>(), 37.66);
  const json trades = sim.Trades();
  ASSERT_EQ(trades.size(), 1u);
  // One trade that counts both requests shows that the repeat was recognised, not ignored.
  EXPECT_EQ(trades[0]["requests"], 2);
  EXPECT_EQ(sim.Get("/sim/ledger")["accounts_cents"]["C1"], 3766);
}

TEST_F(VexaSimTest, AnAccountWithTooLittleIsRefusedAndNotCharged) {
  sim.Post("/sim/accounts", {{"C2", 100}});
  // 1.01 is 101 cents against a balance of 100, so the refusal is tested one cent past the limit.
  const json a = Answer(PayBody("C2", "1.01", "20240506070809001"));
  EXPECT_EQ(a.value("resultCode", ""), "0001");
  EXPECT_EQ(a.value("resultMsg", ""), "余额不足");
  EXPECT_TRUE(sim.Trades().empty());
}

struct KnobCase {
  const char* name;
  json knob;
  int status;        // expected HTTP status
  std::string body;  // expected body ("*": any JSON with that resultCode below)
  // Held as json so that a case can expect the text "E01", the number 0 or no member at all, and
  // so that 0 is not taken for "0".
  json resultCode;   // for JSON answers; null: the member is absent
};

// gtest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const KnobCase& c, std::ostream* os) { *os << c.name; }

class VexaSimKnob : public VexaSimTest, public testing::WithParamInterface<KnobCase> {};

TEST_P(VexaSimKnob, ChangesTheNextAnswerOnly) {
  const KnobCase& c = GetParam();
  sim.SetKnobs({{"heart_beat", c.knob}});
  auto r = Post(kHeartbeat);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status);
  if (c.body == "*") {
    const json a = json::parse(r->body);
    if (c.resultCode.is_null()) {
      EXPECT_FALSE(a.contains("resultCode"));
    } else {
      EXPECT_EQ(a["resultCode"], c.resultCode);
    }
  } else {
    EXPECT_EQ(r->body, c.body);
  }
  // "times": 1 — the one after is normal again.
  EXPECT_EQ(Answer(kHeartbeat).value("resultCode", ""), "0000");
}

// The name of each case becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores. A null resultCode in the knob makes the simulator leave the member out.
INSTANTIATE_TEST_SUITE_P(
    Faults, VexaSimKnob,
    testing::Values(KnobCase{"Status500",
                             {{"status", 500}, {"status_body", "down"}, {"times", 1}},
                             500,
                             "down",
                             nullptr},
                    KnobCase{"Blank", {{"blank", true}, {"times", 1}}, 200, "", nullptr},
                    KnobCase{"NotJson", {{"text", "<html>"}, {"times", 1}}, 200, "<html>", nullptr},
                    KnobCase{"CodeE01", {{"resultCode", "E01"}, {"times", 1}}, 200, "*", "E01"},
                    KnobCase{
                        "CodeMissing", {{"resultCode", nullptr}, {"times", 1}}, 200, "*", nullptr},
                    KnobCase{"CodeNumber", {{"resultCode", 0}, {"times", 1}}, 200, "*", 0}),
    [](const testing::TestParamInfo<KnobCase>& info) { return std::string(info.param.name); });

TEST_F(VexaSimTest, DropChargesAndCutsTheAnswer) {
  sim.SetKnobs({{"agreement_pay", {{"drop", true}, {"times", 1}}}});
  auto r = Post(PayBody("C3", "2.00", "20240506070809002"));
  // A cut connection may show as an error, another status or an empty body; each of these counts
  // as a lost answer.
  EXPECT_FALSE(r && r->status == 200 && !r->body.empty());
  ASSERT_EQ(sim.Trades().size(), 1u);
  // The repeat after the lost answer finds the trade.
  EXPECT_EQ(Answer(PayBody("C3", "2.00", "20240506070809002"))["tradeNo"],
            sim.Trades()[0]["tradeNo"]);
}

TEST_F(VexaSimTest, RedirectLeadsToTheSameService) {
  sim.SetKnobs({{"heart_beat", {{"redirect", "/moved"}, {"times", 1}}}});
  auto r = Post(kHeartbeat);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 307);
  EXPECT_EQ(r->get_header_value("Location"), "/moved/prepose/api/message/");
  // 307 keeps method and body, so the same heartbeat is posted to the new path by hand, as Post
  // knows only kPath.
  httplib::Client c("127.0.0.1", sim.Port());
  auto moved = c.Post("/moved/prepose/api/message/", kHeartbeat, "application/json");
  ASSERT_TRUE(moved);
  EXPECT_EQ(json::parse(moved->body)["resultCode"], "0000");
}

TEST_F(VexaSimTest, SlowAnswerComesAfterTheDelay) {
  sim.SetKnobs({{"heart_beat", {{"delay_ms", 300}, {"times", 1}}}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Answer(kHeartbeat).value("resultCode", ""), "0000");
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(VexaSimTest, FeaturePagesGiveTheItemsAfterTheVersionAsked) {
  // With version 1 asked for, A at version 1 is left out and B at 5 is given: the comparison is
  // strictly greater.
  sim.Post("/sim/features",
           json::array({{{"cid", "A"}, {"featureVer", 1}}, {{"cid", "B"}, {"featureVer", 5}}}));
  ordered_json b;
  b["actionStr"] = "sync_feature";
  b["version"] = "1.0";
  b["serialNo"] = "SN001";
  b["featureVer"] = "1";
  b["type"] = "2";
  b["mac"] = Md5("actionStr=sync_feature&featureVer=1&serialNo=SN001&type=2&version=1.0");
  const json page = Answer(b.dump());
  ASSERT_EQ(page.value("resultCode", ""), "0000");
  ASSERT_EQ(page["datas"].size(), 1u);
  EXPECT_EQ(page["datas"][0]["cid"], "B");
}

// Uses no fixture, because the first process needs its own argument and both are stopped inside
// the test.
TEST(VexaSimProcess, NotListeningRefusesAndSigtermEndsCleanly) {
  VexaSim held({QStringLiteral("--not-listening")});
  ASSERT_TRUE(held.Started());
  httplib::Client c("127.0.0.1", held.Port());
  EXPECT_FALSE(c.Get("/sim/requests"));
  EXPECT_EQ(held.Stop(), 0);
  VexaSim sim;
  ASSERT_TRUE(sim.Started());
  // Without "times" the knob stays set. The delay of 60 s is far above the 10 s allowed below, so
  // Stop passes only if it cuts the waiting answer short.
  sim.SetKnobs({{"heart_beat", {{"delay_ms", 60000}}}});
  std::thread slow([&] {
    httplib::Client s("127.0.0.1", sim.Port());
    s.Post(kPath, kHeartbeat, "application/json");
  });
  // Gives the other thread time to get its request into the delay; otherwise Stop might meet an
  // idle server.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The thread uses sim by reference, and destroying a thread that was not joined would end the
  // test program.
  slow.join();
}

}  // namespace
