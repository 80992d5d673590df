// The face-pay simulator on its own: requests made here by hand (the MAC of
// each from python3 hashlib), so that the checks the program's tests rely on
// are shown to work without the program's client.

#include "FacePaySimHarness.h"
#include "SimCipher.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <thread>

using nlohmann::json;

namespace {

// The MAC in kKeyRequest is computed over this value, so changing it means computing that MAC
// again.
constexpr char kMerchant[] = "MK3vT9pQ2xL7aR1s";
constexpr char kCipher[] = "CK8hJ2nB5wE4yU6i";
constexpr char kIv[] = "1234567890123456";
// python3: md5(b"EMPNO=20230815MCKEY=MK3vT9pQ2xL7aR1sSERVICE_TYPE=getOperatekey"
//              b"TIMESTAMP=1709267696789").hexdigest().upper()
constexpr char kKeyRequest[] =
    "EMPNO=20230815&MAC=CF54EBA29DE685B06911ED90177A1B9E&SERVICE_TYPE=getOperatekey&"
    "TIMESTAMP=1709267696789";

// Each test gets its own folder and its own simulator process. `sim_` is declared after `home_`
// and so destroyed first: the child has stopped before the folder with its keys file goes.
class FacePaySimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.WriteBytes("Para/keys.ini", QByteArray("[Keys]\r\nDSMerchantKey=") + kMerchant +
                                          "\r\nDSCipherKey=" + kCipher + "\r\nDSCipherIV=" + kIv +
                                          "\r\n");
    sim_ = std::make_unique<FacePaySim>(FacePaySim::Options{home_.File("Para/keys.ini"), {}, {}, {}});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test talks to a
    // simulator that didn't start.
    ASSERT_TRUE(sim_->Started());
  }

  // The cipher text is sent as it is, without form encoding, because the simulator doesn't decode
  // the body.
  static std::string Info(const std::string& text) {
    return "INFO=" + simcipher::Encrypt(text, kCipher, kIv).value();
  }
  // The outer object of a reply, and its deciphered DATA (null when empty).
  static std::pair<json, json> Open(const std::string& reply) {
    EXPECT_GE(reply.size(), 2u);
    EXPECT_EQ(reply.front(), '[');
    EXPECT_EQ(reply.back(), ']');
    // Drops the enclosing brackets: for "[{}]", four characters long, it takes two from index 1
    // and leaves "{}".
    const json outer = json::parse(reply.substr(1, reply.size() - 2));
    // A reply without DATA is treated like one with an empty DATA.
    const std::string data = outer.value("DATA", "");
    if (data.empty()) return {outer, nullptr};
    return {outer, json::parse(simcipher::Decrypt(data, kCipher, kIv).value())};
  }

  TestHome home_;
  std::unique_ptr<FacePaySim> sim_;
};

