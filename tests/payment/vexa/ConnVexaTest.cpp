// The face-pass platform client against the platform simulator: the bodies
// byte for byte (fixtures made with python3), the answers and faults.
#include "payment/vexa/ConnVexa.h"

#include <gtest/gtest.h>

#include "PaymentHome.h"
#include "VexaSimHarness.h"
#include "support/TestCerts.h"
#include "support/TestHome.h"

#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The expected bodies are compared as text, so field order and spacing count as well as the mac
// that closes each one.
const char* kHeartbeat =
    R"({"actionStr":"heart_beat","serialNo":"SN001","version":"1.0","mac":"3f38fb9a8165ad14a305418b55645e3a"})";
const char* kPay =
    R"({"actionStr":"agreement_pay","cid":"C1001","amount":"12.34","discount":"0.90","payType":"4","picture":"-","preMoney":"13.71","score":"90","serialNo":"SN001","termTradeNo":"20240506070809123","tradeTime":"2024-05-06 07:08:09","tradeType":"1","type":"2","uid":"-","mac":"fe5dee17513972b7439093030b64a8ec"})";
const char* kFeature =
    R"({"actionStr":"sync_feature","version":"1.0","serialNo":"SN001","featureVer":"7","type":"2","mac":"92bc311aa65134297cdfdfd67a59ad0d"})";

// The fixed time makes the payment body repeatable. Its 123 milliseconds end termTradeNo,
// 20240506070809123, while tradeTime stops at the seconds.
TDateTime TradeTime() { return *EncodeDateTime({2024, 5, 6, 7, 8, 9, 123}); }

// The simulator has to be up before the client is given its address. Members are destroyed in
// reverse order, so the client goes before the role table, the settings home and the simulator it
// uses. The role table is shared so that tests can look into what the client loaded.
class ConnVexa : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    home = std::make_unique<PaymentHome>(QStringLiteral("[SYSTEM]\nbUseRolePay=1\n"));
    roles = std::make_shared<TRoles>();
    conn = std::make_unique<TCONN_VEXA>(sim.BaseUrl(), QStringLiteral("SN001"), roles);
  }
  // Sends the trade that kPay describes; only the counter flag varies, and the three outputs are
  // left to the caller to preset and check.
  int Pay(Money& subsidy, QString& tradeNo, QString& msg, bool atCounter = false) {
    return conn->Arc_AgreementPay(4, QStringLiteral("C1001"), QStringLiteral("12.34"),
                                  QStringLiteral("0.90"), QStringLiteral("13.71"), atCounter,
                                  TradeTime(), subsidy, tradeNo, msg);
  }
  VexaSim sim;
  std::unique_ptr<PaymentHome> home;
  std::shared_ptr<TRoles> roles;
  std::unique_ptr<TCONN_VEXA> conn;
};

TEST_F(ConnVexa, HeartbeatGoesAsTheExactBodyWithTheHeaders) {
  QString msg;
  EXPECT_EQ(conn->Heart_Beat(msg), 0);
  const json r = sim.Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["path"], "/prepose/api/message/");
  EXPECT_EQ(r[0]["body"], kHeartbeat);
  EXPECT_EQ(r[0]["headers"]["Content-Type"], "application/json;charset=utf-8");
  EXPECT_EQ(r[0]["headers"]["User-Agent"],
            "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)");
  // The log has to show the body exactly as it was sent, under the name of the method.
  EXPECT_TRUE(home->MainLogText().contains(QStringLiteral("[Heart_Beat] 请求: ") +
                                           QString::fromLatin1(kHeartbeat)));
}

