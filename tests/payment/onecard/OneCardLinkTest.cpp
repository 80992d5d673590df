// The one-card link against a recording transport, on a real SQLite
// database: every message the server sends and the answer it gets, and the
// messages the terminal sends on its own.
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "platform/Gbk.h"
#include "platform/ProfileIni.h"
#include "platform/SystemClock.h"
#include "support/TestHome.h"

#include <QDateTime>

namespace onecard {
namespace {

using namespace std::chrono_literals;

// Gives each test a link attached to its own PaymentHome, with the fake transport in place of a
// socket. No test here moves the clock, so times in State() are checked only for being set or not.
class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeLink(QStringLiteral("[SYSTEM]\nsPosID=00001\nsCardIP=10.0.0.9\niCardPort=41489\n"));
  }
  // Replaces the whole set-up, so a test can call it again with other settings. The old link goes
  // before the home because it is attached to that home's context, and the old home goes before
  // the new one is built. The transport is new as well, so Sent() starts empty.
  void MakeLink(const QString& ini) {
    link.reset();
    home.reset();
    home = std::make_unique<PaymentHome>(ini);
    transport = std::make_shared<FakeTransport>();
    TOneCardLink::TOptions options;
    options.clock = clock.Clock();
    // Reads haveAdapter at the time of the call, so a test can switch the adapter off after the
    // link was made.
    options.adapters = [this](TAdapterInfo& a) {
      if (!haveAdapter) return false;
      a = TestAdapter();
      return true;
    };
    options.heartbeatPause = 0ms;
    link = std::make_unique<TOneCardLink>(transport, options);
    // Connect() hands the transport the address from the attached context's settings, so Attach()
    // has to come first.
    link->Attach(home->context);
    link->Connect();
  }
  void TearDown() override {
    link.reset();
    home.reset();
  }
  // The server sends one frame in one piece.
  void Serve(int command, const QByteArray& data) {
    // Runs the link's callback in the test's own thread. When it returns, the answer is already in
    // Sent(), which is why the tests check at once without waiting.
    transport->Receive(ServerFrame(command, data));
  }

  // Declared before the link so that it outlives it: the function given to the options holds a
  // pointer to this object.
  FakeClock clock;
  bool haveAdapter = true;
  std::unique_ptr<PaymentHome> home;
  std::shared_ptr<FakeTransport> transport;
  std::unique_ptr<TOneCardLink> link;
};

// Address and port come from the ini text of SetUp(). The timeout of 10000 ms is not in that text.
TEST_F(LinkTest, ConnectRegistersTheCallbackAndTheServersAddress) {
  EXPECT_EQ(transport->address, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(transport->port, 41489);
  EXPECT_EQ(transport->timeoutMs, 10000);
}

TEST_F(LinkTest, EachSendIsLoggedWithItsCommandWhateverItGave) {
  // OnSend() still records the frame but returns false, as a failed send would. The log line and
  // HeartbeatSentTime must appear all the same; only the return value tells the caller of the
  // failure.
  transport->accept = false;
  EXPECT_FALSE(link->SendHeartbeat());
  EXPECT_TRUE(home->CardLogText().contains(
      QStringLiteral("Send|T|[29]AA000C000000000000B6AA09001D00010011223384BB")));
  EXPECT_TRUE(link->State().HeartbeatSentTime);
}

TEST_F(LinkTest, ParametersStoreTheMachineNumber) {
  // The machine number is the last two of the 14 data bytes, high byte first: 01 2C is 1 * 256 +
  // 44 = 300. It has to reach both the parameters in memory and SYSTEM.INI, and the answer is
  // command 5 with the data 11.
  Serve(4, QByteArray(12, '\0') + HexBytes("012C"));
  EXPECT_EQ(home->context.Para()->kdj, 300);
  const auto ini = platform::ProfileIni::Load(home->File(QStringLiteral("SYSTEM.INI")));
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->ReadInteger(u"SYSTEM", u"kdj", 0), 300);
  ASSERT_EQ(transport->SentOf(5).size(), 1);
  EXPECT_EQ(transport->SentOf(5)[0], QStringLiteral("AA0009000000000000B3AA06000500011117DE"));
}

