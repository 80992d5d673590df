// The DS terminal through its simulated library: what the library is given
// and what the wrapper makes of its answers; a missing library; the
// settings that name the libraries.

#include "Public/AppRunClass.h"
#include "Public/InstallKeys.h"
#include "SimLibrary.h"
#include "payment/terminals/DSPos.h"
#include "payment/common/VendorLibrary.h"
#include "payment/terminals/PosTovk.h"
#include "payment/vendor/DsCipher.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <cstring>

using nlohmann::json;
using payment::TDSPOS;
using payment::TDsDebit;
using payment::TDsSetup;

namespace {

// Sets just the port and the terminal library. The device number, service address and cipher
// library keep their defaults, since the tests here need only the card terminal.
TDsSetup TerminalOnly(int port = 3) {
  TDsSetup s;
  s.port = port;
  s.terminalLib = QString::fromLocal8Bit(DsTerminalSim());
  return s;
}

TEST(DsTerminal, APaymentFromRequestToDebit) {
  TestHome home;
  SimLibrary sim(DsTerminalSim());
  // With result_after at 3 the third poll is the first to report a result, hence two false checks
  // before the true one below.
  sim.Knobs({{"open_result", 7}, {"result_after", 3}, {"pay_type", 12}, {"card", "6222021234567890"},
             {"balance", 885000}});
  {
    // The inner scope destroys pos before the calls are read. Its destructor closes the port, so
    // DS_ClosePort can be checked as the last call.
    TDSPOS pos(TerminalOnly(5));
    EXPECT_EQ(pos.OpenPortResult(), 7);
    EXPECT_TRUE(pos.TerminalError().isEmpty());
    EXPECT_EQ(pos.SendPay("000011709267296789", Money::FromRaw(123456)), 48);
    EXPECT_FALSE(pos.CheckResult());
    EXPECT_FALSE(pos.CheckResult());
    EXPECT_TRUE(pos.CheckResult());
    TDsDebit debit;
    EXPECT_EQ(pos.ReadInfo(debit), 68);
    EXPECT_EQ(debit.payType, 12);
    EXPECT_EQ(debit.cardNo, "6222021234567890");
    // No knob sets the amount. It comes back from the request, so 123456 raw units must pass both
    // ways without rounding or scaling.
    EXPECT_EQ(debit.amount, Money::FromRaw(123456));
    EXPECT_EQ(debit.balanceAfter, Money::FromRaw(885000));
    pos.ClearRS();
    // The result was ready a moment ago, so false here shows that ClearRS discards it.
    EXPECT_FALSE(pos.CheckResult());
  }
  const json calls = sim.Calls();
  EXPECT_EQ(calls.front()["fn"], "DS_OpenPort");
  EXPECT_EQ(calls.front()["port"], 5);
  const json pay = sim.CallsOf("DS_SendPay").at(0);
  EXPECT_EQ(pay["amount"], 123456);
  EXPECT_EQ(pay["record"], "000011709267296789");
  EXPECT_EQ(calls.back()["fn"], "DS_ClosePort");
}

TEST(DsTerminal, RefusedCancelledAndDebitedAtTheCancel) {
  TestHome home;
  SimLibrary sim(DsTerminalSim());
  // A read of 68 means that a debit was filled in, 0 that there was none. A result_after of -1
  // holds the result back.
  struct Case {
    json knobs;
    int sent;
    bool resultAfterCancel;
    int read;
  } cases[] = {
      {{{"accept_code", 0}}, 0, false, 0},
      {{{"result_after", -1}}, 48, false, 0},
      {{{"result_after", -1}, {"debit_at_cancel", true}}, 48, true, 68},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.knobs.dump());
    // The first case sets accept_code to 0 and the later ones expect the default 48, so old knobs
    // must go before a case sets its own.
    sim.Reset();
    sim.Knobs(c.knobs);
    TDSPOS pos(TerminalOnly());
    EXPECT_EQ(pos.SendPay("r1", Money::FromCents(500)), c.sent);
    EXPECT_FALSE(pos.CheckResult());
    pos.SendCancel();
    // The card may be debited just as the cancel arrives. Polling again after SendCancel is what
    // finds that debit: in the third case the answer turns from false to true.
    EXPECT_EQ(pos.CheckResult(), c.resultAfterCancel);
    TDsDebit debit;
    EXPECT_EQ(pos.ReadInfo(debit), c.read);
    if (c.read != 68) {
      EXPECT_TRUE(debit.cardNo.isEmpty());
      EXPECT_EQ(debit.amount, Money());
    }
  }
}

TEST(DsTerminal, TheCardNumberIsReadWithinItsBuffer) {
  TestHome home;
  SimLibrary sim(DsTerminalSim());
  const std::string longCard(100, '7');
  sim.Knobs({{"card", longCard}});
  TDSPOS pos(TerminalOnly());
  ASSERT_EQ(pos.SendPay("r1", Money::FromCents(500)), 48);
  ASSERT_TRUE(pos.CheckResult());
  TDsDebit debit;
  EXPECT_EQ(pos.ReadInfo(debit), 68);
  // The expected length is the size the wrapper itself passed. If card_size were 20, exactly 20 of
  // the 100 sevens must come back, none lost to a terminator and none read past the end.
  const int given = sim.CallsOf("DS_ReadInfo").at(0)["card_size"];
  EXPECT_EQ(debit.cardNo, QString(given, u'7'));
}

