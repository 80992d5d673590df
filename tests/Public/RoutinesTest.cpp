/*
 * Exercises the general helpers: handling queued messages, setting the clock, date formats,
 * placing forms, running programs, version text, serial ports, single values of SYSTEM.INI and
 * text functions. A recording clock and a port list given by the test replace the machine's own,
 * and TestHome supplies the program folder. The tests that run programs start a real shell and
 * read its exit code. Clock and date formats are shared by the whole process, so the clock tests
 * put theirs back, and the format test has to see the state before the first change.
 */
#include "Public/PubFunc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/SystemClock.h"
#include "support/TestHome.h"

namespace {

// Counts only the events the tests post. Anything else goes on to QObject, so its normal handling
// still works.
class TEventCounter : public QObject {
 public:
  int events = 0;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      ++events;
      return true;
    }
    return QObject::event(e);
  }
};

}  // namespace

TEST(ProcessOneMessage, HandlesWhatWaitsOnTheGuiThread) {
  TEventCounter counter;
  // postEvent only queues the event and takes ownership of it, so the count stays 0 until the
  // queue is handled.
  QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
  EXPECT_EQ(counter.events, 0);
  ProcessOneMessage();
  EXPECT_EQ(counter.events, 1);
  ProcessOneMessage();  // nothing waits: returns at once
  EXPECT_EQ(counter.events, 1);
}

TEST(ProcessOneMessage, HandlesWhatWaitsOnAPlainThread) {
  int seen = -1;
  std::thread worker([&seen] {
    // Qt delivers a posted event in the thread its receiver lives in, so the counter must be made
    // inside the worker. That thread runs no event loop; ProcessOneMessage alone has to deliver
    // the event.
    TEventCounter counter;
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    ProcessOneMessage();
    seen = counter.events;
  });
  worker.join();
  // The worker has been joined, so its result can be read without a lock.
  EXPECT_EQ(seen, 1);
}

// ---- the clock ----

namespace {

// Notes each call instead of touching the machine's clock. The flag given at construction decides
// whether setting the time succeeds or is refused.
class TRecordingClock final : public platform::TSystemClock {
 public:
  explicit TRecordingClock(bool allowed) : allowed_(allowed) {}
  bool SetLocalTime(const QDateTime& local) override {
    sets.push_back(local);
    return allowed_;
  }
  void BroadcastTimeChange() override { ++broadcasts; }

  std::vector<QDateTime> sets;
  int broadcasts = 0;

 private:
  bool allowed_;
};

class ClockTest : public testing::Test {
 protected:
  // The clock is shared by the whole process, so the recording one is taken out after each test.
  void TearDown() override { platform::SetSystemClock(nullptr); }
  // The test and the platform share the clock, so the test can read the record after SetPCTime
  // returns.
  std::shared_ptr<TRecordingClock> Install(bool allowed) {
    auto clock = std::make_shared<TRecordingClock>(allowed);
    platform::SetSystemClock(clock);
    return clock;
  }
};

}  // namespace

TEST_F(ClockTest, SetsTheLocalClockToTheMillisecondAndTellsTheProgram) {
  auto clock = Install(true);
  EXPECT_TRUE(SetPCTime(*EncodeDateTime({2026, 12, 20, 8, 15, 2, 137})));
  ASSERT_EQ(clock->sets.size(), 1u);
  // The 137 milliseconds must survive the encoding, and the time must arrive as local time, not
  // UTC.
  EXPECT_EQ(clock->sets[0], QDateTime(QDate(2026, 12, 20), QTime(8, 15, 2, 137)));
  EXPECT_EQ(clock->sets[0].timeSpec(), Qt::LocalTime);
  EXPECT_EQ(clock->broadcasts, 1);
}

TEST_F(ClockTest, RefusalIsReportedAndStillBroadcast) {
  auto clock = Install(false);
  EXPECT_FALSE(SetPCTime(*EncodeDateTime({2026, 1, 1, 0, 0, 0, 0})));
  // The refused call did reach the clock, so false here is the clock's own answer and not an
  // earlier check.
  EXPECT_EQ(clock->sets.size(), 1u);
  EXPECT_EQ(clock->broadcasts, 1);
}

