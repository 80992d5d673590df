// The DS face-pay service requests and replies: the signed request texts
// byte for byte (signatures from python3 hashlib, cipher texts from the
// openssl command line), what is never sent, and the failure values against
// the face-pay simulator over HTTPS.

#include "FacePaySimHarness.h"
#include "Public/AppRunClass.h"
#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "SimLibrary.h"
#include "payment/terminals/DSPos.h"
#include "payment/terminals/DsService.h"
#include "support/TestCerts.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using nlohmann::json;
using payment::TDSPOS;
using payment::TDsSetup;

namespace {

// Enters the MAC source as MCKEY but must not appear in the text that is sent.
constexpr char kMerchant[] = "MK3vT9pQ2xL7aR1s";
// The -K value of the openssl command below is these 16 characters in hex, and its -iv value is
// kIv in the same way. Changing either one makes kOperateKeyBody stale.
constexpr char kCipher[] = "CK8hJ2nB5wE4yU6i";
constexpr char kIv[] = "1234567890123456";

// The local moment of every request below: 2024-03-01 12:34:56.789, so
// TIMESTAMP = 1709296496789 - 28800000 = 1709267696789 (beyond 32 bits).
TDateTime Moment() { return *EncodeDateTime({2024, 3, 1, 12, 34, 56, 789}); }

// python3: s = "<MAC source>"; hashlib.md5(s.encode()).hexdigest().upper()
struct Signed {
  // Name=value pairs run together without a separator, in alphabetical order of their names, with
  // the merchant key among them as MCKEY.
  const char* macSource;
  // The same pairs joined by '&'. MCKEY is left out and MAC, the digest of macSource, stands in
  // its alphabetical place.
  const char* text;
};
// This service names the account EMPNO, while the other two send the same value as ID.
const Signed kOperateKey = {
    "EMPNO=20230815MCKEY=MK3vT9pQ2xL7aR1sSERVICE_TYPE=getOperatekeyTIMESTAMP=1709267696789",
    "EMPNO=20230815&MAC=CF54EBA29DE685B06911ED90177A1B9E&SERVICE_TYPE=getOperatekey&"
    "TIMESTAMP=1709267696789"};
// OPERATEKEY is the key that the simulator hands out for the first request, so this text only
// matches when FacePay follows a successful GetOperateKey. AMOUNT is 1250 cents written with two
// decimals.
const Signed kFacePay = {
    "AMOUNT=12.50DEVICENO=DEV01ID=20230815MCKEY=MK3vT9pQ2xL7aR1sOPERATEKEY=OPK00000001"
    "RECORDID=000011709267296789SERVICE_TYPE=empFacePayTIMESTAMP=1709267696789TYPE=5USETYPE=41",
    "AMOUNT=12.50&DEVICENO=DEV01&ID=20230815&MAC=5E423FD0FFA6FD84463607BCEFE3B800&"
    "OPERATEKEY=OPK00000001&RECORDID=000011709267296789&SERVICE_TYPE=empFacePay&"
    "TIMESTAMP=1709267696789&TYPE=5&USETYPE=41"};
// The query finds a payment by device and record number. It carries neither the amount nor an
// operate key, so it can be asked without fetching a key first.
const Signed kQuery = {
    "DEVICENO=DEV01ID=20230815MCKEY=MK3vT9pQ2xL7aR1sRECORDID=000011709267296789"
    "SERVICE_TYPE=queryPayResultTIMESTAMP=1709267696789TYPE=5USETYPE=41",
    "DEVICENO=DEV01&ID=20230815&MAC=49915EA4AC11C26520B14C1C368E262C&"
    "RECORDID=000011709267296789&SERVICE_TYPE=queryPayResult&TIMESTAMP=1709267696789&TYPE=5&"
    "USETYPE=41"};
// printf '%s' "<kOperateKey.text>" | openssl enc -aes-128-cbc -base64 -A
//   -K 434b38684a326e423577453479553669 -iv 31323334353637383930313233343536
constexpr char kOperateKeyBody[] =
    "INFO=vI/eG+jdc8PB/ymTn802Q8kUxDOsy63hPN9V6BHsH1gVgAdvfjROr84PtoR3h2+cyfEIgERJrVX/"
    "5AqaFgCNGPnbrMM01g+3aJmh/g2vKbRu5EYzYZqeuSbH/lsljbRNnqH6MehmbaKg87/5OYxz5A==";

const char kAccount[] = "20230815";
const char kRecord[] = "000011709267296789";

// Collects the debug log while it lives. The sink is shared by the whole program, so two of these
// must not overlap. The lock keeps All() from reading the list while a line is being added.
class LogLines {
 public:
  LogLines() {
    SetDebugSink([this](QStringView line) {
      std::lock_guard guard(m_);
      // The view is copied because its text need not outlive the call.
      lines_ << line.toString();
    });
  }
  // The sink holds a pointer to this object, so it has to be taken out before the members are
  // destroyed.
  ~LogLines() { ResetDebugSink(); }
  QString All() {
    std::lock_guard guard(m_);
    return lines_.join(u'\n');
  }