TEST(SimulatedCipher, TheCommandLineCipherTextDeciphersAndAWrongKeyGivesNothing) {
  TestHome home;
  payment::TVendorLibrary lib;
  ASSERT_TRUE(lib.Load(QString::fromLocal8Bit(XeCryptionSim()), {"_DecryptString"}));
  const auto decrypt = lib.Function<decltype(&_DecryptString)>("_DecryptString");
  // printf '%s' 'EMPNO=1' | openssl enc -aes-128-cbc -base64 -A
  //   -K 434b38684a326e423577453479553669 -iv 31323334353637383930313233343536
  const char* sealed = "OPf3L/FgRZw9jxYkqZ0WPQ==";
  // The second key differs in its last character. The third key and the last IV have 15
  // characters, one short of the 16 that AES-128-CBC needs.
  struct Case {
    const char* key;
    const char* iv;
    const char* plain;  // nullptr: nothing
  } cases[] = {{"CK8hJ2nB5wE4yU6i", "1234567890123456", "EMPNO=1"},
               {"CK8hJ2nB5wE4yU6j", "1234567890123456", nullptr},
               {"CK8hJ2nB5wE4yU6", "1234567890123456", nullptr},
               {"CK8hJ2nB5wE4yU6i", "123456789012345", nullptr}};
  for (const auto& c : cases) {
    // Filled beforehand so that a failed call has to write the empty string itself.
    char out[64] = "stale";
    const int32_t n = decrypt(sealed, c.key, 0, 0, 0, c.iv, 0, out, sizeof out);
    if (c.plain != nullptr) {
      EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.plain))) << c.key;
      EXPECT_STREQ(out, c.plain);
    } else {
      EXPECT_EQ(n, 0) << c.key << " " << c.iv;
      EXPECT_STREQ(out, "");
    }
  }
}

TEST(TerminalLibraries, MissingOnesAreNamedAndEveryCallFails) {
  TestHome home;
  struct Case {
    QString setting;
    const char* named;
  } cases[] = {{QString(), "no library file"},
               {QStringLiteral("Lib/ConnDS.so"), "Lib/ConnDS.so"},
               // A library that lacks the functions.
               {QString::fromLocal8Bit(XeCryptionSim()), "DS_SendPay"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.toStdString());
    TDsSetup s = TerminalOnly();
    s.terminalLib = c.setting;
    // Construction succeeds without a usable library. The reason is kept in TerminalError, and the
    // calls below return the same 0 and false as a refused payment.
    TDSPOS ds(s);
    EXPECT_TRUE(ds.TerminalError().contains(c.named)) << ds.TerminalError().toStdString();
    EXPECT_EQ(ds.SendPay("r1", Money::FromCents(500)), 0);
    EXPECT_FALSE(ds.CheckResult());
    TDsDebit debit;
    EXPECT_EQ(ds.ReadInfo(debit), 0);
    ds.SendCancel();
    ds.ClearRS();

    // The other terminal wrapper gets the same setting but reports the failure as 9001 from its
    // calls.
    payment::TPos_TOVK pos(3, c.setting);
    EXPECT_FALSE(pos.LibraryError().isEmpty());
    EXPECT_EQ(pos.PayRequest(1, 100, 0, {}, false), 9001);
    payment::TPosQueryResult q;
    EXPECT_EQ(pos.PayQuery(1, q), 9001);
    EXPECT_EQ(pos.PayCancel(1), 9001);
  }
}

TEST(TerminalLibraries, TheSettingsNameThem) {
  TestHome home;
  home.WriteGbk("SYSTEM.INI",
                "[SYSTEM]\nsDeviceNo=DEV01\nsReaderPort=COM5\nsDsPayUrl=https://pay.example/ds\n"
                "sDsLib=Lib/ConnDS.so\nsDsCipherLib=Lib/XECryption.so\nsPosLib=/opt/tovk/ConnPos.so\n");
  TAppRunClass context;
  ASSERT_TRUE(context.LoadSysPara());
  const TDsSetup s = TDsSetup::FromSettings(*context.Para());
  EXPECT_EQ(s.deviceNo, "DEV01");
  EXPECT_EQ(s.port, 5);
  EXPECT_EQ(s.payUrl, "https://pay.example/ds");
  EXPECT_EQ(s.terminalLib, "Lib/ConnDS.so");
  EXPECT_EQ(s.cipherLib, "Lib/XECryption.so");
  EXPECT_EQ(context.Para()->sPosLib, "/opt/tovk/ConnPos.so");
  // Empty by default: no device library is loaded unless a site names one.
  const TRunPara defaults;
  EXPECT_TRUE(defaults.sDsLib.isEmpty() && defaults.sDsCipherLib.isEmpty() &&
              defaults.sPosLib.isEmpty());
}

TEST(SimulatedLibraries, TheControlFileIsAppliedWhenItChanges) {
  TestHome home;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(setenv("VELMORA_SIM_DIR", dir.path().toLocal8Bit().constData(), 1), 0);
  SimLibrary sim(DsTerminalSim());
  auto write = [&](const QByteArray& text) {
    QFile f(dir.filePath("dsterminal-sim.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  // Built before the control file is written, so the knob can only take effect by being read at a
  // later call.
  TDSPOS pos(TerminalOnly());
  write(R"({"knobs":{"accept_code":21}})");
  EXPECT_EQ(pos.SendPay("r1", Money::FromCents(1)), 21);
  // This text is exactly as long as the first one, so the change cannot be recognised by the
  // file's size.
  write(R"({"knobs":{"accept_code":48}})");
  EXPECT_EQ(pos.SendPay("r2", Money::FromCents(1)), 48);
  EXPECT_EQ(pos.SendPay("r3", Money::FromCents(1)), 48);
  QFile log(dir.filePath("dsterminal-sim.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // Without trimmed() the final newline would leave an empty last piece that does not parse as
  // JSON. pos is still alive, so no port close is logged after r3.
  const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(json::parse(lines.back().toStdString())["record"], "r3");
  unsetenv("VELMORA_SIM_DIR");
}

}  // namespace
