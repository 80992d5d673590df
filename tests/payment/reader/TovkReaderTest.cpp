// The card reader over the simulated vendor library: opening the port, the
// physical number, the sector read with the card configuration's key, the
// offline debit, and a library that cannot be loaded.
#include "payment/reader/TovkReader.h"

#include "Public/AppRunClass.h"
#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "payment/reader/SimLibrary.h"
#include "platform/Gbk.h"
#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaProperty>

using nlohmann::json;
using payment::TCardReaderLibrary;
using payment::TTovkReader;

namespace {

const QString kDefaultKey = QStringLiteral("A0A1A2A3A4A5");
const QString kPhrase = QStringLiteral("Kp9#vT2$wQ8!rZ5@mN3&bX7*cL4^dF");
// The time every reader here is given. Its stamp is 20240315.102030, and its day matches lastMonth
// and lastDay in kUnchanged, which decides whether a payment adds to the card's day total or
// starts a new one.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 20, 30));

// Runs a real TTovkReader against the simulated library. Settings, installation keys and the debug
// sink are process-wide, so SetUp installs them and TearDown takes them away again; sim_ plays the
// card, and log_ collects the main log, which is separate from the reader's own message list.
class ReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the settings are loaded, so that anything logged while loading is collected too.
    SetDebugSink([this](QStringView line) { log_ << line.toString(); });
    Settings(QString());
    AppRunClass = &ctx_;
    TInstallKeys keys;
    keys.Set(kKeyCardDefaultSector, kDefaultKey);
    keys.Set(kKeyCardPassPhrase, kPhrase);
    SetInstallKeys(keys);
    // The card opens with the default sector key unless a test says otherwise. Later Control calls
    // change only the fields they name.
    sim_.Control({{"card", {{"present", true}, {"key", kDefaultKey.toStdString()}}}});
  }
  void TearDown() override {
    AppRunClass = nullptr;
    SetInstallKeys(TInstallKeys());
    // The sink captures this, so it has to go before log_ is destroyed.
    ResetDebugSink();
  }
  // Rewrites the whole file and loads it again, so settings from an earlier call are gone. An
  // empty text leaves the section without entries.
  void Settings(const QString& lines) {
    home_.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n") + lines);
    ASSERT_TRUE(ctx_.LoadSysPara());
  }
  std::unique_ptr<TTovkReader> Reader(int port = 3) {
    auto library = TCardReaderLibrary::Load(SimLibrary::Path());
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(library, nullptr) << Log().toStdString();
    auto reader = std::make_unique<TTovkReader>(port, library);
    reader->SetClock([] { return kNow; });
    return reader;
  }
  QString Log() const { return log_.join(u'\n'); }
  // The message texts without their time stamps.
  static QStringList Texts(const payment::TCardBase& reader) {
    QStringList texts;
    // Cuts at the first separator only, so a text with a " - " of its own, such as "SelectCard
    // Success - CSN is 305419896.", stays whole.
    for (const QString& line : reader.Messages()) texts << line.section(QStringLiteral(" - "), 1);
    return texts;
  }

  TestHome home_;
  TAppRunClass ctx_;
  SimLibrary sim_;
  QStringList log_;
};

TEST_F(ReaderTest, PropertiesArePublishedInTheirOrder) {
  auto reader = Reader();
  const QMetaObject* meta = reader->metaObject();
  QStringList names;
  // Starts at propertyOffset to leave out inherited properties, such as QObject's objectName.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    names << QString::fromLatin1(meta->property(i).name());
  }
  EXPECT_EQ(names, QStringList({"ComPort", "CardNo", "PhysicalNo", "Balance", "Times", "Name",
                                "LastMessage"}));
  EXPECT_EQ(reader->property("ComPort").toInt(), 3);
}

struct PortCase {
  const char* name;
  // The port asked for; 0 makes the reader search.
  int port;
  // Status by port number, for the ports that differ from portStatus.
  json ports;
  int portStatus;
  bool opened;
  // The port the reader reports afterwards, which is 0 when a search finds none.
  int comPort;
};