 private:
  std::mutex m_;
  QStringList lines_;
};

TInstallKeys Keys() {
  TInstallKeys k;
  k.Set(kKeyDSMerchant, kMerchant);
  k.Set(kKeyDSCipher, kCipher);
  k.Set(kKeyDSCipherIV, kIv);
  return k;
}

// Runs the service calls against a simulator over HTTPS. Client and simulator must agree on the
// three keys and on the CA, and the clock is fixed so that the request texts can be compared with
// literals.
class DsService : public ::testing::Test {
 protected:
  // The certificates come first, because both the CA setting and the simulator need their files.
  // The simulator comes last, because it reads its keys from the file written just before.
  void SetUp() override {
    ASSERT_TRUE(MakeTestCerts(home_.File("certs"), certs_));
    UseCa(certs_.caCert);
    AppRunClass = &context_;
    SetInstallKeys(Keys());
    home_.WriteBytes("sim-keys.ini", QByteArray("[Keys]\r\nDSMerchantKey=") + kMerchant +
                                         "\r\nDSCipherKey=" + kCipher + "\r\nDSCipherIV=" + kIv +
                                         "\r\n");
    sim_ = std::make_unique<FacePaySim>(FacePaySim::Options{
        home_.File("sim-keys.ini"), certs_.serverCert, certs_.serverKey, certs_.caCert});
    ASSERT_TRUE(sim_->Started());
  }
  // context_ ends with the fixture, so the global pointer must not keep its address. The keys are
  // also global and would otherwise reach the next test.
  void TearDown() override {
    AppRunClass = nullptr;
    SetInstallKeys({});
  }

  // Writes the CA into the settings and loads them again, so a test can change the trusted CA
  // after SetUp, provided it does so before making its requests.
  void UseCa(const QString& ca) {
    home_.WriteGbk("SYSTEM.INI", "[SYSTEM]\nsPayCAFile=" + ca + "\n");
    ASSERT_TRUE(context_.LoadSysPara());
  }

  TDsSetup Setup() const {
    TDsSetup s;
    s.deviceNo = QStringLiteral("DEV01");
    s.port = 3;
    s.payUrl = sim_->Url();
    s.terminalLib = QString::fromLocal8Bit(DsTerminalSim());
    s.cipherLib = QString::fromLocal8Bit(XeCryptionSim());
    // A fixed moment gives the same TIMESTAMP on each run, and with it the same MAC and cipher
    // text.
    s.now = Moment;
    return s;
  }