// One block of cards and its effect. The sub byte is 11 to add and 22 to delete. The answer holds
// the result (11 done, 22 failed), the sub byte again, and the first card of the block, high byte
// first whatever the kind. Class 0 is the black list, 1 the white list.
struct ListCase {
  const char* name;
  int command;  // 6 black, 8 white
  uint8_t sub;
  int kind;                                     // iTypeIndex: card byte order
  std::vector<std::pair<QString, int>> before;  // card, class
  std::vector<uint32_t> cards;
  const char* ack;  // the answer's data
  std::vector<std::pair<QString, int>> after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes. It has to stay in the namespace of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class CardList : public LinkTest, public testing::WithParamInterface<ListCase> {};

// Writes each card as four bytes: 10002 is 0x2712, so 00 00 27 12, or 12 27 00 00 when
// littleEndian is set.
QByteArray Cards(const std::vector<uint32_t>& cards, bool littleEndian) {
  QByteArray out;
  for (uint32_t c : cards) {
    for (int i = 0; i < 4; ++i) {
      const int shift = littleEndian ? 8 * i : 24 - 8 * i;
      out += static_cast<char>((c >> shift) & 0xFF);
    }
  }
  return out;
}

TEST_P(CardList, ChangesTheListsAndAnswersWhetherEveryCardWasDone) {
  const ListCase& c = GetParam();
  // The byte order depends on a setting, so the link from SetUp() is replaced by one with this
  // case's iTypeIndex.
  MakeLink(QStringLiteral("[SYSTEM]\nsPosID=00001\niTypeIndex=%1\n").arg(c.kind));
  // Fills the lists directly, not through the link, so no answer is sent before the message under
  // test.
  for (const auto& [card, cls] : c.before) {
    TBAWListItem item;
    item.CardNo = card;
    item.bClass = static_cast<uint8_t>(cls);
    ASSERT_TRUE(home->context.FBAWLists->Add(item));
  }
  Serve(c.command, QByteArray(1, static_cast<char>(c.sub)) + Cards(c.cards, c.kind == 2));
  const QStringList acks = transport->SentOf(c.command + 1);
  ASSERT_EQ(acks.size(), 1);
  EXPECT_EQ(DataOf(acks[0]), HexBytes(c.ack));
  // Loads the lists afresh from the database, which shows that the change was stored and not just
  // made in the context's own lists.
  TBAWLists stored(home->pool);
  ASSERT_TRUE(stored.LoadFromDB());
  std::vector<std::pair<QString, int>> after;
  for (const auto& item : stored.Items()) after.emplace_back(item.CardNo, item.bClass);
  // Makes the comparison independent of the load order. Card numbers sort as text here, so a case
  // with several cards must list them in text order in its after field.
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, c.after);
}

