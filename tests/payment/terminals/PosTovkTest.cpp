// The Tovk POS terminal through its simulated library: the request texts as
// the library gets them, the reply statuses, the query figures, the port and
// the transaction numbers.

#include "Public/LogUtils.h"
#include "SimLibrary.h"
#include "payment/terminals/PosTovk.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;
using payment::TPos_TOVK;
using payment::TPosQueryResult;

namespace {

// The library path is read in the local 8-bit encoding, as SimLibrary reads it, so the wrapper and
// the test name the same file and share one loaded instance.
QString Lib() { return QString::fromLocal8Bit(PosTerminalSim()); }

// The request is compared as text, so the key order and the left-out fields count too. In the
// first case a zero count, an empty password and a false flag add nothing to the body; in the
// second they follow as bpass, lpass and spass, and lpass stays a string, which keeps the leading
// zero of 0427.
TEST(PosTovk, RequestsAsTheLibraryGetsThem) {
  TestHome home;
  SimLibrary sim(PosTerminalSim());
  TPos_TOVK pos(3, Lib());
  TPosQueryResult q;
  struct Case {
    std::function<int()> call;
    const char* fn;
    const char* request;
  } cases[] = {
      {[&] { return pos.PayRequest(1, 1250, 0, {}, false); }, "POS_PayRequest",
       R"({"no":1,"pay":1250})"},
      {[&] { return pos.PayRequest(65535, 7, 4, "0427", true); }, "POS_PayRequest",
       R"({"no":65535,"pay":7,"bpass":true,"lpass":"0427","spass":4})"},
      {[&] { return pos.PayQuery(1, q); }, "POS_PayQuery", R"({"no":1})"},
      {[&] { return pos.PayCancel(2); }, "POS_PayCancel", R"({"no":2})"},
  };
  for (const auto& c : cases) {
    // POS_PayRequest comes up in two cases; without clearing, the second would find two recorded
    // calls and fail the size check.
    sim.Control({{"clear_calls", true}});
    EXPECT_EQ(c.call(), 9000) << c.request;
    const json calls = sim.CallsOf(c.fn);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["request_text"], c.request);
  }
}

TEST(PosTovk, StatusesOfTheReply) {
  TestHome home;
  SimLibrary sim(PosTerminalSim());
  TPos_TOVK pos(3, Lib());
  struct Case {
    // A "text" fault stands in for the library's reply. Only an object with a whole-number status
    // gives its own status; text, a fraction, an array or broken JSON ends as 9001.
    json fault;
    int status;
  } cases[] = {
      {{{"text", R"({"status":9100})"}}, 9100},
      {{{"text", R"({"status":9252,"msg":"请输入密码"})"}}, 9252},
      {{{"no_status", true}}, 9001},
      {{{"text", R"({"status":"9000"})"}}, 9001},
      {{{"text", R"({"status":9000.5})"}}, 9001},
      {{{"text", "<html>"}}, 9001},
      {{{"text", ""}}, 9001},
      {{{"text", "[9000]"}}, 9001},
      // Fills the whole reply buffer with no NUL: read within it, unreadable.
      {{{"text", R"({"status":9000,"pad":")" + std::string(5000, 'x') + "\"}"}}, 9001},
  };
  for (const auto& c : cases) {
    // The trace is cut to 80 characters because the reply that fills the buffer is over 5000 long.
    SCOPED_TRACE(c.fault.dump().substr(0, 80));
    sim.Knobs({{"faults", {{"POS_PayCancel", c.fault}}}});
    EXPECT_EQ(pos.PayCancel(1), c.status);
    sim.Knobs({{"faults", nullptr}});
  }
}

TEST(PosTovk, AQueryFillsItsFiguresOnlyWhenDone) {
  TestHome home;
  SimLibrary sim(PosTerminalSim());
  // The script gives the three queries below their statuses in turn: 9100, 9208, then 9000. The
  // amount is not among the knobs; it comes from the 1250 cents of the payment request.
  sim.Knobs({{"scripts", {{9100, 9208, 9000}}}, {"card", "6222020000000001"},
             {"name", "张三"}, {"balance", 5000}});
  TPos_TOVK pos(3, Lib());
  ASSERT_EQ(pos.PayRequest(1, 1250, 0, {}, false), 9000);
  for (int expected : {9100, 9208}) {
    // Every figure starts with an old value, so the checks below prove that an unfinished query
    // clears them instead of leaving a former customer's data.
    TPosQueryResult q{"old card", "old name", Money::FromCents(1), Money::FromCents(2)};
    EXPECT_EQ(pos.PayQuery(1, q), expected);
    EXPECT_TRUE(q.cardNo.isEmpty());
    EXPECT_TRUE(q.holderName.isEmpty());
    EXPECT_EQ(q.amount, Money());
    EXPECT_EQ(q.balance, Money());
  }
  TPosQueryResult q;
  EXPECT_EQ(pos.PayQuery(1, q), 9000);
  EXPECT_EQ(q.cardNo, "6222020000000001");
  EXPECT_EQ(q.holderName, "张三");
  EXPECT_EQ(q.amount, Money::FromCents(1250));
  EXPECT_EQ(q.balance, Money::FromCents(5000));
}