TEST_F(ConnVexa, PaymentGoesAsTheExactBodyAndItsAnswerFillsTheTrade) {
  Money subsidy;
  QString tradeNo, msg;
  ASSERT_EQ(Pay(subsidy, tradeNo, msg), 0);
  EXPECT_EQ(sim.Requests()[0]["body"], kPay);
  EXPECT_EQ(tradeNo, QStringLiteral("VX00000001"));
  EXPECT_EQ(subsidy, Money::FromCents(98766));
  EXPECT_EQ(msg, QStringLiteral("成功"));
  // At the counter only tradeType differs.
  ASSERT_EQ(Pay(subsidy, tradeNo, msg, true), 0);
  // It is 0 at the counter and 1 otherwise, as in kPay.
  EXPECT_EQ(sim.Requests()[1]["json"]["tradeType"], "0");
}

// The reply is handed over unparsed, so the test parses it itself to find the record it put in.
TEST_F(ConnVexa, FeaturePageGoesAsTheExactBodyAndComesBackRaw) {
  sim.Post("/sim/features", json::array({{{"cid", "P1"}, {"featureVer", 9}}}));
  QString reply;
  conn->Sync_Feature(7, reply);
  EXPECT_EQ(sim.Requests()[0]["body"], kFeature);
  EXPECT_EQ(json::parse(reply.toStdString())["datas"][0]["cid"], "P1");
}

// The knob is laid over the simulator's heartbeat answer; result is the number Heart_Beat has to
// return for it.
struct ResultCase {
  const char* name;
  json knob;
  int result;
};

// Lets a failing case show its name in the test output instead of a dump of its fields.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultCode : public ConnVexa, public testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCode, IsTheNumberOfTheTextOrMinusOne) {
  json knob = GetParam().knob;
  // The fault applies to a single answer, which is enough for the one heartbeat of each case.
  knob["times"] = 1;
  sim.SetKnobs({{"heart_beat", knob}});
  QString msg;
  EXPECT_EQ(conn->Heart_Beat(msg), GetParam().result);
}

// Leading zeros do not matter: 0001 gives 1. A code that is no number, is missing or sits in an
// unreadable answer gives -1. An HTTP 500 gives -1 even though its body says 0000, and an answer
// held back for 6000 ms comes after the client has given up.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultCode,
    testing::Values(
        ResultCase{"Success", {{"resultMsg", "成功"}, {"resultCode", "0000"}}, 0},
        ResultCase{"One", {{"resultCode", "0001"}}, 1},
        ResultCase{"NotANumber", {{"resultCode", "E01"}}, -1},
        ResultCase{"Missing", {{"resultCode", nullptr}}, -1},
        ResultCase{"Blank", {{"blank", true}}, -1},
        ResultCase{"NotJson", {{"text", "<html>busy</html>"}}, -1},
        ResultCase{"Http500", {{"status", 500}, {"status_body", R"({"resultCode":"0000"})"}}, -1},
        ResultCase{"TimedOut", {{"delay_ms", 6000}}, -1}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(ConnVexa, ARefusalChangesNeitherTradeNumberNorBalanceAndSaysWhy) {
  sim.SetKnobs({{"agreement_pay", {{"resultCode", "0001"}, {"resultMsg", "余额不足"}}}});
  // The outputs start with values the platform would not send, so any write to them on a refusal
  // shows.
  Money subsidy = Money::FromCents(1);
  QString tradeNo = QStringLiteral("keep"), msg;
  EXPECT_EQ(Pay(subsidy, tradeNo, msg), 1);
  EXPECT_EQ(tradeNo, QStringLiteral("keep"));
  EXPECT_EQ(subsidy, Money::FromCents(1));
  EXPECT_EQ(msg, QStringLiteral("余额不足"));
}

TEST_F(ConnVexa, ATransportErrorIsTheMessage) {
  // This second simulator has an address but does not listen there, so the connection itself
  // fails.
  VexaSim down({QStringLiteral("--not-listening")});
  ASSERT_TRUE(down.Started());
  TCONN_VEXA unreachable(down.BaseUrl(), QStringLiteral("SN001"), roles);
  QString msg;
  EXPECT_EQ(unreachable.Heart_Beat(msg), -1);
  EXPECT_FALSE(msg.isEmpty());
  EXPECT_TRUE(
      home->MainLogText().contains(QStringLiteral("TCONN_VEXA.SendPost - ") + down.BaseUrl()));
  Money subsidy;
  QString tradeNo;
  msg.clear();
  // A payment has to report the failure the same way as the heartbeat: -1, with a reason in the
  // message. The message is cleared first so the heartbeat's text cannot pass for it.
  EXPECT_EQ(unreachable.Arc_AgreementPay(4, QStringLiteral("C1"), QStringLiteral("1.00"),
                                         QStringLiteral("1.00"), QStringLiteral("1.00"), true,
                                         TradeTime(), subsidy, tradeNo, msg),
            -1);
  EXPECT_FALSE(msg.isEmpty());
}

TEST_F(ConnVexa, ARedirectIsFollowedWithTheSameBody) {
  // Only the first request is redirected; the one that arrives under /moved gets the normal
  // answer. The client has to send the body again rather than turn the request into one without
  // it.
  sim.SetKnobs({{"heart_beat", {{"redirect", "/moved"}, {"times", 1}}}});
  QString msg;
  EXPECT_EQ(conn->Heart_Beat(msg), 0);
  const json r = sim.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1]["path"], "/moved/prepose/api/message/");
  EXPECT_EQ(r[1]["body"], kHeartbeat);
}