class ReaderPorts : public ReaderTest, public testing::WithParamInterface<PortCase> {};

TEST_P(ReaderPorts, OpenComport) {
  const PortCase& c = GetParam();
  sim_.Control({{"ports", c.ports}, {"portStatus", c.portStatus}});
  auto reader = Reader(c.port);
  EXPECT_EQ(reader->ComPort(), c.comPort);
  const QString text = QStringLiteral("OpenComport %1 - Comport is COM%2.")
                           .arg(c.opened ? QStringLiteral("Success") : QStringLiteral("Error"))
                           .arg(c.comPort);
  EXPECT_EQ(Texts(*reader), QStringList{text});
  // A success does not count as a last message, so after a good open it is still empty.
  EXPECT_EQ(reader->LastMessage(), c.opened ? QString() : text);
  const json opens = sim_.CallsOf("GetReadCardPort");
  // A search tries ports 0 to 15 in order and does not stop at the first that opens. That is why
  // the case with ports 3 and 5 both good ends on 5.
  if (c.port == 0) {
    ASSERT_EQ(opens.size(), 16u);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(opens[p]["port"], p);
  } else {
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["port"], c.port);
  }
  if (c.opened) {
    // The card is then read on the port that was opened.
    EXPECT_TRUE(reader->ReadCard(true));
    EXPECT_EQ(sim_.CallsOf("ReadIdCard")[0]["port"], c.comPort);
  }
}

// Statuses 0, 1 and 22 count as open, and 9 as refused. A given port that refuses is still
// reported as ComPort; only the search falls back to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderPorts,
    testing::Values(PortCase{"GivenPort", 3, json::object(), 0, true, 3},
                    PortCase{"StatusOne", 4, {{"4", 1}}, 9, true, 4},
                    PortCase{"Status22", 4, {{"4", 22}}, 9, true, 4},
                    PortCase{"PortRefusing", 4, json::object(), 9, false, 4},
                    PortCase{"SearchKeepsTheLastGoodPort", 0, {{"3", 0}, {"5", 22}}, 9, true, 5},
                    PortCase{"SearchFindsNone", 0, json::object(), 9, false, 0}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, ThePhysicalNumberWithAndWithoutBigFront) {
  // Read as delivered, 0x12345678 is 305419896. With the bytes reversed it is 0x78563412, which is
  // 2018915346.
  sim_.Control({{"card", {{"serial", 0x12345678}}}});
  Settings(QStringLiteral("bBigFront=0\n"));
  auto reader = Reader();
  ASSERT_TRUE(reader->ReadCard(true));
  EXPECT_EQ(reader->PhysicalNo(), QStringLiteral("305419896"));
  // Changed after the reader was made, so the setting has to be looked up at each read and not
  // kept from construction.
  Settings(QStringLiteral("bBigFront=1\n"));
  ASSERT_TRUE(reader->ReadCard(true));
  // The byte delivered first (0x78 on this machine) is the most significant.
  EXPECT_EQ(reader->PhysicalNo(), QStringLiteral("2018915346"));
  // The same in either byte order, so this checks the sign: a signed conversion would give -1.
  sim_.Control({{"card", {{"serial", 0xFFFFFFFFu}}}});
  ASSERT_TRUE(reader->ReadCard(true));
  EXPECT_EQ(reader->PhysicalNo(), QStringLiteral("4294967295"));
  // The three reads share one line.
  EXPECT_EQ(Texts(*reader).last(),
            QStringLiteral("ReadPhysical Success. (3 times, last 20240315.102030)"));
  // A physical-only read touches no sector.
  EXPECT_TRUE(sim_.CallsOf("SetReadPram").empty());
  EXPECT_TRUE(sim_.CallsOf("ReadIcCardMessage").empty());
}