// Two results are easy to miss. Adding a black-listed card to the white list is answered as done,
// yet the card stays black. In the last case card 7 is deleted although card 8 is unknown: a
// failure turns the answer into 22 but does not undo the other cards.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CardList,
    testing::Values(
        ListCase{"BlackAddBigEndian",
                 6,
                 0x11,
                 0,
                 {},
                 {10002, 70000},
                 "1111 00002712",
                 {{"10002", 0}, {"70000", 0}}},
        ListCase{"BlackAddLittleEndianOnKind2",
                 6,
                 0x11,
                 2,
                 {},
                 {10002},
                 "1111 00002712",
                 {{"10002", 0}}},
        ListCase{"WhiteAdd", 8, 0x11, 0, {}, {5}, "1111 00000005", {{"5", 1}}},
        ListCase{"DeleteOfAnUnknownCardFails", 6, 0x22, 0, {}, {10002}, "2222 00002712", {}},
        ListCase{"DeleteRemovesWhateverItsList",
                 6,
                 0x22,
                 0,
                 {{"10002", 1}},
                 {10002},
                 "1122 00002712",
                 {}},
        ListCase{"WhiteAddOfABlackListedCardCountsAndAddsNothing",
                 8,
                 0x11,
                 0,
                 {{"10002", 0}},
                 {10002},
                 "1111 00002712",
                 {{"10002", 0}}},
        ListCase{"OneFailureFailsTheBlock", 6, 0x22, 0, {{"7", 0}}, {7, 8}, "2222 00000007", {}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// 62 is the most cards one packet can hold: 1 + 62 * 4 = 249 data bytes give a length byte of 254,
// and a 63rd card would take it past 255. The frame adds 18 bytes around the data, so 267.
TEST_F(LinkTest, ABlockOf62CardsIsTakenWhole) {
  std::vector<uint32_t> cards;
  for (uint32_t i = 0; i < 62; ++i) cards.push_back(900000 + i);
  const QByteArray frame = ServerFrame(6, QByteArray(1, '\x11') + Cards(cards, false));
  ASSERT_EQ(frame.size(), 267);
  // In pieces, as a slow network cuts it.
  for (qsizetype at = 0; at < frame.size(); at += 100) transport->Receive(frame.mid(at, 100));
  ASSERT_EQ(transport->SentOf(7).size(), 1);
  // 0x0DBBA0 is 900000, the first card of the block.
  EXPECT_EQ(DataOf(transport->SentOf(7)[0]), HexBytes("1111 000DBBA0"));
  EXPECT_EQ(home->context.FBAWLists->Count(), 62);
}

TEST_F(LinkTest, SignInRequestIsAnsweredWithTheSignIn) {
  Serve(10, HexBytes("11"));
  const QStringList signIns = transport->SentOf(11);
  ASSERT_EQ(signIns.size(), 1);
  // After 22 11 22 the data holds the adapter's MAC address, A211 (port 41489), the adapter's
  // address C0A80117, the mask, the gateway and the server's address 0A000009, which is 10.0.0.9.
  EXPECT_EQ(signIns[0],
            QStringLiteral("AA0027000000000000D1AA24000B00012211220A1B2C3D4E5FA211C0A80117"
                           "FFFFFF00C0A801010A000009000000004960"));
  EXPECT_TRUE(link->State().SignInTime);
}

// The sign-in carries the adapter's data and the server's address as four bytes. Without an
// adapter, or with a name such as cards.local in sCardIP, it cannot be filled in, so SendSignIn()
// returns false and SignInTime stays unset.
TEST_F(LinkTest, NoSignInWithoutAnAdapterOrWithAServerName) {
  haveAdapter = false;
  EXPECT_FALSE(link->SendSignIn());
  haveAdapter = true;
  MakeLink(QStringLiteral("[SYSTEM]\nsCardIP=cards.local\n"));
  EXPECT_FALSE(link->SendSignIn());
  EXPECT_TRUE(transport->Sent().isEmpty());
  EXPECT_FALSE(link->State().SignInTime);
}

// The key A1B2C3D4E5F6 for sector 3.
const QByteArray kKeyData = HexBytes("22 A1B2C3D4E5F6 03");

TEST_F(LinkTest, KeyIsStoredScrambledAndNeverLogged) {
  // The data starts at byte 16 with 22, so a cut at 19 leaves A1 B2 in the first piece and C3 D4
  // E5 F6 in the second. Hiding the key only in complete packets would let both halves into the
  // log.
  const QByteArray frame = ServerFrame(12, kKeyData);
  // Cut inside the key: each piece is logged on its own.
  transport->Receive(frame.left(19));
  transport->Receive(frame.mid(19));
  ASSERT_EQ(transport->SentOf(13).size(), 1);
  EXPECT_EQ(DataOf(transport->SentOf(13)[0]), HexBytes("11"));
  const QByteArray stored = home->context.CSConfig.CardKeyText();
  const auto phrase = InstallKey(kKeyCardPassPhrase, u"test");
  ASSERT_TRUE(phrase);
  // The stored text is GBK bytes, so it is decoded before it is unscrambled with the install's
  // pass phrase.
  EXPECT_EQ(UnscrambleText(platform::GbkDecode(stored), *phrase), QStringLiteral("A1B2C3D4E5F6"));
  EXPECT_EQ(home->context.CSConfig.Sector(), 3);
  // On the disk as well.
  TCSConfig onDisk;
  ASSERT_TRUE(onDisk.Load(home->File(QStringLiteral("Para/CSConfig.occ"))));
  EXPECT_EQ(onDisk.CardKeyText(), stored);
  const QString log = home->CardLogText();
  // The twelve stars stand for the twelve hex digits of the key; the kind byte 22 and the sector
  // 03 stay readable.
  EXPECT_TRUE(log.contains(QStringLiteral("Rece|A|[12] AA0D000C000122************03")));
  // Covers each run of three key bytes, and the two-byte runs at the key's start and end. A1B2 is
  // just what the first piece carries.
  for (const char* part : {"A1B2C3", "B2C3D4", "C3D4E5", "D4E5F6", "A1B2", "E5F6"}) {
    EXPECT_FALSE(log.contains(QString::fromLatin1(part))) << part;
  }
}

// Only the first byte differs from kKeyData, 11 in place of 22, so the kind alone decides. Unlike
// a key that cannot be stored, this one does not get the failure answer 22 either.
TEST_F(LinkTest, KeyOfAnotherKindChangesNothingAndIsNotAnswered) {
  Serve(12, HexBytes("11 A1B2C3D4E5F6 03"));
  EXPECT_TRUE(transport->SentOf(13).isEmpty());
  EXPECT_TRUE(home->context.CSConfig.CardKeyText().isEmpty());
}

TEST_F(LinkTest, KeyWithoutThePassPhraseIsAnsweredAsFailed) {
  // The keys are emptied after the link was made, so the link has to look the pass phrase up when
  // the message arrives. Without it the key must not be stored in any form.
  SetInstallKeys(TInstallKeys());
  Serve(12, kKeyData);
  ASSERT_EQ(transport->SentOf(13).size(), 1);
  EXPECT_EQ(DataOf(transport->SentOf(13)[0]), HexBytes("22"));
  EXPECT_TRUE(home->context.CSConfig.CardKeyText().isEmpty());
}

// Stands in for the system clock so that no test changes the machine's time. It notes the time
// asked for even when it refuses, which lets a test tell a refused change from one that was never
// tried.
class RecordingClock final : public platform::TSystemClock {
 public:
  explicit RecordingClock(bool allowed) : allowed_(allowed) {}
  bool SetLocalTime(const QDateTime& local) override {
    set.push_back(local);
    return allowed_;
  }
  void BroadcastTimeChange() override {}
  std::vector<QDateTime> set;

 private:
  bool allowed_;
};

struct TimeCase {
  const char* name;
  bool allowed;
  const char* bcd;
  const char* ack;  // "" for none
  const char* logged;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeMessage : public LinkTest, public testing::WithParamInterface<TimeCase> {
 protected:
  void TearDown() override {
    // The clock is installed through a free function and not through the link, so it has to be
    // taken out here. TearDown() also runs when an ASSERT ended the test early.
    platform::SetSystemClock(nullptr);
    LinkTest::TearDown();
  }
};

// Three outcomes: the clock accepts the time (11), refuses it (22), or the time cannot be read. In
// the last case the clock is not touched and no answer goes out, just a log line.
TEST_P(TimeMessage, SetsTheClockAndSaysSo) {
  const TimeCase& c = GetParam();
  auto system = std::make_shared<RecordingClock>(c.allowed);
  platform::SetSystemClock(system);
  Serve(14, HexBytes(c.bcd));
  const QStringList acks = transport->SentOf(15);
  if (QByteArray(c.ack).isEmpty()) {
    EXPECT_TRUE(acks.isEmpty());
    EXPECT_TRUE(system->set.empty());
  } else {
    ASSERT_EQ(acks.size(), 1);
    EXPECT_EQ(DataOf(acks[0]), HexBytes(c.ack));
    ASSERT_EQ(system->set.size(), 1u);
    // The six bytes are packed decimal, year to second: 24 05 06 07 08 09 is 2024-05-06 07:08:09.
    // A refused change must have asked for the same time.
    EXPECT_EQ(system->set[0], QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
  }
  EXPECT_TRUE(home->CardLogText().contains(QString::fromUtf8(c.logged)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeMessage,
    testing::Values(TimeCase{"Set", true, "240506070809", "11",
                             "成功更新本机时间 - [2024-05-06 07:08:09]"},
                    TimeCase{"ClockNotSettable", false, "240506070809", "22",
                             "无法更新本机时间 - [2024-05-06 07:08:09]"},
                    TimeCase{"NotPackedDecimal", true, "24050A070809", "", "时间格式错误"},
                    TimeCase{"NoSuchMonth", true, "241306070809", "", "时间格式错误"}),
    [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// 17, card 10002, 12.34 charged, 50.00 left, 张三.
const QByteArray kAnswerData = HexBytes("1112270000000004D200001388D5C5C8FD");

// The card goes low byte first and the amounts high byte first: 10002 is 12 27 00 00, and 1234
// cents are 00 00 04 D2. The answer has the same layout, followed by the balance 00 00 13 88 (5000
// cents) and the name in GBK.
TEST_F(LinkTest, ConsumptionSendsTheCardAndAmountAndItsAnswerReleasesTheFlag) {
  ASSERT_TRUE(link->SendConsumption(QStringLiteral("10002"), Money::FromCents(1234)));
  ASSERT_EQ(transport->SentOf(17).size(), 1);
  EXPECT_EQ(transport->SentOf(17)[0],
            QStringLiteral("AA0011000000000000BBAA0E001100011112270000000004D2321C"));
  EXPECT_EQ(link->Request().Account, QStringLiteral("10002"));
  EXPECT_FALSE(link->Answered());
  Serve(16, kAnswerData);
  EXPECT_TRUE(link->Answered());
  const payment::TIDRecAccount a = link->Answer();
  EXPECT_EQ(a.Code, 17);
  EXPECT_EQ(a.Amount, Money::FromCents(1234));
  EXPECT_EQ(a.Balance, Money::FromCents(5000));
  EXPECT_EQ(a.Name, QStringLiteral("张三"));
  // A matching answer clears the pending request. The terminal does not confirm it, so the
  // consumption stays the only frame sent.
  EXPECT_TRUE(link->Request().Account.isEmpty());
  EXPECT_TRUE(transport->SentOf(16).isEmpty() && transport->Sent().size() == 1);
}

TEST_F(LinkTest, AnAnswerThatComesBeforeTheSendReturnsIsKept) {
  // The server is faster than the payment thread: the answer arrives while
  // the request is still being sent.
  transport->afterSend = [this](const QString& hex) {
    if (CommandOf(hex) == 17) Serve(16, kAnswerData);
  };
  // The hook runs inside OnSend(), so the whole answer is handled before SendConsumption()
  // returns. The link must therefore note the request before it sends, must not reset the answer
  // afterwards, and must not hold a lock during the send that the receiving side needs.
  ASSERT_TRUE(link->SendConsumption(QStringLiteral("10002"), Money::FromCents(1234)));
  EXPECT_TRUE(link->Answered());
  EXPECT_EQ(link->Answer().Account, QStringLiteral("10002"));
}

// Answer() changes with any card's answer, here 10002 while 77 is pending. A caller has to wait
// for Answered() before taking Answer() as the reply to its own request.
TEST_F(LinkTest, AnAnswerForAnotherCardIsKeptButReleasesNothing) {
  ASSERT_TRUE(link->SendConsumption(QStringLiteral("77"), Money::FromCents(100)));
  Serve(16, kAnswerData);
  EXPECT_FALSE(link->Answered());
  EXPECT_EQ(link->Answer().Account, QStringLiteral("10002"));
  EXPECT_EQ(link->Request().Account, QStringLiteral("77"));
}

// With iIDVer=0 the two amounts swap places: the same bytes now give 1234 cents as the balance and
// 5000 as the amount charged.
TEST_F(LinkTest, IdVerZeroReadsTheBalanceFirst) {
  MakeLink(QStringLiteral("[SYSTEM]\niIDVer=0\n"));
  link->SendConsumption(QStringLiteral("10002"), Money::FromCents(1234));
  Serve(16, kAnswerData);
  EXPECT_EQ(link->Answer().Balance, Money::FromCents(1234));
  EXPECT_EQ(link->Answer().Amount, Money::FromCents(5000));
}

TEST_F(LinkTest, ACardNumberTheServerCannotChargeIsRefused) {
  // The card has to fit four unsigned bytes, so 4294967295 is the largest and 4294967296 is one
  // too many. Empty, non-decimal and negative texts are refused too, before anything is sent.
  for (const char* card : {"", "12ab", "4294967296", "-1"}) {
    EXPECT_FALSE(link->SendConsumption(QString::fromLatin1(card), Money::FromCents(100))) << card;
  }
  EXPECT_FALSE(link->SendConsumption(QStringLiteral("5"), Money::FromCents(-1)));
  EXPECT_TRUE(transport->Sent().isEmpty());
}

TEST_F(LinkTest, HeartbeatAnswerIsTimed) {
  EXPECT_FALSE(link->State().HeartbeatAnsweredTime);
  // 28 is the server's answer to the terminal's heartbeat, command 29.
  Serve(28, HexBytes("11"));
  EXPECT_TRUE(link->State().HeartbeatAnsweredTime);
  EXPECT_TRUE(link->State().LastFrameTime);
}

struct ShortCase {
  const char* name;
  int command;
  int dataBytes;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortPacket : public LinkTest, public testing::WithParamInterface<ShortCase> {};

// Each case is one data byte short of what its command needs: 14, 8, 6, 13 and 3. ServerFrame()
// still writes matching lengths and sums, so the frame itself is good and only the handler for the
// command can reject it.
TEST_P(ShortPacket, IsDroppedWithALogLineAndNoAnswer) {
  const ShortCase& c = GetParam();
  // Filled with 22, the kind byte a key message needs, so the key case is dropped for its length
  // and not for its kind.
  QByteArray data(c.dataBytes, '\x22');
  Serve(c.command, data);
  EXPECT_TRUE(transport->Sent().isEmpty());
  EXPECT_FALSE(link->Answered());
  EXPECT_TRUE(home->CardLogText().contains(QStringLiteral("Rece|E|[%1]").arg(c.command)));
}

INSTANTIATE_TEST_SUITE_P(Table, ShortPacket,
                         testing::Values(ShortCase{"Params", 4, 13}, ShortCase{"Key", 12, 7},
                                         ShortCase{"Time", 14, 5}, ShortCase{"Answer", 16, 12},
                                         ShortCase{"Ack", 124, 2}),
                         [](const testing::TestParamInfo<ShortCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LinkTest, FramesCutAnywhereOrSentTogetherAreHandledInOrder) {
  const QByteArray stream = HexBytes("0102") + ServerFrame(10, HexBytes("11")) +
                            ServerFrame(4, QByteArray(12, '\0') + HexBytes("0007"));
  // The stream has 2 stray bytes, a frame of 19 and one of 32, so the cut runs from 0 to 53, and
  // at both ends one piece is empty. The link is the same in all rounds, so bytes left over from
  // one round would disturb the next.
  for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
    transport->ClearSent();
    transport->Receive(stream.left(cut));
    transport->Receive(stream.mid(cut));
    const QStringList sent = transport->Sent();
    ASSERT_EQ(sent.size(), 2) << cut;
    EXPECT_EQ(CommandOf(sent[0]), 11) << cut;
    EXPECT_EQ(CommandOf(sent[1]), 5) << cut;
  }
}

TEST_F(LinkTest, AFrameWithAWrongSumIsNotAnswered) {
  QByteArray bad = ServerFrame(10, HexBytes("11"));
  // Here the packet sum goes from 1C to 1D and the payload sum from E8 to E9. The payload sum thus
  // matches again, and only the packet's own sum can reject the frame.
  bad[bad.size() - 2] = static_cast<char>(bad[bad.size() - 2] ^ 1);  // packet sum
  bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 1);  // payload sum follows
  transport->Receive(bad);
  QByteArray badFrame = ServerFrame(10, HexBytes("11"));
  badFrame[badFrame.size() - 1] = static_cast<char>(badFrame[badFrame.size() - 1] ^ 1);
  // Now only the payload sum is wrong. The good frame right behind it must still be read, which
  // HeartbeatAnsweredTime shows.
  transport->Receive(badFrame + ServerFrame(28, HexBytes("11")));
  EXPECT_TRUE(transport->Sent().isEmpty());
  EXPECT_TRUE(link->State().HeartbeatAnsweredTime);
}

// ---- uploads ----

TEST_F(LinkTest, UploadSendsTheFirstWaitingTradeUnderItsOwnPosCode) {
  const int code = home->AddTrade(1);
  ASSERT_GT(code, 0);
  home->AddTrade(2);
  ASSERT_TRUE(link->UploadTradeRecord());
  const QStringList sent = transport->SentOf(125);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(DataOf(sent[0]).size(), 31);
  // Hex digits 28 to 31 are the POS number, the two bytes after the command.
  EXPECT_EQ(sent[0].mid(28, 4), QStringLiteral("0001"));
  EXPECT_EQ(link->State().InFlightCode, code);
  // Reads 1 although two trades were added, so do not take it for the number of trades in the
  // table.
  EXPECT_EQ(link->State().WaitingCount, 1);
  EXPECT_TRUE(link->State().LastUploadTime);
}

// -1 means that no record is in flight. After a failed send no ack can be expected, so the code
// must not be kept.
TEST_F(LinkTest, AnUploadThatCouldNotBeSentIsNotInFlight) {
  home->AddTrade(1);
  transport->accept = false;
  EXPECT_FALSE(link->UploadTradeRecord());
  EXPECT_EQ(link->State().InFlightCode, -1);
  EXPECT_EQ(link->State().WaitingCount, 1);
}

TEST_F(LinkTest, AnUnsignedTradeGoesAsCommand225) {
  // The second argument is the sign flag: 0 sends the trade as 225, the default as 125.
  home->AddTrade(1, 0);
  ASSERT_TRUE(link->UploadTradeRecord());
  EXPECT_EQ(transport->SentOf(225).size(), 1);
}

TEST_F(LinkTest, KindTwoSendsOnlySignedTradesWithoutBackInTheLongLayout) {
  MakeLink(QStringLiteral("[SYSTEM]\nsPosID=00001\niTypeIndex=2\n"));
  // Each of these three trades misses one condition: not signed, with back, or from another
  // terminal. Nothing is left to send, so the call returns false. The fourth meets them all and
  // goes out with 32 data bytes, one more than UploadTradeRecord() sends.
  home->AddTrade(1, 0);
  home->AddTrade(2, 1, 1);
  home->AddTrade(3, 1, 0, QStringLiteral("00002"));  // another terminal's
  EXPECT_FALSE(link->UploadTradeRecordEx());
  EXPECT_EQ(link->State().WaitingCount, 0);
  const int code = home->AddTrade(4);
  ASSERT_TRUE(link->UploadTradeRecordEx());
  ASSERT_EQ(transport->SentOf(125).size(), 1);
  EXPECT_EQ(DataOf(transport->SentOf(125)[0]).size(), 32);
  EXPECT_EQ(link->State().InFlightCode, code);
}

// An ack carries 11 and the low sixteen bits of the record's code, high byte first: 0x10123
// becomes 11 01 23.
QByteArray AckOf(int code) {
  return QByteArray(1, '\x11') + static_cast<char>((code >> 8) & 0xFF) +
         static_cast<char>(code & 0xFF);
}

TEST_F(LinkTest, OnlyTheAckOfTheRecordInFlightMarksIt) {
  const int code = home->AddTrade(1);
  ASSERT_TRUE(link->UploadTradeRecord());
  // The ack is well formed but names the next code. It must neither mark the trade nor end the
  // wait for the right ack.
  Serve(124, AckOf(code + 1));  // another record's
  EXPECT_EQ(home->Trade(code).Upload, 0);
  EXPECT_EQ(link->State().InFlightCode, code);
  Serve(124, AckOf(code));
  const TTRecItem marked = home->Trade(code);
  EXPECT_EQ(marked.Upload, 1);
  EXPECT_GT(marked.UpTime, 0);
  EXPECT_EQ(link->State().InFlightCode, -1);
  // A late repeat changes nothing.
  Serve(124, AckOf(code));
  EXPECT_EQ(link->State().InFlightCode, -1);
}

TEST_F(LinkTest, AckCodesCompareExactlyInTheirLowSixteenBits) {
  // Codes 0x0005, 0x0105 and 0x10123 in the table.
  home->Exec(
      {QStringLiteral("insert into sqlite_sequence (name, seq) values ('T_C_TotalRec', 4)")});
  // SQLite gives an AUTOINCREMENT table the stored seq plus one, so 4 leads to 5, 260 to 0x105
  // and, further down, 0x10122 to 0x10123.
  const int five = home->AddTrade(1);
  ASSERT_EQ(five, 5);
  home->Exec({QStringLiteral("update sqlite_sequence set seq = 260 where name = 'T_C_TotalRec'")});
  const int big = home->AddTrade(2);
  ASSERT_EQ(big, 0x105);
  // Marks the first trade as uploaded, so that the next upload takes 0x105.
  home->Exec({QStringLiteral("update T_C_TotalRec set fUpload = 1 where fCode = %1").arg(five)});
  ASSERT_TRUE(link->UploadTradeRecord());
  ASSERT_EQ(link->State().InFlightCode, 0x105);
  Serve(124, AckOf(0x05));  // "05" occurs in "105", but it is another record
  EXPECT_EQ(home->Trade(big).Upload, 0);
  Serve(124, AckOf(0x105));
  EXPECT_EQ(home->Trade(big).Upload, 1);

  home->Exec({QStringLiteral("update sqlite_sequence set seq = %1 where name = 'T_C_TotalRec'")
                  .arg(0x10122)});
  const int wide = home->AddTrade(3);
  ASSERT_EQ(wide, 0x10123);
  ASSERT_TRUE(link->UploadTradeRecord());
  // Only two bytes of the code fit into the ack, so 0x10123 is confirmed by 0x0123. The ack comes
  // as 224 here, which has to count just as 124 does.
  Serve(224, AckOf(0x0123));
  EXPECT_EQ(home->Trade(wide).Upload, 1);
}

}  // namespace
}  // namespace onecard