// The answer is held back for 60 seconds and the stop comes after 300 ms from another thread, so
// returning within 4 seconds shows that the wait was broken off.
TEST_F(ConnVexa, AStopAbortsTheRequestInFlight) {
  sim.SetKnobs({{"heart_beat", {{"delay_ms", 60000}}}});
  std::stop_source stop;
  conn->SetStopToken(stop.get_token());
  // The stop has to come from a second thread because Heart_Beat blocks this one.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  QString msg;
  EXPECT_EQ(conn->Heart_Beat(msg), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  stopper.join();
}

TEST_F(ConnVexa, RolesComeFromThePlatformAndAreKeptInTheFile) {
  // A discount of 8.0 means eight tenths of the price, so 1000 cents become 800 below.
  sim.Post("/sim/roles", json::array({{{"roleId", 7}, {"discount", 8.0}}}));
  ASSERT_TRUE(conn->LoadRoles());
  const json r = sim.Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["method"], "GET");
  EXPECT_EQ(r[0]["path"], "/orderApi/queryRoleDiscount");
  EXPECT_EQ(r[0]["headers"]["Connection"], "close");
  Money out;
  QString msg;
  EXPECT_TRUE(conn->GetRoleDiscount(7, Money::FromCents(1000), out, msg));
  EXPECT_EQ(out, Money::FromCents(800));
  // A client with a table of its own falls back to the file when the
  // platform does not answer.
  VexaSim down({QStringLiteral("--not-listening")});
  // With the shared table this check would pass without the file being read, since the roles are
  // already in it.
  auto other = std::make_shared<TRoles>();
  TCONN_VEXA offline(down.BaseUrl(), QStringLiteral("SN001"), other);
  ASSERT_TRUE(offline.LoadRoles());
  EXPECT_EQ(other->Items(), roles->Items());
}

// queryRoleDiscount asks only the platform and fails on the empty table, while LoadRoles goes on
// to the file and succeeds.
TEST_F(ConnVexa, AnEmptyRoleTableLeavesTheLastGoodFile) {
  ASSERT_TRUE(conn->LoadRoles());
  // The bytes are kept to show that the refused reply did not rewrite the file.
  const QByteArray good = home->ReadBytes(QStringLiteral("Para/roles.json"));
  sim.Post("/sim/roles", json::array());
  auto fresh = std::make_shared<TRoles>();
  TCONN_VEXA again(sim.BaseUrl(), QStringLiteral("SN001"), fresh);
  // The platform's empty table is refused; the file still holds the last
  // good one, which is then loaded.
  EXPECT_FALSE(again.queryRoleDiscount());
  EXPECT_EQ(home->ReadBytes(QStringLiteral("Para/roles.json")), good);
  EXPECT_TRUE(again.LoadRoles());
  EXPECT_EQ(fresh->Items(), roles->Items());
}