TEST_F(ReaderTest, NoCardOrSerialZeroReadsNothing) {
  auto reader = Reader();
  ASSERT_TRUE(reader->ReadCard(true));
  // Kept to show that a failed read leaves the last physical number in place. SelectCard behaves
  // differently and clears it.
  const QString read = reader->PhysicalNo();
  sim_.Control({{"card", {{"present", false}}}});
  EXPECT_FALSE(reader->ReadCard(true));
  EXPECT_EQ(reader->LastMessage(), QStringLiteral("ReadPhysical Error."));
  sim_.Control({{"card", {{"present", true}, {"serial", 0}}}});
  // A full read this time. It stops at the zero serial, before the sector's key is sent, so
  // SetReadPram is not called.
  EXPECT_FALSE(reader->ReadCard(false));
  EXPECT_EQ(reader->LastMessage(), QStringLiteral("ReadPhysical Error - CSN is 0."));
  EXPECT_EQ(reader->PhysicalNo(), read);
  EXPECT_TRUE(sim_.CallsOf("SetReadPram").empty());
}

TEST_F(ReaderTest, SelectCardTakesTheSerialAsDelivered) {
  // The same serial as in the big-front test, here with bBigFront not set.
  sim_.Control({{"card", {{"serial", 0x12345678}}}});
  auto reader = Reader();
  ASSERT_TRUE(reader->SelectCard());
  EXPECT_EQ(reader->PhysicalNo(), QStringLiteral("305419896"));
  EXPECT_EQ(Texts(*reader).last(), QStringLiteral("SelectCard Success - CSN is 305419896."));
  sim_.Control({{"card", {{"present", false}}}});
  EXPECT_FALSE(reader->SelectCard());
  EXPECT_TRUE(reader->PhysicalNo().isEmpty());
}

TEST_F(ReaderTest, ReadsTheCardsSectorWithTheKeyNeverShown) {
  sim_.Control({{"card",
                 {{"cardNo", "20001"}, {"name", "张三"}, {"balance", 12345}, {"times", 7}}}});
  auto reader = Reader();
  ASSERT_TRUE(reader->ReadCard(false)) << reader->LastMessage().toStdString();
  EXPECT_EQ(reader->CardNo(), QStringLiteral("20001"));
  EXPECT_EQ(reader->Name(), QStringLiteral("张三"));
  EXPECT_EQ(reader->Balance(), Money::FromCents(12345));
  EXPECT_EQ(reader->Times(), 7);
  // mid(1) skips the line from opening the port. The key is logged as one asterisk per character,
  // twelve for this key, and the sector is 3 because the card configuration names none.
  EXPECT_EQ(Texts(*reader).mid(1),
            QStringList({"ReadPhysical Success.",
                         "SetReadParam Sec:3 PassType:0 Pass:************ ComPort:3",
                         "SetReadParam Success.", "ReadCardData Success."}));
  const json params = sim_.CallsOf("SetReadPram");
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0]["sector"], 3);
  EXPECT_EQ(params[0]["keyType"], 0);
  EXPECT_EQ(params[0]["keyMatches"], true);
  // Destroying the reader writes its message list to the file, which is then searched for the key
  // in clear.
  reader.reset();
  const QByteArray file = home_.ReadBytes(QStringLiteral("TOVKReaderLog.txt"));
  EXPECT_TRUE(file.contains("ReadCardData Success.\r\n")) << file.toStdString();
  EXPECT_FALSE(file.contains(kDefaultKey.toLatin1()));
}

// The card configuration's sector byte and stored key, and the installation
// keys, against a card whose sector opens only with one key.
struct AccessCase {
  const char* name;
  // Goes into the card configuration; 0 stands for sector 3.
  int sectorByte;
  const char* storedKey;  // scrambled with the pass phrase before storing; null: none stored
  bool withPhrase;
  bool withDefault;
  // The card's fields for this case, set over those from SetUp. Where no key is named, the card
  // keeps the default key.
  json card;
  bool read;
  const char* lastMessage;
  const char* missingKey;  // the installation key the read lacks, if any
};