TEST_F(ClockTest, ImpossibleMomentsNeverReachTheClock) {
  auto clock = Install(true);
  // NaN and values far outside the range of dates have no calendar moment, so the call fails
  // before the clock is asked.
  for (double value : {std::nan(""), 1e12, -1e12}) {
    EXPECT_FALSE(SetPCTime(value)) << value;
  }
  EXPECT_TRUE(clock->sets.empty());
  // The broadcast goes out even though no time was set, once for each of the three values.
  EXPECT_EQ(clock->broadcasts, 3);
}

TEST(LocaleFormats, AreTheProgramsOwn) {
  int notices = 0;
  QObject::connect(platform::TSystemNotices::Instance(),
                   &platform::TSystemNotices::LocaleFormatsChanged, [&notices] { ++notices; });
  const QString desktopShort = QLocale::system().dateFormat(QLocale::ShortFormat);
  // Until SetLocaleFormats runs, the short format is the desktop's, cut to 99 characters. This
  // check therefore has to come first.
  EXPECT_EQ(GetShortDateFormat(), desktopShort.left(99));
  EXPECT_TRUE(SetLocaleFormats());
  EXPECT_EQ(GetShortDateFormat(), QStringLiteral("yyyy-MM-dd"));
  // Quoted parts are literal text, and a single M or d is not padded, so March 9 reads 3月 9日 with
  // the blank taken from the format itself.
  EXPECT_EQ(GetLongDateFormat(), QStringLiteral("yyyy'年'M'月 'd'日'"));
  EXPECT_EQ(GetTimeFormat(), QStringLiteral("HH:mm:ss"));
  // Three formats change in one call, but listeners are told once.
  EXPECT_EQ(notices, 1);
  // The formats read as the counter shows dates.
  const QDateTime at(QDate(2026, 3, 9), QTime(7, 5, 4));
  EXPECT_EQ(at.toString(GetLongDateFormat()), QStringLiteral("2026年3月 9日"));
  EXPECT_EQ(at.toString(GetShortDateFormat() + u' ' + GetTimeFormat()),
            QStringLiteral("2026-03-09 07:05:04"));
  // Only the program's own formats changed; the desktop's locale still gives its old one.
  EXPECT_EQ(QLocale::system().dateFormat(QLocale::ShortFormat), desktopShort);
}

// ---- placing a form ----

struct CentreCase {
  // The name becomes part of the test's name, where gtest allows only letters, digits and
  // underscores.
  const char* name;
  QSize form;
  QRect monitor;
  QPoint at;
};

void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.name; }

class Centring : public testing::TestWithParam<CentreCase> {};

TEST_P(Centring, Cases) {
  EXPECT_EQ(CenteredOnMonitor(GetParam().form, GetParam().monitor), GetParam().at);
}

// An odd rest is cut down: (1366 - 401) / 2 gives 482 and (768 - 301) / 2 gives 233. A form larger
// than the monitor would start at a negative offset and is held at the monitor's corner. That
// limit is the monitor's own edge and not zero: left of the primary one, -1366 + 483 = -883 is
// right.
INSTANTIATE_TEST_SUITE_P(
    Cases, Centring,
    testing::Values(CentreCase{"operator", {400, 300}, {0, 0, 1366, 768}, {483, 234}},
                    CentreCase{"customer", {400, 300}, {1366, 0, 768, 1366}, {1550, 533}},
                    CentreCase{"odd_rest", {401, 301}, {0, 0, 1366, 768}, {482, 233}},
                    CentreCase{"whole_monitor", {1366, 768}, {0, 0, 1366, 768}, {0, 0}},
                    // Too wide for the portrait monitor: its left edge stays on it.
                    CentreCase{"too_wide", {1366, 768}, {1366, 0, 768, 1366}, {1366, 299}},
                    CentreCase{"too_big", {1400, 800}, {0, 0, 1366, 768}, {0, 0}},
                    CentreCase{"left_of_primary", {400, 300}, {-1366, 0, 1366, 768}, {-883, 234}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- other programs ----

TEST(RunAndWait, ReturnsTheExitCode) {
  // A shell with a fixed exit status shows that the child's code is passed on unchanged.
  EXPECT_EQ(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")}), 7);
  EXPECT_EQ(RunAndWait(QStringLiteral("true"), {}), 0);
  // Killed by a signal: 128 + 9, as a shell reports it.
  EXPECT_EQ(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}),
            137);
}

TEST(RunAndWait, EachArgumentStaysOneArgument) {
  // A setting with blanks, quotes or shell characters must not become more
  // arguments or a command.
  const QString tricky = QStringLiteral("my db\" -Q \"drop table x\"; touch pwned");
  // After -c and the script, the next argument becomes $0, so $# counts only the two tricky ones.
  // Exit code 3 needs exactly two arguments that are equal; if either were split or its quotes
  // lost, the script would end in 1.
  const QString script = QStringLiteral("[ $# -eq 2 ] && [ \"$1\" = \"$2\" ] && exit 3; exit 1");
  EXPECT_EQ(RunAndWait(QStringLiteral("sh"),
                       {QStringLiteral("-c"), script, QStringLiteral("sh"), tricky, tricky}),
            3);
  TestHome home;
  // Here the exit code is the number of arguments, so 1 means that the blank did not split the
  // text.
  EXPECT_EQ(RunAndWait(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("exit $#"), QStringLiteral("sh"),
                        QStringLiteral("a b; touch ") + home.File("pwned")}),
            1);
  // If a shell had read the text as a command, the part after the semicolon would have made this
  // file.
  EXPECT_FALSE(QFile::exists(home.File("pwned")));
}

TEST(RunAndWait, GivesTheEnvironmentToTheChild) {
  // The value holds a blank and a double quote. Exit code 4 means the child saw it unchanged; a
  // missing or altered value ends in 1.
  const QString script = QStringLiteral("[ \"$OSQLPASSWORD\" = 'p w\"d' ] && exit 4; exit 1");
  EXPECT_EQ(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), script},
                       {{QStringLiteral("OSQLPASSWORD"), QStringLiteral("p w\"d")}}),
            4);
}