  // Members are destroyed in reverse order, so the simulator goes before the home that holds its
  // key and certificate files.
  TestHome home_;
  TestCerts certs_;
  TAppRunClass context_;
  std::unique_ptr<FacePaySim> sim_;
};

TEST(DsRequest, SignatureSourceAndTextOfEachService) {
  const QString t = QStringLiteral("1709267696789");
  struct Case {
    std::vector<payment::TDsField> fields;
    Signed expected;
  } cases[] = {
      {{{"EMPNO", kAccount}, {"SERVICE_TYPE", "getOperatekey"}, {"TIMESTAMP", t}}, kOperateKey},
      {{{"AMOUNT", "12.50"},
        {"DEVICENO", "DEV01"},
        {"ID", kAccount},
        {"OPERATEKEY", "OPK00000001"},
        {"RECORDID", kRecord},
        {"SERVICE_TYPE", "empFacePay"},
        {"TIMESTAMP", t},
        {"TYPE", "5"},
        {"USETYPE", "41"}},
       kFacePay},
      {{{"DEVICENO", "DEV01"},
        {"ID", kAccount},
        {"RECORDID", kRecord},
        {"SERVICE_TYPE", "queryPayResult"},
        {"TIMESTAMP", t},
        {"TYPE", "5"},
        {"USETYPE", "41"}},
       kQuery},
  };
  for (const auto& c : cases) {
    // The fields hold neither MCKEY nor MAC. The function has to add the first to the source only
    // and the second to the text only.
    const payment::TDsRequestText r = payment::BuildDsRequest(c.fields, kMerchant);
    EXPECT_EQ(r.macSource, c.expected.macSource);
    EXPECT_EQ(r.text, c.expected.text);
  }
}

TEST(DsRequest, UnixMillisCountsTheLocalClockFrom1970) {
  // The local time is counted as if it were UTC: 08:00 on the first day gives 8 * 3600 * 1000 =
  // 28800000. The eight hours come off only when TIMESTAMP is made. The last row is 2^32 seconds,
  // which overflows a 32-bit count even before the milliseconds.
  struct Case {
    TDateParts local;
    int64_t ms;
  } cases[] = {{{1970, 1, 1, 0, 0, 0, 0}, 0},
               {{1970, 1, 1, 8, 0, 0, 0}, 28800000},
               {{2024, 3, 1, 12, 34, 56, 789}, 1709296496789},
               {{2106, 2, 7, 6, 28, 16, 0}, 4294967296000}};
  for (const auto& c : cases) {
    EXPECT_EQ(TDSPOS::UnixMillis(*EncodeDateTime(c.local)), c.ms) << c.ms;
  }
}

TEST_F(DsService, RequestsGoOutSignedEncipheredAndByteForByte) {
  TDSPOS pos(Setup());
  ASSERT_TRUE(pos.FaceServiceOn());
  QString key, msg;
  ASSERT_TRUE(pos.GetOperateKey(kAccount, key, msg)) << msg.toStdString();
  EXPECT_EQ(key, "OPK00000001");
  EXPECT_EQ(pos.FacePay(kAccount, key, kRecord, Money::FromCents(1250), msg), 0) << msg.toStdString();
  EXPECT_EQ(pos.QueryPayResult(kAccount, kRecord, msg), 0) << msg.toStdString();

  const json seen = sim_->Requests();
  // Stops here on a wrong count, because the loop indexes three entries.
  ASSERT_EQ(seen.size(), 3u);
  const Signed* expected[] = {&kOperateKey, &kFacePay, &kQuery};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i]["plain"], expected[i]->text);
    EXPECT_EQ(seen[i]["mac_ok"], true);
    EXPECT_EQ(seen[i]["version"], "HTTP/1.1");
    const json& h = seen[i]["headers"];
    EXPECT_EQ(h["Content-Type"], "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(h["User-Agent"], "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)");
    EXPECT_EQ(h["Accept"], "*/*");
    EXPECT_EQ(h["Connection"], "close");
  }
  // One unencoded form line: the cipher text's '+' and '/' arrive as they are.
  EXPECT_EQ(seen[0]["body"], kOperateKeyBody);
}