class ReaderAccess : public ReaderTest, public testing::WithParamInterface<AccessCase> {};

TEST_P(ReaderAccess, SectorAndKey) {
  const AccessCase& c = GetParam();
  TInstallKeys keys;
  if (c.withDefault) keys.Set(kKeyCardDefaultSector, kDefaultKey);
  if (c.withPhrase) keys.Set(kKeyCardPassPhrase, kPhrase);
  if (c.storedKey) {
    // Scrambled with kPhrase even when the case withholds the phrase from the installation keys;
    // that gives a stored key the reader cannot unscramble. The constant byte source makes the
    // result the same on each run.
    const QString scrambled = ScrambleText(QString::fromLatin1(c.storedKey), kPhrase,
                                           [] { return uint8_t{0x5A}; });
    ctx_.CSConfig.SetCardKeyText(platform::GbkEncode(scrambled));
  }
  SetInstallKeys(keys);
  // Copied after SetCardKeyText, so that assigning the block back does not undo the stored key.
  auto block = ctx_.CSConfig.Snapshot();
  block[656] = static_cast<uint8_t>(c.sectorByte);
  ctx_.CSConfig.Assign(block);
  sim_.Control({{"card", c.card}});

  auto reader = Reader();
  EXPECT_EQ(reader->ReadCard(false), c.read) << reader->LastMessage().toStdString();
  EXPECT_EQ(reader->LastMessage(), QString::fromUtf8(c.lastMessage));
  // Reading the physical number needs no key.
  EXPECT_TRUE(reader->ReadCard(true));
  if (c.missingKey) {
    // Named in the main log too, and the debit fails the same way.
    EXPECT_TRUE(Log().contains(QString::fromLatin1(c.missingKey))) << Log().toStdString();
    // The read stops before the library is given any key, and the debit below must stop at the
    // same point. The balance of 10000 is the simulated card's own, as these cases set none.
    EXPECT_TRUE(sim_.CallsOf("SetReadPram").empty());
    EXPECT_EQ(reader->Pay(Money::FromCents(100)), payment::kPayNotRead);
    EXPECT_EQ(reader->LastMessage(), QString::fromUtf8(c.lastMessage));
    EXPECT_EQ(sim_.Card()["balance"], 10000);
  }
  // Looks for the start of the default key, which must not appear in any message, failed reads
  // included.
  EXPECT_FALSE(Texts(*reader).join(u'\n').contains(u"A0A1")) << Texts(*reader).join(u'\n').toStdString();
}