TEST(RunAndWait, AProgramThatCannotStartRaises) {
  try {
    // A failed start is thrown and not returned, so a caller cannot take it for the exit code of a
    // program that ran.
    RunAndWait(QStringLiteral("/nonexistent/osql"), {QStringLiteral("-i"), QStringLiteral("x")});
    FAIL() << "no exception";
  } catch (const EProcessCreate& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("进程创建失败!"));
  }
  // An empty program name counts as a failed start too.
  EXPECT_THROW(RunAndWait(QString(), {}), EProcessCreate);
}

// ---- version and serial ports ----

TEST(AppVersion, IsTheProjectVersion) {
  // The expected version is read from the build file, so this test needs no edit when the version
  // is raised.
  QFile top(QStringLiteral(VELMORA_SOURCE_DIR "/CMakeLists.txt"));
  ASSERT_TRUE(top.open(QIODevice::ReadOnly));
  const auto m = QRegularExpression(QStringLiteral(R"(project\(Velmora VERSION ([0-9.]+))"))
                     .match(QString::fromUtf8(top.readAll()));
  ASSERT_TRUE(m.hasMatch());
  EXPECT_EQ(GetAppVersion(), m.captured(1));
  // Three dots mean four parts, the full form that FormatAppVersion gives.
  EXPECT_EQ(GetAppVersion().count(u'.'), 3);
}