TEST_F(DsService, NothingIsSentWithoutDeviceAddressKeysOrCipher) {
  struct Case {
    const char* what;
    std::function<void(TDsSetup&, TInstallKeys&)> change;
    const char* logged;  // named in an error line
    // FaceServiceOn looks at the device number and the address. A missing key or cipher library
    // leaves it true and makes the requests fail instead.
    bool serviceOn;
  } cases[] = {
      {"no device number", [](TDsSetup& s, TInstallKeys&) { s.deviceNo.clear(); }, nullptr, false},
      {"no service address", [](TDsSetup& s, TInstallKeys&) { s.payUrl.clear(); }, nullptr, false},
      {"no merchant key", [](TDsSetup&, TInstallKeys& k) { k.Set(kKeyDSMerchant, ""); },
       "DSMerchantKey", true},
      {"no cipher key", [](TDsSetup&, TInstallKeys& k) { k.Set(kKeyDSCipher, ""); },
       "DSCipherKey", true},
      {"no IV", [](TDsSetup&, TInstallKeys& k) { k.Set(kKeyDSCipherIV, ""); }, "DSCipherIV", true},
      {"no cipher library", [](TDsSetup& s, TInstallKeys&) { s.cipherLib = "nocipher.so"; },
       "nocipher.so", true},
  };
  SimLibrary terminal(DsTerminalSim());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDsSetup setup = Setup();
    TInstallKeys keys = Keys();
    // Works on fresh copies, so one case's gap does not carry over to the next. The keys must be
    // installed after this edit and before the calls that use them.
    c.change(setup, keys);
    SetInstallKeys(keys);
    // Created before pos so that lines logged during construction are caught too.
    LogLines log;
    TDSPOS pos(setup);
    EXPECT_EQ(pos.FaceServiceOn(), c.serviceOn);
    QString key, msg;
    EXPECT_FALSE(pos.GetOperateKey(kAccount, key, msg));
    EXPECT_FALSE(msg.isEmpty());
    // A literal operate key is passed because none could be fetched. The answer is -1 and not 99:
    // nothing went out, so the payment cannot have happened.
    EXPECT_EQ(pos.FacePay(kAccount, "OPK00000001", kRecord, Money::FromCents(100), msg), -1);
    EXPECT_EQ(pos.QueryPayResult(kAccount, kRecord, msg), -1);
    // The request list is not cleared between cases, so this also covers the ones before.
    EXPECT_TRUE(sim_->Requests().empty());
    // The terminal does not need the service.
    EXPECT_EQ(pos.SendPay(kRecord, Money::FromCents(100)), 48);
    const QString lines = log.All();
    if (c.logged != nullptr) {
      EXPECT_TRUE(lines.contains("[ERROR]") && lines.contains(c.logged)) << lines.toStdString();
    }
    // The error line may name a missing key, but the values of the keys that are present must stay
    // out of the log.
    for (const char* secret : {kMerchant, kCipher, kIv}) {
      EXPECT_FALSE(lines.contains(secret)) << lines.toStdString();
    }
  }
}

TEST_F(DsService, EachFaultGivesItsFailureValue) {
  // A payment without a reply gives 99, because it may have been booked and has to be queried. An
  // unreadable or refused reply gives -1. A readable payload passes its own status on, such as 7
  // for the frozen account. The query has no 99 for a lost reply, since asking again changes
  // nothing.
  struct Case {
    const char* service;
    json knob;
    int result;           // getOperatekey: 1 true, 0 false
    const char* message;  // nullptr: any non-empty text
  } cases[] = {
      {"getOperatekey", {{"no_reply", true}}, 0, nullptr},
      {"empFacePay", {{"no_reply", true}}, 99, nullptr},
      {"queryPayResult", {{"no_reply", true}}, -1, nullptr},
      {"getOperatekey", {{"bad_data", true}}, 0, nullptr},
      {"empFacePay", {{"bad_data", true}}, -1, nullptr},
      {"queryPayResult", {{"bad_data", true}}, -1, nullptr},
      {"getOperatekey", {{"is_success_f", true}, {"msg", "人员不存在"}}, 0, "人员不存在"},
      {"empFacePay", {{"is_success_f", true}, {"msg", "余额不足"}}, -1, "余额不足"},
      {"getOperatekey", {{"status", 3}, {"message", "无此人员"}}, 0, "无此人员"},
      {"empFacePay", {{"status", 7}, {"message", "账户已冻结"}}, 7, "账户已冻结"},
      {"queryPayResult", {{"status", 5}, {"message", "处理中"}}, 5, "处理中"},
      {"getOperatekey", {{"garbage", "{}"}}, 0, nullptr},
      {"empFacePay", {{"garbage", "<html>busy</html>"}}, -1, nullptr},
      {"queryPayResult", {{"garbage", "[{\"IS_SUCCESS\":\"T\"}"}}, -1, nullptr},
      {"getOperatekey", {{"bad_mac", true}}, 0, "MAC校验失败"},
      {"empFacePay", {{"bad_mac", true}}, -1, "MAC校验失败"},
      {"empFacePay", {{"delay_ms", 300}}, 0, "支付成功"},
  };
  TDSPOS pos(Setup());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.knob.dump());
    // Lifts the previous knob. After the first row getOperatekey would otherwise still give no
    // reply, and fetching the key below would fail.
    sim_->Clear();
    QString key, msg;
    ASSERT_TRUE(pos.GetOperateKey(kAccount, key, msg)) << msg.toStdString();
    // Set after the key is fetched, so that the fault hits only the call under test.
    sim_->SetKnobs({{c.service, c.knob}});
    int result = 0;
    if (std::string(c.service) == "getOperatekey") {
      result = pos.GetOperateKey(kAccount, key, msg) ? 1 : 0;
    } else if (std::string(c.service) == "empFacePay") {
      result = pos.FacePay(kAccount, key, kRecord, Money::FromCents(1250), msg);
    } else {
      result = pos.QueryPayResult(kAccount, kRecord, msg);
    }
    EXPECT_EQ(result, c.result);
    if (c.message != nullptr) {
      EXPECT_EQ(msg, c.message);
    } else {
      EXPECT_FALSE(msg.isEmpty());
    }
  }
}