// Which installation key is needed depends on whether a card key is stored. Without one, the
// default sector key is used and the phrase plays no part; with one, the phrase unscrambles it and
// the default may be missing. A wrong key or sector is noticed only when the data is read, so
// those cases end in "ReadCardData Error.", while a missing key fails earlier with its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderAccess,
    testing::Values(
        AccessCase{"SectorZeroReadsSectorThree", 0, nullptr, true, true, {{"sector", 3}}, true, "", nullptr},
        AccessCase{"StoredSector", 5, nullptr, true, true, {{"sector", 5}}, true, "", nullptr},
        AccessCase{"OtherSectorFails", 5, nullptr, true, true, {{"sector", 3}}, false,
                   "ReadCardData Error.", nullptr},
        AccessCase{"StoredKeyUnscrambled", 0, "B0B1B2B3B4B5", true, true,
                   {{"key", "B0B1B2B3B4B5"}}, true, "", nullptr},
        AccessCase{"WrongKeyFails", 0, "B0B1B2B3B4B5", true, true, {{"key", "C0C1C2C3C4C5"}},
                   false, "ReadCardData Error.", nullptr},
        AccessCase{"DefaultKeyMissing", 0, nullptr, true, false, json::object(), false,
                   "SetReadParam Error - the installation key CardDefaultSectorKey is missing.",
                   "CardDefaultSectorKey"},
        AccessCase{"PassPhraseMissing", 0, "B0B1B2B3B4B5", false, true, {{"key", "B0B1B2B3B4B5"}},
                   false, "SetReadParam Error - the installation key CardKeyPassPhrase is missing.",
                   "CardKeyPassPhrase"},
        AccessCase{"StoredKeyNeedsNoDefault", 0, "B0B1B2B3B4B5", true, false,
                   {{"key", "B0B1B2B3B4B5"}}, true, "", nullptr}),
    [](const testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, AKeyTheLibraryRefusesFailsTheReadAndThePayment) {
  TInstallKeys keys;
  // Not a valid key, and nine characters long, so the masked line below has nine asterisks. That
  // line is logged although the library refuses the key.
  keys.Set(kKeyCardDefaultSector, QStringLiteral("not-a-key"));
  SetInstallKeys(keys);
  auto reader = Reader();
  EXPECT_FALSE(reader->ReadCard(false));
  EXPECT_EQ(reader->LastMessage(), QStringLiteral("SetReadParam Error."));
  // Payment sets up the same key, so it is refused in the same way, and no sector read is
  // attempted for either call.
  EXPECT_EQ(reader->Pay(Money::FromCents(100)), payment::kPayNotRead);
  EXPECT_TRUE(sim_.CallsOf("ReadIcCardMessage").empty());
  EXPECT_TRUE(Texts(*reader).contains(QStringLiteral("SetReadParam Sec:3 PassType:0 Pass:********* ComPort:3")));
}

struct PayCase {
  const char* name;
  json card;   // over the card below
  json knobs;  // further knobs
  // 125000 is 12.50 yuan, or 1250 in the cents the card counts in.
  int64_t amountRaw;  // ten-thousandths of a yuan
  int result;
  // Only the fields listed here are compared.
  json cardAfter;  // figures of the card afterwards
  // Raw like the amount, so 875000 stands for a card balance of 8750. It is 0 when the payment
  // ends before a usable record was read.
  int64_t balanceRaw;  // the reader's Balance afterwards
  int times;
  const char* lastLine;
};

class ReaderPay : public ReaderTest, public testing::WithParamInterface<PayCase> {};

// A card with 100.00 yuan, used four times, twice on the day of kNow for 5.00 in total. Cases
// change single fields of it, and refused payments expect it back as it was.
const json kUnchanged = {{"balance", 10000}, {"times", 4},    {"dayTotal", 500},
                         {"dayCount", 2},    {"lastMonth", 3}, {"lastDay", 15}};

TEST_P(ReaderPay, Pay) {
  const PayCase& c = GetParam();
  json card = kUnchanged;
  // Replaces just the fields the case names; the others keep the values of kUnchanged.
  card.update(c.card);
  sim_.Control({{"card", card}});
  // Applied after the card, so faults such as a read error are in place before the reader is made.
  sim_.Control(c.knobs);
  auto reader = Reader();
  EXPECT_EQ(reader->Pay(Money::FromRaw(c.amountRaw)), c.result);
  const json after = sim_.Card();
  for (const auto& [field, value] : c.cardAfter.items()) {
    EXPECT_EQ(after[field], value) << field;
  }
  // The reader's own figures are checked apart from the card's. A payment refused after a good
  // read, such as one above the balance, still shows the balance and counter that were read.
  EXPECT_EQ(reader->Balance(), Money::FromRaw(c.balanceRaw));
  EXPECT_EQ(reader->Times(), c.times);
  EXPECT_EQ(Texts(*reader).last(), QString::fromUtf8(c.lastLine));
}