// The reply parser is called directly here, without a library. A card sent as the number 6222
// becomes text, and 1.0e3 is accepted as 1000 cents because it is whole. At status 9100 the
// figures sent along are dropped.
TEST(PosTovk, ReadingTheQueryReply) {
  struct Case {
    const char16_t* reply;
    int status;  // 0: unreadable
    const char* card;
    int64_t payCents, balanceCents;
  } cases[] = {
      {uR"({"status":9000,"card":"123","name":"李四","pay":1250,"balance":10})", 9000, "123", 1250, 10},
      {uR"({"status":9000,"card":6222,"pay":1.0e3,"balance":0})", 9000, "6222", 1000, 0},
      // Done, but without the amount taken: nothing can be recorded from it.
      {uR"({"status":9000,"card":"123","balance":10})", 0, "", 0, 0},
      {uR"({"status":9000,"card":"123","pay":"12.50","balance":10})", 0, "", 0, 0},
      {uR"({"status":9100,"card":"123","pay":1250,"balance":10})", 9100, "", 0, 0},
      {uR"({"card":"123"})", 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.reply);
    const auto r = payment::ReadPosReply(text, true);
    // An unreadable reply gives no value at all, which the table writes as status 0; such rows
    // have nothing more to compare.
    ASSERT_EQ(r.has_value(), c.status != 0) << text.toStdString();
    if (!r) continue;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->query.cardNo, c.card);
    EXPECT_EQ(r->query.amount, Money::FromCents(c.payCents));
    EXPECT_EQ(r->query.balance, Money::FromCents(c.balanceCents));
  }
  // Requests and cancels read only the status.
  EXPECT_EQ(payment::ReadPosReply(u"{\"status\":9000}", false)->status, 9000);
}

// With port 0 the constructor makes no library call, yet a payment still goes through as the first
// and only call.
TEST(PosTovk, PortZeroOpensNothing) {
  TestHome home;
  SimLibrary sim(PosTerminalSim());
  struct Case {
    int port;
    size_t opens;
  } cases[] = {{0, 0}, {3, 1}, {12, 1}};
  for (const auto& c : cases) {
    sim.Reset();
    {
      TPos_TOVK pos(c.port, Lib());
      const json opens = sim.CallsOf("POS_OpenPort");
      ASSERT_EQ(opens.size(), c.opens) << c.port;
      if (c.opens == 1) {
        EXPECT_EQ(opens[0]["port"], c.port);
      }
      if (c.port == 0) {
        EXPECT_TRUE(sim.Calls().empty());
        EXPECT_EQ(pos.PayRequest(1, 100, 0, {}, false), 9000);
        EXPECT_EQ(sim.Calls().size(), 1u);
      }
    }
    // The inner block has destroyed the wrapper by now, so its last call is on record. The close
    // is expected for port 0 as well, though no port was opened.
    EXPECT_EQ(sim.Calls().back()["fn"], "POS_ClosePort");
  }
}

// Zero means that no number has been given out yet, and the wrap from 65535 goes to 1, never back
// to 0. TransactionNo only reads the current number; NextTransactionNo advances it.
TEST(PosTovk, TransactionNumbersRunFromOneTo65535ThenOne) {
  TestHome home;
  TPos_TOVK pos(0, QString());
  EXPECT_EQ(pos.TransactionNo(), 0);
  EXPECT_EQ(pos.NextTransactionNo(), 1);
  EXPECT_EQ(pos.TransactionNo(), 1);
  // ASSERT ends the test at the first wrong number instead of reporting tens of thousands of
  // failures.
  for (int i = 2; i <= 65535; ++i) ASSERT_EQ(pos.NextTransactionNo(), i);
  EXPECT_EQ(pos.NextTransactionNo(), 1);
  EXPECT_EQ(pos.NextTransactionNo(), 2);
}

TEST(PosTovk, ThePinIsNeverLogged) {
  TestHome home;
  SimLibrary sim(PosTerminalSim());
  QStringList lines;
  SetDebugSink([&](QStringView line) { lines << line.toString(); });
  TPos_TOVK pos(3, Lib());
  // An unreadable reply drives the request into its error path, where the log would be most likely
  // to quote what was sent.
  sim.Knobs({{"faults", {{"POS_PayRequest", {{"text", "garbled"}}}}}});
  EXPECT_EQ(pos.PayRequest(1, 100, 6, "918273", true), 9001);
  // The sink holds a reference to the local list, so it has to go before the test returns.
  ResetDebugSink();
  // Without at least one logged line the next check would pass on an empty log. The last check
  // shows that the library did receive the PIN.
  EXPECT_FALSE(lines.isEmpty());
  EXPECT_FALSE(lines.join(u'\n').contains("918273")) << lines.join(u'\n').toStdString();
  EXPECT_EQ(sim.CallsOf("POS_PayRequest").at(0)["request"]["lpass"], "918273");
}

}  // namespace