TEST_F(DsService, APaymentThatTimedOutIsFoundByTheQuery) {
  TDSPOS pos(Setup());
  QString key, msg;
  ASSERT_TRUE(pos.GetOperateKey(kAccount, key, msg));
  // Before any payment the query gives 1 for this record, which makes the 0 further down a real
  // change.
  EXPECT_EQ(pos.QueryPayResult(kAccount, kRecord, msg), 1);
  // The simulator books the payment but the client gets no timely answer, and only for one call.
  // That is the case in which 99 must not be taken as a failed payment.
  sim_->SetKnobs({{"empFacePay", {{"paid_late", true}, {"times", 1}}}});
  EXPECT_EQ(pos.FacePay(kAccount, key, kRecord, Money::FromCents(1250), msg), 99);
  EXPECT_EQ(pos.QueryPayResult(kAccount, kRecord, msg), 0);
  const json ledger = sim_->Ledger();
  // One entry shows that the query only looked the payment up and did not book it again.
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["recordid"], kRecord);
  EXPECT_EQ(ledger[0]["amount"], "12.50");
  EXPECT_EQ(ledger[0]["deviceno"], "DEV01");
}

TEST_F(DsService, AServiceTheSiteCaDidNotCertifyGetsNothing) {
  // Must come before the request: the server certificate is unchanged, but the client now trusts a
  // CA that did not sign it.
  UseCa(certs_.otherCaCert);
  TDSPOS pos(Setup());
  LogLines log;
  QString key, msg;
  EXPECT_EQ(pos.FacePay(kAccount, "OPK00000001", kRecord, Money::FromCents(1250), msg), 99);
  EXPECT_FALSE(msg.isEmpty());
  // The TLS handshake fails before any request is written. The result is still 99, the same as for
  // a lost reply.
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_TRUE(log.All().contains(QStringLiteral("[ERROR]: 异常: ") + msg)) << log.All().toStdString();
}

TEST_F(DsService, AValueThatWouldAddFieldsIsNotSent) {
  TDSPOS pos(Setup());
  QString key, msg;
  // Values go into the text unescaped, so an '&' would end the field and start another, here a
  // second EMPNO.
  EXPECT_FALSE(pos.GetOperateKey("20230815&EMPNO=1", key, msg));
  EXPECT_EQ(pos.FacePay("20230815&AMOUNT=0.01", "OPK00000001", kRecord, Money::FromCents(1250), msg),
            -1);
  // The record is R1, a NUL and 2. Taken as a C string it would end at the NUL and name the record
  // R1 instead.
  EXPECT_EQ(pos.QueryPayResult(kAccount, QStringLiteral("R1") + QChar(0) + "2", msg), -1);
  EXPECT_TRUE(sim_->Requests().empty());
}