// The same server is tried twice: with the CA that issued its certificate the heartbeat succeeds,
// with another CA it fails and gives a reason. The inner block ends the first settings home before
// the second one is made.
TEST(ConnVexaHttps, ThePlatformIsVerifiedAgainstTheSitesCa) {
  QTemporaryDir dir;
  TestCerts certs;
  ASSERT_TRUE(MakeTestCerts(dir.path(), certs));
  VexaSim sim(
      {QStringLiteral("--cert"), certs.serverCert, QStringLiteral("--key"), certs.serverKey});
  ASSERT_TRUE(sim.Started());
  const QString url = QStringLiteral("https://127.0.0.1:%1").arg(sim.Port());
  QString msg;
  {
    PaymentHome home(QStringLiteral("[SYSTEM]\nsPayCAFile=%1\n").arg(certs.caCert));
    TCONN_VEXA conn(url, QStringLiteral("SN001"), std::make_shared<TRoles>());
    EXPECT_EQ(conn.Heart_Beat(msg), 0) << msg.toStdString();
  }
  PaymentHome home(QStringLiteral("[SYSTEM]\nsPayCAFile=%1\n").arg(certs.otherCaCert));
  TCONN_VEXA conn(url, QStringLiteral("SN001"), std::make_shared<TRoles>());
  EXPECT_EQ(conn.Heart_Beat(msg), -1);
  EXPECT_FALSE(msg.isEmpty());
}

// With role payment switched off, loading counts as a success and the platform sees no request at
// all.
TEST(ConnVexaRoles, WithoutRolePayNothingIsAskedAndLoadingSucceeds) {
  VexaSim sim;
  ASSERT_TRUE(sim.Started());
  PaymentHome home(QStringLiteral("[SYSTEM]\nbUseRolePay=0\n"));
  TCONN_VEXA conn(sim.BaseUrl(), QStringLiteral("SN001"), std::make_shared<TRoles>());
  EXPECT_TRUE(conn.LoadRoles());
  EXPECT_TRUE(sim.Requests().empty());
}

// One question to GetRoleDiscount. load tells whether the table is filled first; result,
// discountedCents and msg are what has to come back.
struct RoleCase {
  const char* name;
  bool load;
  int role;
  int64_t cents;
  bool result;
  int64_t discountedCents;
  const char* msg;
};

void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

class RoleDiscount : public ConnVexa, public testing::WithParamInterface<RoleCase> {};

TEST_P(RoleDiscount, AnswersAsThePaymentExpects) {
  const RoleCase& c = GetParam();
  if (c.load) {
    ASSERT_TRUE(conn->LoadRoles());
  }
  Money out;
  // The old text shows that the message is always written, and so emptied when there is nothing to
  // say.
  QString msg = QStringLiteral("old");
  EXPECT_EQ(conn->GetRoleDiscount(c.role, Money::FromCents(c.cents), out, msg), c.result);
  EXPECT_EQ(out, Money::FromCents(c.discountedCents));
  EXPECT_EQ(msg, QString::fromUtf8(c.msg));
}

// No role and no loaded table both succeed at the full price with a message. Role 1 at 8.5 turns
// 1000 cents into 850. A role the loaded table lacks is the only failure, and it too leaves the
// price at 1000 cents.
INSTANTIATE_TEST_SUITE_P(
    Table, RoleDiscount,
    testing::Values(RoleCase{"NoRole", true, 0, 1000, true, 1000, "识别身份ID为空"},
                    RoleCase{"NotLoaded", false, 1, 1000, true, 1000, "获取身份信息失败"},
                    RoleCase{"Discounted", true, 1, 1000, true, 850, ""},
                    RoleCase{"UnknownRole", true, 5, 1000, false, 1000, ""}),
    [](const testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