// On the same day 1250 cents turn balance 10000 into 8750, day total 500 into 1750 and day count 2
// into 3; on another day or month the total restarts at 1250 and the count at 1. Raw 123450 is
// 1234.5 cents and rounds to the even 1234, so the card keeps 8766, while the reader's Balance
// subtracts the unrounded amount. The whole balance may be spent, one cent more is refused. A use
// counter at INT32_MAX is refused because it cannot be raised, and a negative amount is refused
// before any card figures are taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderPay,
    testing::Values(
        PayCase{"SameDayAddsToTheDay", json::object(), json::object(), 125000, payment::kPayDone,
                {{"balance", 8750}, {"times", 5}, {"dayTotal", 1750}, {"dayCount", 3},
                 {"lastMonth", 3}, {"lastDay", 15}},
                875000, 5, "Payment Successful."},
        PayCase{"NewDayStartsTheDay", {{"lastDay", 14}}, json::object(), 125000,
                payment::kPayDone,
                {{"balance", 8750}, {"times", 5}, {"dayTotal", 1250}, {"dayCount", 1},
                 {"lastMonth", 3}, {"lastDay", 15}},
                875000, 5, "Payment Successful."},
        PayCase{"SameDayOfAnotherMonth", {{"lastMonth", 2}}, json::object(), 125000,
                payment::kPayDone,
                {{"balance", 8750}, {"dayTotal", 1250}, {"dayCount", 1}, {"lastMonth", 3}},
                875000, 5, "Payment Successful."},
        PayCase{"TheWholeBalance", json::object(), json::object(), 1000000, payment::kPayDone,
                {{"balance", 0}, {"times", 5}}, 0, 5, "Payment Successful."},
        PayCase{"FractionsOfAFenRoundToEven", json::object(), json::object(), 123450,
                payment::kPayDone, {{"balance", 8766}, {"dayTotal", 1734}}, 876550, 5,
                "Payment Successful."},
        PayCase{"LostCard", {{"state", 51}}, json::object(), 125000, payment::kPayCardLost,
                kUnchanged, 1000000, 4, "Payment Error - The Card Has been Losted."},
        PayCase{"ReportedLost", json::object(), {{"lost", true}}, 125000, payment::kPayCardLost,
                kUnchanged, 1000000, 4, "Payment Error - The Card Has been Losted."},
        PayCase{"BalanceTooLow", json::object(), json::object(), 1000100,
                payment::kPayBalanceTooLow, kUnchanged, 1000000, 4,
                "Payment Error - The Card Balance [100.00] is Insufficient to Pay [100.01]."},
        PayCase{"UnpluggedBetweenReadAndWrite", json::object(), {{"unplugBeforeWrite", true}},
                125000, payment::kPayWriteFailed, kUnchanged, 1000000, 4,
                "Payment Error - WriteCardData Error."},
        PayCase{"ReadError", json::object(), {{"readErrors", 1}}, 125000, payment::kPayNotRead,
                kUnchanged, 0, 0, "Payment Error - ReadCardData Error."},
        PayCase{"WrongKey", json::object(), {{"wrongKey", true}}, 125000, payment::kPayNotRead,
                kUnchanged, 0, 0, "Payment Error - ReadCardData Error."},
        PayCase{"NoCard", {{"present", false}}, json::object(), 125000, payment::kPayNotRead,
                kUnchanged, 0, 0, "Payment Error - ReadCardData Error."},
        PayCase{"NegativeBalanceOnTheCard", {{"balance", -5}}, json::object(), 125000,
                payment::kPayNotRead, {{"balance", -5}, {"times", 4}}, 0, 0,
                "Payment Error - ReadCardData Error - the card's balance is -5."},
        PayCase{"UnknownCardState", {{"state", 7}}, json::object(), 125000, payment::kPayNotRead,
                kUnchanged, 0, 0, "Payment Error - ReadCardData Error - the card state 7 is unknown."},
        PayCase{"CountersFull", {{"times", INT32_MAX}}, json::object(), 125000,
                payment::kPayNotRead, {{"balance", 10000}, {"times", INT32_MAX}}, 1000000,
                INT32_MAX, "Payment Error - ReadCardData Error - the card's counters are full."},
        PayCase{"NegativeAmount", json::object(), json::object(), -100, payment::kPayNotRead,
                kUnchanged, 0, 0, "Payment Error - The Amount [-0.01] is Invalid."}),
    [](const testing::TestParamInfo<PayCase>& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, AFailedWriteCanBeRepeated) {
  sim_.Control({{"card", kUnchanged}, {"unplugBeforeWrite", true}});
  auto reader = Reader();
  ASSERT_EQ(reader->Pay(Money::FromCents(300)), payment::kPayWriteFailed);
  // The card stays unplugged after the failed write until this clears it.
  sim_.Control({{"unplugged", false}});
  ASSERT_EQ(reader->Pay(Money::FromCents(300)), payment::kPayDone);
  // 10000 less 300 once, and the counter goes from 4 to 5 once, so the failed attempt left no
  // trace on the card.
  EXPECT_EQ(sim_.Card()["balance"], 9700);
  EXPECT_EQ(sim_.Card()["times"], 5);
  EXPECT_EQ(reader->Balance(), Money::FromCents(9700));
}