TEST_F(FacePaySimTest, AProperRequestGetsTheWrappedReply) {
  const std::string reply = sim_->Raw(Info(kKeyRequest));
  // rfind from position 0 is a starts-with test. It checks the raw text because field order and
  // spacing would be lost once parsed.
  EXPECT_EQ(reply.rfind(R"([{"IS_SUCCESS":"T","MSG":"","DATA":")", 0), 0u) << reply;
  const auto [outer, data] = Open(reply);
  EXPECT_EQ(data["status"], 0);
  EXPECT_EQ(data["item"], "OPK00000001");
  const json seen = sim_->Requests().at(0);
  EXPECT_EQ(seen["plain"], kKeyRequest);
  EXPECT_EQ(seen["mac_ok"], true);
}

TEST_F(FacePaySimTest, MalformedRequestsAreRefusedWithAReason) {
  std::string encoded = Info(kKeyRequest);
  // The loop ends because "%2B" holds no '+' itself.
  for (std::string::size_type at; (at = encoded.find('+')) != std::string::npos;)
    encoded.replace(at, 1, "%2B");
  // Without a '+' the encoded body would equal the proper request, and the case that expects a
  // refusal would be sending a valid one.
  ASSERT_NE(encoded, Info(kKeyRequest)) << "the fixture needs a '+' in its cipher text";
  // The cases also pin which check speaks first. The one without TIMESTAMP keeps a MAC that no
  // longer fits, yet the missing parameter is reported; "refund" has neither MAC nor TIMESTAMP,
  // yet the unknown service is. The MAC case differs from the proper request only in its last
  // digit, E turned into F.
  struct Case {
    std::string body;
    const char* msg;
  } cases[] = {
      {"DATA=x", "请求格式错误"},
      // The body is not form-decoded: an encoded '+' does not decipher.
      {encoded, "解密失败"},
      {Info("EMPNO=20230815&MAC=CF54EBA29DE685B06911ED90177A1B9F&SERVICE_TYPE=getOperatekey&"
            "TIMESTAMP=1709267696789"),
       "MAC校验失败"},
      {Info("MAC=CF54EBA29DE685B06911ED90177A1B9E&EMPNO=20230815&SERVICE_TYPE=getOperatekey&"
            "TIMESTAMP=1709267696789"),
       "参数顺序错误"},
      {Info("EMPNO=20230815&MAC=CF54EBA29DE685B06911ED90177A1B9E&SERVICE_TYPE=getOperatekey"),
       "缺少参数 TIMESTAMP"},
      {Info("EMPNO=1&SERVICE_TYPE=refund"), "未知服务"},
  };
  for (const auto& c : cases) {
    const auto [outer, data] = Open(sim_->Raw(c.body));
    EXPECT_EQ(outer["IS_SUCCESS"], "F") << c.body;
    EXPECT_EQ(outer["MSG"], c.msg) << c.body;
  }
}

TEST_F(FacePaySimTest, KnobsAreCheckedAndCountDown) {
  // A misspelt knob, an unknown service and a number given as text must each be refused; the
  // refusal arrives as a status other than 200, which Post turns into the exception.
  EXPECT_THROW(sim_->SetKnobs({{"empFacePay", {{"no_replly", true}}}}), std::runtime_error);
  EXPECT_THROW(sim_->SetKnobs({{"refund", {{"no_reply", true}}}}), std::runtime_error);
  EXPECT_THROW(sim_->SetKnobs({{"getOperatekey", {{"delay_ms", "1"}}}}), std::runtime_error);
  // With `times` at 1 the first request uses the knob up: it gets an empty body, the second is
  // answered normally, and the knob list is empty afterwards.
  sim_->SetKnobs({{"getOperatekey", {{"no_reply", true}, {"times", 1}}}});
  EXPECT_EQ(sim_->Raw(Info(kKeyRequest)), "");
  EXPECT_EQ(Open(sim_->Raw(Info(kKeyRequest))).second["status"], 0);
  EXPECT_TRUE(sim_->Get("/sim/knobs")["knobs"].empty());
}

TEST_F(FacePaySimTest, SigtermEndsItDuringADelayedReply) {
  sim_->SetKnobs({{"getOperatekey", {{"delay_ms", 60000}}}});
  // Raw blocks until the reply comes, so it needs its own thread while this one stops the
  // simulator. Stopping may break the connection, and an exception leaving the thread would end
  // the whole test program, so it is caught there.
  std::thread request([&] {
    try {
      sim_->Raw(Info(kKeyRequest));
    } catch (const std::exception&) {
    }
  });
  // The request is in the simulator once it is recorded.
  QElapsedTimer t;
  // Stopping before the request has arrived would only test an idle simulator.
  t.start();
  while (sim_->Requests().empty() && t.elapsed() < 20000) QThread::msleep(5);
  ASSERT_FALSE(sim_->Requests().empty());
  // Restarted so that the limit below covers Stop alone, not the wait for the request.
  t.restart();
  EXPECT_EQ(sim_->Stop(), 0);
  // Far below the 60-second delay, so a simulator that sat the delay out would fail here.
  EXPECT_LT(t.elapsed(), 10000);
  // Joined only after Stop, since the request could otherwise hold the test for the full delay.
  request.join();
}

}  // namespace