TEST(AppVersion, Formatting) {
  EXPECT_EQ(FormatAppVersion(QStringLiteral("1.1.0.466")), QStringLiteral("1.1.0.466"));
  EXPECT_EQ(FormatAppVersion(QStringLiteral("2.3")), QStringLiteral("2.3.0.0"));
  EXPECT_EQ(FormatAppVersion(QString()), QStringLiteral("unknown"));
  EXPECT_EQ(FormatAppVersion(QStringLiteral("1.x")), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(FormatAppVersion(QStringLiteral("1.2.3.4.5")), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(FormatAppVersion(QStringLiteral("1.65536")), QStringLiteral("0.0.0.0"));
}

TEST(SerialPorts, AreAppendedAsDevicePaths) {
  QStringList list = {QStringLiteral("kept")};
  // The second argument replaces the search of the machine. What the list already held stays in
  // front of the ports.
  EnumSerialPorts(list, [] { return QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}; });
  EXPECT_EQ(list, (QStringList{"kept", "/dev/ttyS0", "/dev/ttyUSB0"}));
  QStringList real;
  EnumSerialPorts(real);
  // A machine without serial ports gives an empty list, and then the loop has nothing to check.
  for (const QString& name : real) EXPECT_TRUE(name.startsWith(u"/dev/")) << name.toStdString();
}

// ---- single values of SYSTEM.INI ----

TEST(IniValues, ReadAndWriteAnExistingFile) {
  TestHome home;
  home.WriteGbk("SYSTEM.INI", "[SYSTEM]\nsPosID=01\n[FACE]\niLastSync=42\nsName=食堂\nbad=x1\n");
  // The last argument picks the direction: true reads, false writes the third argument.
  EXPECT_EQ(IniInteger("FACE", "iLastSync", 0, true), 42);
  // Section and key are found whatever their case.
  EXPECT_EQ(IniInteger("face", "ILASTSYNC", 0, true), 42);
  // The 5 is not a fallback. When reading, a value that is not a number and a missing key both
  // give 0.
  EXPECT_EQ(IniInteger("FACE", "bad", 5, true), 0);
  EXPECT_EQ(IniInteger("FACE", "missing", 5, true), 0);
  QString out = "before";
  IniString("FACE", "sName", {}, out, true);
  EXPECT_EQ(out, QStringLiteral("食堂"));
  // A missing key empties the output instead of leaving the earlier text in it.
  IniString("FACE", "missing", {}, out, true);
  EXPECT_EQ(out, QString());

  // Writing returns 0 and not the stored value; the read two lines down shows that 77 arrived.
  EXPECT_EQ(IniInteger("FACE", "iLastSync", 77, false), 0);
  IniString("FACE", "sName", QStringLiteral("二楼"), out, false);
  EXPECT_EQ(IniInteger("FACE", "iLastSync", 0, true), 77);
  IniString("FACE", "sName", {}, out, true);
  EXPECT_EQ(out, QStringLiteral("二楼"));
  // The rest of the file is as it was.
  const QByteArray bytes = home.ReadBytes("SYSTEM.INI");
  // The new value stands where 42 stood, the other section keeps its place, and lines end in a
  // carriage return and line feed.
  EXPECT_TRUE(bytes.startsWith("[SYSTEM]\r\nsPosID=01\r\n[FACE]\r\niLastSync=77\r\n"));
}

TEST(IniValues, NothingHappensWithoutSystemIni) {
  TestHome home;
  // Without the file, a write is dropped and does not create it.
  EXPECT_EQ(IniInteger("FACE", "iLastSync", 9, false), 0);
  QString out = QStringLiteral("unchanged");
  IniString("FACE", "sName", QStringLiteral("x"), out, false);
  // With no file, the output keeps its text, unlike the missing key above, which empties it.
  IniString("FACE", "sName", {}, out, true);
  EXPECT_EQ(out, QStringLiteral("unchanged"));
  EXPECT_EQ(IniInteger("FACE", "iLastSync", 0, true), 0);
  EXPECT_FALSE(QFile::exists(home.File("SYSTEM.INI")));
}

// ---- text helpers ----

struct SplitCase {
  const char* name;
  QString text;
  QString separator;
  QStringList pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, Cases) {
  // The old entry shows that SplitString replaces the list's content and does not append to it.
  QStringList list = {QStringLiteral("old")};
  ASSERT_TRUE(SplitString(GetParam().text, GetParam().separator, &list));
  EXPECT_EQ(list, GetParam().pieces);
}

// The number of pieces is the number of separators plus one: "a|b|" has two and gives three
// pieces, the last one empty. Empty text still gives one empty piece, and an empty separator
// leaves the text whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    testing::Values(SplitCase{"trailing_separator", "a|b|", "|", {"a", "b", ""}},
                    SplitCase{"empty_text", "", "|", {""}},
                    SplitCase{"no_separator", "abc", "|", {"abc"}},
                    SplitCase{"empty_pieces", "|x||", "|", {"", "x", "", ""}},
                    SplitCase{"empty_separator", "a|b", "", {"a|b"}},
                    SplitCase{"long_separator", "1<>2<>", "<>", {"1", "2", ""}},
                    SplitCase{"chinese",
                              QStringLiteral("张三|食堂"),
                              "|",
                              {QStringLiteral("张三"), QStringLiteral("食堂")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Split, LongTextWithOneSeparator) {
  QString text(300, u'x');
  text[279] = u'|';  // position 280, counted from 1
  QStringList list;
  ASSERT_TRUE(SplitString(text, QStringLiteral("|"), &list));
  ASSERT_EQ(list.size(), 2);
  // 279 characters stand before the separator and 300 - 279 - 1 = 20 after it.
  EXPECT_EQ(list[0].size(), 279);
  EXPECT_EQ(list[1].size(), 20);
  // Without a list to fill, the call reports false.
  EXPECT_FALSE(SplitString(text, QStringLiteral("|"), nullptr));
}

// Each Chinese character before the last one becomes a star and a blank. Whatever follows the last
// one stays, so the B and the Latin name remain readable, and a name without Chinese characters is
// not changed.
TEST(MaskName, OnlyTheLastChineseCharacterIsReadable) {
  EXPECT_EQ(MaskName(QStringLiteral("张三丰")), QStringLiteral("* * 丰"));
  EXPECT_EQ(MaskName(QStringLiteral("王小明B")), QStringLiteral("* * 明B"));
  EXPECT_EQ(MaskName(QStringLiteral("李雷")), QStringLiteral("* 雷"));
  EXPECT_EQ(MaskName(QStringLiteral("欧阳 Li")), QStringLiteral("* 阳 Li"));
  EXPECT_EQ(MaskName(QStringLiteral("Tom")), QStringLiteral("Tom"));
  EXPECT_EQ(MaskName(QString()), QString());
}

TEST(CleanJsonText, RemovesLineBreaksAndTheirIndent) {
  EXPECT_EQ(CleanJsonText(QStringLiteral("{\r\n  \"a\": 1\r\n}")), QStringLiteral("{\"a\": 1}"));
  // Each break takes at most two blanks of the indent with it: four blanks leave two and six leave
  // four. Blanks and breaks at both ends of the text go completely.
  EXPECT_EQ(CleanJsonText(QStringLiteral("  {\r\n    \"b\": [\r\n      2\r\n    ]\r\n}\r\n")),
            QStringLiteral("{  \"b\": [    2  ]}"));
  EXPECT_EQ(CleanJsonText(QStringLiteral(" \r\n ")), QString());
  // A lone line feed is not a line break here.
  EXPECT_EQ(CleanJsonText(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
}

// Like the other case tables, the name ends up in the test's name, so it keeps to letters, digits
// and underscores.
struct ReplaceCase {
  const char* name;
  QString text, pattern, replacement, result;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAll : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, Cases) {
  EXPECT_EQ(StrReplaceAll(GetParam().text, GetParam().pattern, GetParam().replacement),
            GetParam().result);
}

// The search goes on behind each match, so "aaa" holds "aa" once and becomes "ba". In
// break_and_indent the last break has no indent behind it, does not match and stays. An empty
// pattern matches nothing and returns the text as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    testing::Values(ReplaceCase{"no_overlap", "aaa", "aa", "b", "ba"},
                    ReplaceCase{"ignores_case", "Hello hELLO", "hello", "x", "x x"},
                    ReplaceCase{"break_and_indent", "{\r\n  a\r\n  b\r\n}", "\r\n  ", "",
                                "{ab\r\n}"},
                    ReplaceCase{"longer_replacement", "a,b,c", ",", ", ", "a, b, c"},
                    ReplaceCase{"everything", "abab", "AB", "", ""},
                    ReplaceCase{"not_found", "abc", "x", "y", "abc"},
                    ReplaceCase{"empty_pattern", "abc", "", "y", "abc"},
                    ReplaceCase{"empty_text", "", "a", "y", ""},
                    ReplaceCase{"base64_breaks", "QUJD\r\nREVG\r\n", "\r\n", "", "QUJDREVG"},
                    // Only A to Z fold: other letters must match exactly.
                    ReplaceCase{"chinese_exact", QStringLiteral("犯贩犯"), QStringLiteral("犯"),
                                "x", QStringLiteral("x贩x")},
                    ReplaceCase{"no_fold_beyond_ascii", QStringLiteral("éÉ"), QStringLiteral("é"),
                                "e", QStringLiteral("eÉ")}),
    [](const auto& info) { return std::string(info.param.name); });

// 1000 letters make 200 groups of six characters, 1200 in all. Taking four from each group leaves
// 400, the two letters of every group.
TEST(ReplaceAll, LengthFollowsTheCount) {
  const QString text =
      QString(1000, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("ab\r\n  "));
  const QString out = StrReplaceAll(text, QStringLiteral("\r\n  "), QString());
  EXPECT_EQ(out.size(), text.size() - 200 * 4);
  EXPECT_EQ(out, QString(200, u'x').replace(u'x', QStringLiteral("ab")));
}