struct LibraryCase {
  const char* name;
  // The value of sReaderLib, either empty, relative to the program folder, or absolute.
  const char* setting;
  const char* logged;  // in the error line; "@" stands for the program folder
};

class ReaderLibrary : public ReaderTest, public testing::WithParamInterface<LibraryCase> {};

TEST_P(ReaderLibrary, AnUnusableLibraryMakesNoReader) {
  const LibraryCase& c = GetParam();
  Settings(QStringLiteral("sReaderLib=%1\n").arg(QString::fromUtf8(c.setting)));
  // Failure is reported by a null result and an error in the main log that names the setting, so a
  // caller has to check the pointer.
  EXPECT_EQ(payment::MakeTovkReader(*ctx_.Para()), nullptr);
  // Path() supplies the separator, which is why nothing stands between "@" and "lib" in the table.
  const QString logged = QString::fromUtf8(c.logged).replace(u'@', home_.Path());
  EXPECT_TRUE(Log().contains(u"[ERROR]")) << Log().toStdString();
  EXPECT_TRUE(Log().contains(logged)) << Log().toStdString();
  EXPECT_TRUE(Log().contains(u"sReaderLib"));
  EXPECT_TRUE(sim_.Calls().empty());
}

// The three stages at which loading can fail: no file set, file not found, and a file that loads
// but lacks the functions. The C library serves for the last, as it exports none of the six, and
// the message must list them all, not just the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderLibrary,
    testing::Values(
        LibraryCase{"NotSet", "", "no library file is set"},
        LibraryCase{"MissingFile", "lib/reader.so", "@lib/reader.so not found"},
        LibraryCase{"MissingFunctions", "/lib/x86_64-linux-gnu/libc.so.6",
                    "GetReadCardPort, CloseReadCardPort, ReadIdCard, SetReadPram, "
                    "ReadIcCardMessage, WriteICCardMessage"}),
    [](const testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, TheLibraryAndPortComeFromTheSettings) {
  QDir().mkpath(home_.File(QStringLiteral("lib")));
  // A link puts the library inside the program folder, so a relative setting can find it. It leads
  // to the same file, so sim_ still sees the calls.
  ASSERT_TRUE(QFile::link(SimLibrary::Path(), home_.File(QStringLiteral("lib/reader.so"))));
  Settings(QStringLiteral("sReaderLib=lib/reader.so\nsReaderPort=COM12\n"));
  auto reader = payment::MakeTovkReader(*ctx_.Para());
  ASSERT_NE(reader, nullptr) << Log().toStdString();
  // The number is taken from "COM12", and both digits count.
  EXPECT_EQ(reader->ComPort(), 12);
  EXPECT_EQ(sim_.CallsOf("GetReadCardPort")[0]["port"], 12);
  // Destroying the reader closes the port it opened, with the same number.
  reader.reset();
  EXPECT_EQ(sim_.CallsOf("CloseReadCardPort")[0]["port"], 12);
}

}  // namespace