TEST(DsReply, TheWrapperIsDroppedAndTheEnvelopeRead) {
  struct Case {
    const char* reply;
    // read says that an object was found inside the wrapper. success also needs IS_SUCCESS to be
    // the text T exactly: a lower-case t or a JSON true is read but is no success.
    bool read, success;
    const char* msg;
    const char* data;  // nullptr: none
  } cases[] = {
      {R"([{"IS_SUCCESS":"T","MSG":"","DATA":"abc"}])", true, true, "", "abc"},
      {R"(({"IS_SUCCESS":"T","MSG":"ok","DATA":"abc"}))", true, true, "ok", "abc"},
      {R"("{"IS_SUCCESS":"F","MSG":"拒绝"}")", true, false, "拒绝", nullptr},
      {R"([{"IS_SUCCESS":"t","DATA":"abc"}])", true, false, "", "abc"},
      {R"([{"IS_SUCCESS":true,"DATA":"abc"}])", true, false, "", "abc"},
      {R"([{"MSG":"m"}])", true, false, "m", nullptr},
      {R"([{"IS_SUCCESS":"T","DATA":5}])", true, true, "", nullptr},
      // Without a wrapper the braces themselves are dropped.
      {R"({"IS_SUCCESS":"T","MSG":"","DATA":"abc"})", false, false, "", nullptr},
      {R"([[1,2]])", false, false, "", nullptr},
      {"[]", false, false, "", nullptr},
      {"x", false, false, "", nullptr},
      {"", false, false, "", nullptr},
  };
  for (const auto& c : cases) {
    // The first and last characters are dropped whatever they are, so brackets, parentheses and
    // quotes all work. From [[1,2]] an array remains, which is no envelope. A DATA that is not
    // text counts as none.
    const payment::TDsEnvelope e = payment::ReadDsEnvelope(QString::fromUtf8(c.reply));
    EXPECT_EQ(e.read, c.read) << c.reply;
    EXPECT_EQ(e.success, c.success) << c.reply;
    EXPECT_EQ(e.msg, QString::fromUtf8(c.msg)) << c.reply;
    EXPECT_EQ(e.data.has_value(), c.data != nullptr) << c.reply;
    // A failed EXPECT does not stop the test, so e.data is checked again before it is
    // dereferenced.
    if (c.data != nullptr && e.data) {
      EXPECT_EQ(*e.data, c.data) << c.reply;
    }
  }
}

TEST(DsReply, ThePayloadStatusMessageAndItem) {
  struct Case {
    const char* plain;
    bool read;
    // A number or a numeric text is accepted, so "99" gives 99. A missing status, 1.5 and
    // 99999999999, which does not fit an int, give -1 while read stays true, so read alone does
    // not mean success.
    int status;
    const char* message;
    // A number is turned into text, 12 into "12", and a missing item gives an empty string.
    const char* item;
  } cases[] = {
      {R"({"status":0,"message":"成功","item":"K1"})", true, 0, "成功", "K1"},
      {R"({"status":"99","message":"超时"})", true, 99, "超时", ""},
      {R"({"message":"无状态"})", true, -1, "无状态", ""},
      {R"({"status":1.5})", true, -1, "", ""},
      {R"({"status":99999999999})", true, -1, "", ""},
      {R"({"status":0,"item":12})", true, 0, "", "12"},
      {R"([0])", false, -1, "", ""},
      {"not json", false, -1, "", ""},
  };
  for (const auto& c : cases) {
    const payment::TDsPayload p = payment::ReadDsPayload(c.plain);
    EXPECT_EQ(p.read, c.read) << c.plain;
    EXPECT_EQ(p.status, c.status) << c.plain;
    EXPECT_EQ(p.message, QString::fromUtf8(c.message)) << c.plain;
    EXPECT_EQ(p.item, c.item) << c.plain;
  }
}

}  // namespace
