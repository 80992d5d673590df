// The customer display's rules without a window: each command's effect on
// the display's state, the panel decision and the advert delay, the order
// check and the banner slide, the clock, the advert cycle and the face
// photo of command 17, all on a clock the test moves by hand.
#include "checkout/display/DisplayRules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <map>
#include <ostream>
#include <stdexcept>

#include "Public/LogUtils.h"
#include "checkout/display/ManualClock.h"
#include "support/TestHome.h"

namespace {

// The customer texts the panel decision compares with.
const std::map<int, QString> kTexts = {{20, QStringLiteral("应付金额")},
                                       {22, QStringLiteral("元")},
                                       {26, QStringLiteral("余额")},
                                       {30, QStringLiteral("[数量")},
                                       {50, QStringLiteral("请放餐盘")},
                                       {51, QStringLiteral("欢迎光临")},
                                       {101, QStringLiteral("暂停营业")}};

// Stands in for the window. Each call the rules make on the view is recorded in call order or
// counted, so a test compares what the rules asked for with the state they hold, and no widget is
// needed.
struct FakeView : IConsumerView {
  void ShowPanelOnly(int kind) override { panels.push_back(kind); }
  void ShowMask(int mode) override { masks.push_back(mode); }
  QSize AdvertSize() const override { return advertSize; }
  void SetAdvertPicture(const QImage& picture) override {
    // The last accepted picture stays in advert, so a test can tell by its colour whether a later
    // failed load left it alone.
    advert = picture;
    ++advertsShown;
  }
  void ShowQrPay(const QString& kind) override { calls << QStringLiteral("qr ") + kind; }
  void CloseQrPay() override { calls << QStringLiteral("qr closed"); }
  void ShowForm() override { calls << QStringLiteral("show"); }
  void CloseForm() override { calls << QStringLiteral("close"); }
  void SetLoading(bool on) override { calls << (on ? QStringLiteral("loading") : QStringLiteral("loaded")); }
  void StateChanged() override { ++changes; }

  std::vector<int> panels;
  std::vector<int> masks;
  // The rules ask for this size through AdvertSize. It is taller than wide, so a square picture
  // brought to this size shows that the panel's shape wins.
  QSize advertSize{768, 1366};
  QImage advert;
  int advertsShown = 0;
  QStringList calls;
  int changes = 0;
};

// A picture file of that size and colour.
void WritePicture(const QString& file, const QColor& colour, QSize size = {40, 30}) {
  // QImage::save creates no folders, so the path is made first; several tests write into folders
  // nested two or three deep.
  QDir().mkpath(QFileInfo(file).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  // ASSERT_TRUE returns only from this helper. The calling test goes on, but is already marked as
  // failed.
  ASSERT_TRUE(image.save(file, "JPG"));
}

// Holds the fake view, the hand-moved clock and the hooks the rules call. A test first sets up
// files or hooks, then calls Make, then drives the rules by commands and by advancing the clock.
class DisplayRules : public testing::Test {
 protected:
  void SetUp() override {
    // The camera flag is a global that outlives a single test, so it is put back before each one.
    bFaceCamStarted.store(false);
    // A number missing from the table gives an empty text, just as MissingTextsMatchNothing does
    // for every number.
    env.customerText = [](int n) {
      const auto it = kTexts.find(n);
      return it == kTexts.end() ? QString() : it->second;
    };
    // The hook reads photoFolder at each call, so a test can change the folder after the rules
    // have been made.
    env.facePhotoFolder = [this] { return photoFolder; };
    // Keeps the file name and picture in memory instead of writing them. With saveFails set it
    // throws before recording, so a failed save leaves saved empty.
    env.saveJpeg = [this](const QImage& picture, const QString& file) {
      if (saveFails) throw std::runtime_error("disk full");
      saved.emplace_back(file, picture);
    };
  }
  // Called by the test and not by SetUp, so that a test can replace a hook in env or write files
  // before the rules exist.
  TConsumerRules& Make() {
    rules = std::make_unique<TConsumerRules>(view, clock, env);
    return *rules;
  }
  void Cmd(int command, const QString& text) { rules->DisplayCmd(command, text); }

  FakeView view;
  ManualClock clock;
  TConsumerEnv env;
  QString photoFolder;
  bool saveFails = false;
  std::vector<std::pair<QString, QImage>> saved;
  // Declared last so that it is destroyed first: the rules are given view, clock and env, which
  // must still exist while the rules go away.
  std::unique_ptr<TConsumerRules> rules;
};

// ---- one table: commands in, state out ----

struct Step {
  int message;  // WM_DISPLAYCMD command, or -1 - kind for WM_SHOWPANEL
  const char* text;
  // The clock moves by this much after the message, and the timers that fall due in that time run
  // before the next step.
  qint64 thenWaitMs = 0;
};
// Packs a panel kind into a negative number, so it cannot be mixed up with a command, which is 0
// or more. Kind 2 becomes -3, and the test turns it back with -1 - (-3) = 2; even kind 0 gives -1.
constexpr int ShowPanelMsg(int kind) { return -1 - kind; }

// A field left at its default is not compared, so a row names only what matters to it. An empty
// string is not the default: .status = "" demands an empty status. The exception is calls, which
// is compared in every row.
struct Expect {
  int panel = -2;  // -2: not checked
  const char* status = nullptr;
  const char* money = nullptr;
  const char* count = nullptr;
  int tagCount = -1;
  const char* balance = nullptr;
  const char* maskBalance = nullptr;
  const char* maskMoney = nullptr;
  std::vector<const char*> captions = {};  // all six when given
  int pinLength = -1;
  // Three values: -1 is not checked, 0 expects false and 1 expects true. The two timer fields
  // below work the same way.
  int pinVisible = -1;
  int delayRunning = -1;
  int advertRunning = -1;
  std::vector<int> masks = {};  // when non-empty: the mask calls made
  std::vector<const char*> calls = {};
};

struct CommandCase {
  const char* name;
  std::vector<Step> steps;
  Expect expect;
};
// GoogleTest finds this overload by the type's namespace and prints the row's name when a case
// fails, instead of a dump of the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class DisplayCommands : public DisplayRules, public testing::WithParamInterface<CommandCase> {};

TEST_P(DisplayCommands, LeaveTheDisplayInItsState) {
  const CommandCase& c = GetParam();
  TConsumerRules& r = Make();
  // Each row starts from the work panel. The mask calls this makes are dropped on the next line,
  // so the masks compared below come from the steps alone; view.calls is not cleared, so making
  // the rules and showing this panel must leave it empty.
  r.ShowPanel(kPanelWork);
  view.masks.clear();
  for (const Step& s : c.steps) {
    if (s.message >= 0) {
      // The answer is 0 for each command, including one with the wrong number of fields and the
      // unhandled command 8.
      EXPECT_EQ(r.DisplayCmd(s.message, QString::fromUtf8(s.text)), 0);
    } else {
      // Undoes ShowPanelMsg and passes the kind as the unsigned value a window message carries.
      r.ShowPanelMessage(static_cast<quintptr>(-1 - s.message));
    }
    clock.Advance(s.thenWaitMs);
  }
  const Expect& e = c.expect;
  if (e.panel != -2) {
    EXPECT_EQ(r.Panel, e.panel);
  }
  if (e.panel != -2) {
    // The rules' own Panel and the last panel the view was told to show must agree. back() needs
    // at least one recorded call, which the ShowPanel at the start has to supply.
    EXPECT_EQ(view.panels.back(), e.panel);
  }
  if (e.status) {
    EXPECT_EQ(r.StatusText, QString::fromUtf8(e.status));
  }
  if (e.money) {
    EXPECT_EQ(r.MoneyText, QString::fromUtf8(e.money));
  }
  if (e.count) {
    EXPECT_EQ(r.CountText, QString::fromUtf8(e.count));
  }
  if (e.tagCount >= 0) {
    EXPECT_EQ(r.TagCount, e.tagCount);
  }
  if (e.balance) {
    EXPECT_EQ(r.BalanceText, QString::fromUtf8(e.balance));
  }
  if (e.maskBalance) {
    EXPECT_EQ(r.MaskBalance, QString::fromUtf8(e.maskBalance));
  }
  if (e.maskMoney) {
    EXPECT_EQ(r.MaskPayMoney, QString::fromUtf8(e.maskMoney));
  }
  if (!e.captions.empty()) {
    // Must be an ASSERT: the loop below indexes e.captions up to kDishPanels, so a shorter row has
    // to end the test here.
    ASSERT_EQ(e.captions.size(), size_t(kDishPanels));
    for (int i = 0; i < kDishPanels; ++i) {
      EXPECT_EQ(r.DishCaptions[i], QString::fromUtf8(e.captions[i])) << "panel " << i + 1;
    }
  }
  if (e.pinLength >= 0) {
    EXPECT_EQ(r.PinLength, e.pinLength);
  }
  if (e.pinVisible >= 0) {
    EXPECT_EQ(r.PinVisible, e.pinVisible == 1);
  }
  if (e.delayRunning >= 0) {
    EXPECT_EQ(r.AdvertDelayTimer().Enabled(), e.delayRunning == 1);
  }
  if (e.advertRunning >= 0) {
    EXPECT_EQ(r.AdvertTimer().Enabled(), e.advertRunning == 1);
  }
  // An empty list means not checked, so a row cannot use it to demand that no mask call was made.
  if (!e.masks.empty()) {
    EXPECT_EQ(view.masks, e.masks);
  }
  // Compared without a condition: a row that lists no calls demands that no form, QR window or
  // loading call reached the view.
  QStringList calls;
  for (const char* call : e.calls) calls << QString::fromUtf8(call);
  EXPECT_EQ(view.calls, calls);
}

// Fields are split at the bar, and a message with too few is ignored: a status needs three, a
// basket four, a balance two. A bar inside a status text makes four fields, and that status is
// dropped as well. Some rows send a first message only to leave values that the second must
// overwrite or keep: after 12.50, 2 and 3, the unreadable abc, 1e3 and 99999999999 must each give
// zero. The waits of 4999 and 5000 ms stand on either side of the advert delay.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayCommands,
    testing::Values(
        CommandCase{"StatusShowsTheWorkPanel",
                    {{kCmdStatus, "1|43520|请刷卡"}},
                    {.panel = kPanelWork, .status = "请刷卡", .delayRunning = 0}},
        CommandCase{"StatusWithABarHasFourFieldsAndChangesNothing",
                    {{kCmdStatus, "1|255|旧状态"}, {kCmdStatus, "0|x|a|b"}},
                    {.panel = kPanelWork, .status = "旧状态"}},
        CommandCase{"StatusOfTwoFieldsIsIgnored",
                    {{kCmdStatus, "0|暂停营业"}},
                    {.panel = kPanelWork, .status = ""}},
        CommandCase{"ClosedTextShowsTheClosedPanelAndClearsTheMask",
                    {{kCmdStatus, "0|0|暂停营业"}},
                    {.panel = kPanelClosed, .advertRunning = 0, .masks = {kMaskTransparent}}},
        CommandCase{"WaitingTextWithoutTagsKeepsThePanelAndStartsTheDelay",
                    {{kCmdStatus, "0|0|欢迎光临", 4999}},
                    {.panel = kPanelWork, .status = "欢迎光临", .delayRunning = 1,
                     .advertRunning = 0}},
        CommandCase{"FiveSecondsLaterTheAdvertsCome",
                    {{kCmdStatus, "0|0|请放餐盘", 5000}},
                    {.panel = kPanelAdvert, .delayRunning = 0, .advertRunning = 1,
                     .masks = {kMaskTransparent}}},
        CommandCase{"AnotherStatusWithinTheDelayStopsIt",
                    {{kCmdStatus, "0|0|欢迎光临", 3000}, {kCmdStatus, "1|0|请刷卡", 5000}},
                    {.panel = kPanelWork, .status = "请刷卡", .delayRunning = 0,
                     .advertRunning = 0}},
        CommandCase{"ShowPanelWithinTheDelayStopsIt",
                    {{kCmdStatus, "0|0|欢迎光临", 3000}, {ShowPanelMsg(1), "", 5000}},
                    {.panel = kPanelWork, .delayRunning = 0}},
        CommandCase{"ShowPanelSevenOnlyStopsTheDelay",
                    {{kCmdStatus, "0|0|欢迎光临", 1000}, {ShowPanelMsg(7), "", 5000}},
                    {.panel = kPanelWork, .status = "欢迎光临", .delayRunning = 0}},
        CommandCase{"WaitingTextWithATagShowsTheWorkPanel",
                    {{kCmdBasket, "0|0.00|0|1"}, {kCmdStatus, "0|0|欢迎光临", 6000}},
                    {.panel = kPanelWork, .tagCount = 1, .delayRunning = 0}},
        CommandCase{"ShowPanelTwoShowsTheAdverts",
                    {{ShowPanelMsg(2), ""}},
                    {.panel = kPanelAdvert, .advertRunning = 1, .masks = {kMaskTransparent}}},
        CommandCase{"BasketSetsTotalCountTagsAndTheMaskAmount",
                    {{kCmdBasket, "140234567|12.50|1.5|2"}},
                    {.money = "12.50", .count = "1.5", .tagCount = 2, .maskMoney = "12.50"}},
        CommandCase{"BasketRoundsToCentsAndShowsWholeCountsShort",
                    {{kCmdBasket, "0|7.125|3.000|0"}},
                    {.money = "7.13", .count = "3", .tagCount = 0, .maskMoney = "7.13"}},
        CommandCase{"UnreadableNumbersCountZero",
                    {{kCmdBasket, "0|12.50|2|3"}, {kCmdBasket, "x|abc|1e3|99999999999"}},
                    {.money = "0.00", .count = "0", .tagCount = 0, .maskMoney = "0.00"}},
        CommandCase{"BasketOfThreeFieldsIsIgnored",
                    {{kCmdBasket, "0|9.90|1"}},
                    {.money = "0.00", .count = "0", .maskMoney = "0.00"}},
        CommandCase{"BalanceOfNameBalanceAndAmount",
                    {{kCmdBalance, "|12.50|3.00"}},
                    {.balance = "12.50", .maskBalance = "余额 :  12.50"}},
        CommandCase{"BalanceWithTwoBlanksAndZero",
                    {{kCmdBalance, "|12.50"}, {kCmdBalance, "  |0.00"}},
                    {.balance = "0.00", .maskBalance = "余额 :  0.00"}},
        CommandCase{"BalanceOfOneFieldIsIgnored",
                    {{kCmdBalance, "12.50"}},
                    {.balance = "0.00", .maskBalance = "余额 :  0.00"}},
        CommandCase{"ResetClearsTotalCountAndMaskBalance",
                    {{kCmdBasket, "0|8.00|2|0"}, {kCmdBalance, "张|20.00"}, {kCmdReset, ""}},
                    {.money = "0.00", .count = "0", .balance = "20.00",
                     .maskBalance = "余额 :  0.00"}},
        CommandCase{"ThreeCaptionsAfterFiveKeepTheFourthAndFifth",
                    {{kCmdDishCaptions, "a|b|c|d|e"}, {kCmdDishCaptions, "x|y|z"}},
                    {.captions = {"x", "y", "z", "d", "e", ""}}},
        CommandCase{"SevenCaptionsFillTheSixPanels",
                    {{kCmdDishCaptions, "1|2|3|4|5|6|7"}},
                    {.captions = {"1", "2", "3", "4", "5", "6"}}},
        CommandCase{"EmptyCaptionsEmptyAllSix",
                    {{kCmdDishCaptions, "a|b|c|d|e|f"}, {kCmdDishCaptions, ""}},
                    {.captions = {"", "", "", "", "", ""}}},
        CommandCase{"AnEmptyFirstCaptionEmptiesAllSix",
                    {{kCmdDishCaptions, "a|b|c|d|e|f"}, {kCmdDishCaptions, "|b"}},
                    {.captions = {"", "", "", "", "", ""}}},
        CommandCase{"PinBetweenBlanksShowsTwoCharacters",
                    {{kCmdPinShown, " 12 "}},
                    {.pinLength = 2, .pinVisible = 1}},
        CommandCase{"PinHidden",
                    {{kCmdPinShown, "1234"}, {kCmdPinHidden, ""}},
                    {.pinVisible = 0}},
        CommandCase{"PayResultAndClearTheMask",
                    {{kCmdPayResult, ""}, {kCmdMaskClear, ""}},
                    {.masks = {kMaskResult, kMaskTransparent}}},
        CommandCase{"FormAndQrWindowCommands",
                    {{kCmdCloseForm, ""}, {kCmdShowForm, ""}, {kCmdShowQrPay, "2"},
                     {kCmdCloseQrPay, ""}},
                    {.calls = {"close", "show", "qr 2", "qr closed"}}},
        CommandCase{"AmountCommandEightIsNotTheDisplays",
                    {{8, "12.50"}},
                    {.status = "", .money = "0.00"}}));

TEST_F(DisplayRules, ANullTextIsOneEmptyField) {
  TConsumerRules& r = Make();
  // A value left from before shows that the null text really empties the caption, and that it was
  // not merely empty from the start.
  r.DishCaptions[0] = QStringLiteral("old");
  r.DisplayCmd(kCmdDishCaptions, QString());
  EXPECT_TRUE(r.DishCaptions[0].isEmpty());
  // One empty field is not the three a status needs, so the message is ignored and StatusText is
  // still empty from creation.
  r.DisplayCmd(kCmdStatus, QString());
  EXPECT_TRUE(r.StatusText.isEmpty());
}

// A status can only be recognised by a text the language file has.
TEST_F(DisplayRules, MissingTextsMatchNothing) {
  // Every customer text is now empty and so is the status text sent below. A plain comparison
  // would find them equal and take the status for the closed or the waiting text.
  env.customerText = [](int) { return QString(); };
  TConsumerRules& r = Make();
  r.DisplayCmd(kCmdStatus, QStringLiteral("0|0|"));
  // No ShowPanel was called here, so this also shows that new rules begin on the work panel.
  EXPECT_EQ(r.Panel, kPanelWork);
  EXPECT_FALSE(r.AdvertDelayTimer().Enabled());
}

TEST_F(DisplayRules, TheLogSaysWhatTheMaskCommandsDid) {
  QStringList lines;
  SetDebugSink([&](QStringView line) { lines << line.toString(); });
  TConsumerRules& r = Make();
  r.DisplayCmd(kCmdPayResult, {});
  r.DisplayCmd(kCmdMaskClear, {});
  r.DisplayCmd(kCmdBalance, QStringLiteral("|1.00"));
  // The sink refers to the local lines, so it is removed before the ASSERT below, which could
  // leave the test and let a later log call write into a list that is gone.
  ResetDebugSink();
  ASSERT_EQ(lines.size(), 3);
  // endsWith leaves whatever the log puts in front of the level unchecked.
  EXPECT_TRUE(lines[0].endsWith(u"[DEBUG]:客显-显示 [支付成功]")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(u"[DEBUG]:客显-显示 [透明]"));
  EXPECT_TRUE(lines[2].endsWith(u"[DEBUG]:客显 - 显示 [余额]"));
}

// ---- the loading animation ----

TEST_F(DisplayRules, ShowLoadOneShowsTheWorkPanelZeroOnlyHides) {
  TConsumerRules& r = Make();
  // Starts on the adverts so that the change to the work panel, and the stop of the advert cycle
  // with it, can be seen.
  r.ShowPanel(kPanelAdvert);
  r.ShowLoad(1);
  EXPECT_TRUE(r.LoadingVisible);
  EXPECT_EQ(r.Panel, kPanelWork);
  EXPECT_FALSE(r.AdvertTimer().Enabled());
  r.ShowLoad(0);
  EXPECT_FALSE(r.LoadingVisible);
  EXPECT_EQ(r.Panel, kPanelWork);
  // A value other than 0 and 1 does nothing: the list below still holds just the two earlier
  // calls.
  r.ShowLoad(2);
  EXPECT_EQ(view.calls, QStringList({"loading", "loaded"}));
}

// ---- the order check and the banner ----

// How often the banner moved while the time ran on.
int BannerMoves(TConsumerRules& r, ManualClock& clock, qint64 ms) {
  // Advances in slices of 10 ms and compares the position after each one. Two moves within one
  // slice would count as one, so the slice must not be longer than the time between slide steps.
  int moves = 0;
  for (qint64 t = 0; t < ms; t += 10) {
    const int before = r.BannerTop;
    clock.Advance(10);
    if (r.BannerTop != before) ++moves;
  }
  return moves;
}

TEST_F(DisplayRules, OrderCheckSlidesTheBannerInAndOutInFourteenSteps) {
  TConsumerRules& r = Make();
  // With no order the banner must stay out of sight, however often the order check runs in this
  // second.
  EXPECT_EQ(BannerMoves(r, clock, 1000), 0);
  EXPECT_FALSE(r.BannerDown);
  EXPECT_FALSE(r.MoneyAndCountVisible);
  EXPECT_TRUE(r.StatusLabelVisible);
  EXPECT_EQ(r.BannerTop, -70);

  // A count of 0.5 with a total of 0.00 is an order.
  r.DisplayCmd(kCmdBasket, QStringLiteral("0|0.00|0.5|0"));
  // The banner goes from -70 to 0 in 14 moves, 5 pixels each. The 1500 ms cover the order check
  // and the whole slide with time to spare, so an exact 14 also shows that it stops on arrival.
  EXPECT_EQ(BannerMoves(r, clock, 1500), 14);
  EXPECT_TRUE(r.BannerDown);
  EXPECT_TRUE(r.MoneyAndCountVisible);
  EXPECT_FALSE(r.StatusLabelVisible);
  EXPECT_EQ(r.BannerTop, 0);

  // Total and count are both zero, which is no order, so the banner takes the same 14 steps back
  // and the status label returns.
  r.DisplayCmd(kCmdBasket, QStringLiteral("0|0.00|0|0"));
  EXPECT_EQ(BannerMoves(r, clock, 1500), 14);
  EXPECT_FALSE(r.BannerDown);
  EXPECT_TRUE(r.StatusLabelVisible);
  EXPECT_EQ(r.BannerTop, -70);
}

// One banner height and the number of moves it takes to slide it fully in, and again fully out.
struct SlideCase {
  const char* name;
  int height;
  int steps;
};
void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class BannerSlide : public DisplayRules, public testing::WithParamInterface<SlideCase> {};

// Scaled, the banner is taller than the design's 70: it still slides the
// whole way and stops exactly in and exactly out of sight.
TEST_P(BannerSlide, StopsExactlyAtZeroAndMinusItsHeight) {
  const SlideCase& c = GetParam();
  TConsumerRules& r = Make();
  // A top of minus the height puts the banner just out of sight, whatever its size.
  r.SetBanner(-c.height, c.height);
  int down = 0;
  while (r.SlideBanner(true)) ++down;
  // SlideBanner returns true for each call that moved the banner, the last one included, and false
  // once it is in place. The call that ends the loop is therefore not counted.
  EXPECT_EQ(down, c.steps);
  EXPECT_EQ(r.BannerTop, 0);
  int up = 0;
  while (r.SlideBanner(false)) ++up;
  EXPECT_EQ(up, c.steps);
  EXPECT_EQ(r.BannerTop, -c.height);
}

// At 5 pixels a step, 70 divides evenly into 14. For 98, 19 steps reach 95 and the twentieth
// covers the last 3; for 52, ten steps reach 50 and the eleventh covers 2. The last step has to be
// cut short, or the banner would run past its end.
INSTANTIATE_TEST_SUITE_P(Sizes, BannerSlide,
                         testing::Values(SlideCase{"Design", 70, 14},
                                         SlideCase{"FullHdPortrait", 98, 20},
                                         SlideCase{"Smaller", 52, 11}));

TEST_F(DisplayRules, TheVideoWindowFollowsTheCameraFlag) {
  TConsumerRules& r = Make();
  // The rules look at the flag on a timer, so the clock has to move before VideoVisible can follow
  // a change.
  clock.Advance(330);
  EXPECT_FALSE(r.VideoVisible);
  bFaceCamStarted.store(true);
  clock.Advance(330);
  EXPECT_TRUE(r.VideoVisible);
  // Put back at once because the flag is global and would stay set for whatever runs next in this
  // process.
  bFaceCamStarted.store(false);
}

// ---- the clock ----

TEST(DisplayClock, EveryWeekday) {
  // Monday comes first, in the order of QDate::dayOfWeek, which gives 1 for Monday up to 7 for
  // Sunday.
  const char* const days[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
  for (int d = 0; d < 7; ++d) {
    const QDate date(2024, 1, 1 + d);  // a Monday
    // The 59 seconds are cut off and not rounded up: 07:05:59 shows as 07:05.
    EXPECT_EQ(ClockText(date, date.dayOfWeek(), QTime(7, 5, 59)),
              QStringLiteral("2024-01-%1   %2   07:05")
                  .arg(1 + d, 2, 10, QChar(u'0'))
                  .arg(QString::fromUtf8(days[d])));
  }
  // 0 and 8 lie just outside the weekdays 1 to 7. Both give six blanks instead of reading past the
  // names.
  EXPECT_EQ(WeekdayText(0), QStringLiteral("      "));
  EXPECT_EQ(WeekdayText(8), QStringLiteral("      "));
}

TEST_F(DisplayRules, TheClockTicksEveryThreeHundredMilliseconds) {
  TConsumerRules& r = Make();
  // The label is filled by the first tick, not on creation.
  EXPECT_TRUE(r.ClockLabel.isEmpty());
  clock.Advance(300);
  EXPECT_EQ(r.ClockLabel, QStringLiteral("2024-05-06   星期一   11:30"));
  // 30.3 seconds after the start the minute is still 11:30; another 30 seconds make it 60.3 and
  // the label moves on to 11:31.
  clock.Advance(30 * 1000);
  EXPECT_EQ(r.ClockLabel, QStringLiteral("2024-05-06   星期一   11:30"));
  clock.Advance(30 * 1000);
  EXPECT_EQ(r.ClockLabel, QStringLiteral("2024-05-06   星期一   11:31"));
  EXPECT_TRUE(r.ClockTimer().Enabled());
  EXPECT_EQ(r.StartDate, u"20240506");
}

// ---- adverts ----

class DisplayAdverts : public DisplayRules {
 protected:
  // The folder name is part of what LoadAdverts expects below the home path. It does not follow
  // the view's size, which is 768 by 1366 here.
  QString Advert(const QString& name) const { return home.File("welcome/800_1280/" + name); }
  TestHome home;
};

TEST_F(DisplayAdverts, TheDefaultPictureShowsAtCreation) {
  // The default picture lies in welcome itself, beside the advert folder, so it never counts as
  // one of the adverts.
  WritePicture(home.File("welcome/default.jpg"), Qt::red);
  TConsumerRules& r = Make();
  r.LoadAdverts(home.Path());
  EXPECT_EQ(view.advertsShown, 1);
  // JPEG does not keep colours exactly, so the test asks for clearly red and not for 255.
  EXPECT_GT(view.advert.pixelColor(5, 5).red(), 200);
}

TEST_F(DisplayAdverts, WithoutAdvertsTheDefaultStaysForGood) {
  WritePicture(home.File("welcome/default.jpg"), Qt::red);
  // A file without a picture's ending must not be listed, so the advert list stays empty although
  // the folder exists.
  home.WriteBytes("welcome/800_1280/readme.txt", "not a picture");
  TConsumerRules& r = Make();
  r.LoadAdverts(home.Path());
  r.ShowPanel(kPanelAdvert);
  // Time for four changes of 5 seconds. The count stays at 1, the default shown by LoadAdverts,
  // and the index does not move.
  clock.Advance(20000);
  EXPECT_EQ(view.advertsShown, 1);
  EXPECT_EQ(r.AdvertIndex, 0);
}

TEST_F(DisplayAdverts, CycleStartsAtTheSecondAndWraps) {
  WritePicture(Advert("a.jpg"), Qt::red);
  WritePicture(Advert("b.jpg"), Qt::green);
  TConsumerRules& r = Make();
  r.LoadAdverts(home.Path());
  ASSERT_EQ(r.AdvertFiles.size(), 2);
  const QString second = r.AdvertFiles[1];
  r.ShowPanel(kPanelAdvert);
  // The index starts at 0 and is moved on before a picture is shown, so the first change shows
  // number 1 and the second wraps to 0. There is no default picture here, so advertsShown counts
  // these two alone.
  clock.Advance(5000);
  EXPECT_EQ(r.AdvertIndex, 1);
  clock.Advance(5000);
  EXPECT_EQ(r.AdvertIndex, 0);
  EXPECT_EQ(view.advertsShown, 2);
  // The cycle runs only while the adverts are shown.
  r.ShowPanel(kPanelWork);
  clock.Advance(20000);
  EXPECT_EQ(view.advertsShown, 2);
}

TEST_F(DisplayAdverts, ASingleAdvertWrapsToItself) {
  WritePicture(Advert("only.jpg"), Qt::blue);
  TConsumerRules& r = Make();
  r.LoadAdverts(home.Path());
  r.ShowPanel(kPanelAdvert);
  clock.Advance(5000);
  // Moving on from 0 in a list of one wraps straight back to 0, and the picture is still loaded
  // once.
  EXPECT_EQ(r.AdvertIndex, 0);
  EXPECT_EQ(view.advertsShown, 1);
  EXPECT_GT(view.advert.pixelColor(5, 5).blue(), 200);
}

// Names found in a sub-folder are looked for in the advert folder itself,
// where there is no such file or only the folder of that name; a file gone
// since the listing, a damaged and an empty picture: each leaves the last
// good picture, and the next good one shows.
TEST_F(DisplayAdverts, WhatCannotBeShownLeavesTheLastGoodPicture) {
  // Red is the last good picture throughout the loop. The green ones must never appear, and blue
  // comes only at the end.
  WritePicture(home.File("welcome/default.jpg"), Qt::red);
  // Folders whose names end in .jpg are searched too.
  WritePicture(Advert("pics.jpg/inner.jpg"), Qt::green);
  // The listing yields the bare name x.jpg, but in the advert folder that name belongs to a
  // folder, which cannot be read as a picture.
  WritePicture(Advert("x.jpg/x.jpg"), Qt::green);
  WritePicture(Advert("gone.jpg"), Qt::green);
  home.WriteBytes("welcome/800_1280/damaged.jpg", "\xff\xd8\xff\xe0 not really a jpeg");
  home.WriteBytes("welcome/800_1280/empty.jpg", "");
  WritePicture(Advert("zgood.jpg"), Qt::blue);
  TConsumerRules& r = Make();
  r.LoadAdverts(home.Path());
  // Removed after LoadAdverts, so the name stays in the list while the file is missing.
  QFile::remove(Advert("gone.jpg"));
  // The six are inner.jpg, x.jpg, gone.jpg, damaged.jpg, empty.jpg and zgood.jpg; the two folders
  // themselves are not entries.
  ASSERT_EQ(r.AdvertFiles.size(), 6) << r.AdvertFiles.join(u',').toStdString();
  QStringList lines;
  SetDebugSink([&](QStringView line) { lines << line.toString(); });
  for (const QString& name : r.AdvertFiles) {
    // The one good picture is left out, since showing it would replace the red that the other
    // names are checked against.
    if (name == u"zgood.jpg") continue;
    EXPECT_FALSE(r.ShowAdPicture(name)) << name.toStdString();
    EXPECT_GT(view.advert.pixelColor(5, 5).red(), 200) << name.toStdString();
  }
  // Once per file, however often it comes round.
  r.ShowAdPicture(QStringLiteral("damaged.jpg"));
  ResetDebugSink();
  // damaged.jpg has failed twice by now, in the loop and in the extra call, yet it is logged a
  // single time.
  EXPECT_EQ(lines.filter(u"damaged.jpg").size(), 1);
  EXPECT_EQ(lines.filter(u"empty.jpg").size(), 1);
  EXPECT_TRUE(r.ShowAdPicture(QStringLiteral("zgood.jpg")));
  EXPECT_GT(view.advert.pixelColor(5, 5).blue(), 200);
}

// A picture whose full size would exceed what Qt allows to decode (128 MB)
// is read straight at the panel's size.
TEST_F(DisplayAdverts, AHugePictureIsReadAtThePanelsSize) {
  const QString file = Advert("huge.jpg");
  QDir().mkpath(QFileInfo(file).path());
  {
    // Qt counts at least 4 bytes a pixel for its limit, even for a grey picture: 6000 x 6000 x 4
    // is 144,000,000 bytes, about 137 MB. The block ends the writer, and with it the open file,
    // before the rules read the picture.
    QImage huge(6000, 6000, QImage::Format_Grayscale8);
    huge.fill(200);
    QImageWriter writer(file, "JPG");
    // Low quality keeps the file small; only the pixel size matters here.
    writer.setQuality(10);
    ASSERT_TRUE(writer.write(huge));
  }
  TConsumerRules& r = Make();
  r.LoadAdverts(home.Path());
  EXPECT_TRUE(r.ShowAdPicture(QStringLiteral("huge.jpg")));
  // The square picture comes out at exactly 768 by 1366, so it is stretched to the panel and its
  // proportions are not kept.
  EXPECT_EQ(view.advert.size(), view.advertSize);
}

// ---- command 17 ----

TEST(FacePhotoName, KeepsOnlyFileNameCharacters) {
  EXPECT_EQ(FacePhotoName(QStringLiteral("P0012_T-88_20240506113000123")),
            u"P0012_T-88_20240506113000123");
  // Each dot and slash becomes one underscore, so ../../ turns into six of them and no path is
  // left in the name. The length stays the same.
  EXPECT_EQ(FacePhotoName(QStringLiteral("../../etc/x")), u"______etc_x");
  EXPECT_EQ(FacePhotoName(QStringLiteral("a\\b c.jpg")), u"a_b_c_jpg");
  // Letters outside ASCII are replaced too: two underscores for the two characters, and then the
  // one that was already there.
  EXPECT_EQ(FacePhotoName(QStringLiteral("张三_1")), u"___1");
  // A longer name is cut to 200 characters, here from 250.
  EXPECT_EQ(FacePhotoName(QString(250, u'x')).size(), 200);
}

class FacePhoto : public DisplayRules {
 protected:
  void SetUp() override {
    // The base must run first: it installs the hooks that read photoFolder and record the saves.
    DisplayRules::SetUp();
    // The folder is handed over with its closing slash, as the missing one further down is too.
    photoFolder = folder.path() + u'/';
  }
  // A real folder, because the command saves nothing when the folder does not exist.
  QTemporaryDir folder;
};

TEST_F(FacePhoto, TheCropIsSavedUnderTheSafeName) {
  TConsumerRules& r = Make();
  r.LastFaceCrop = QImage(20, 20, QImage::Format_RGB32);
  r.LastFaceCrop.fill(Qt::green);
  EXPECT_EQ(r.DisplayCmd(kCmdSaveFacePhoto, QStringLiteral("../P001_T9_20240506")), 0);
  ASSERT_EQ(saved.size(), 1u);
  // The three characters ../ become three underscores. The ending .jpg is added after the name has
  // been cleaned, otherwise its dot would be replaced as well.
  EXPECT_EQ(saved[0].first, folder.filePath(QStringLiteral("___P001_T9_20240506.jpg")));
  EXPECT_EQ(saved[0].second, r.LastFaceCrop);
}

TEST_F(FacePhoto, NothingIsSavedWithoutACropAFolderOrAName) {
  TConsumerRules& r = Make();
  // Each of the four calls lacks one thing: first the crop, then the name, then an existing
  // folder, then any folder at all. The crop is set after the first call so that it cannot be the
  // reason for the later ones.
  r.DisplayCmd(kCmdSaveFacePhoto, QStringLiteral("P1"));
  r.LastFaceCrop = QImage(4, 4, QImage::Format_RGB32);
  r.DisplayCmd(kCmdSaveFacePhoto, QString());
  photoFolder = folder.filePath(QStringLiteral("missing/"));
  r.DisplayCmd(kCmdSaveFacePhoto, QStringLiteral("P1"));
  photoFolder.clear();
  r.DisplayCmd(kCmdSaveFacePhoto, QStringLiteral("P1"));
  EXPECT_TRUE(saved.empty());
}

// The payment thread waits in the send: a failed save is logged and the
// command ends as every other, with 0.
TEST_F(FacePhoto, AFailedSaveIsLoggedNotRaised) {
  saveFails = true;
  TConsumerRules& r = Make();
  r.LastFaceCrop = QImage(4, 4, QImage::Format_RGB32);
  QStringList lines;
  SetDebugSink([&](QStringView line) { lines << line.toString(); });
  // The exception from the save hook must end inside DisplayCmd; if it got out, the test would
  // fail here instead of reading 0.
  EXPECT_EQ(r.DisplayCmd(kCmdSaveFacePhoto, QStringLiteral("P1")), 0);
  ResetDebugSink();
  ASSERT_EQ(lines.size(), 1);
  // The one line has to carry the error level, the file name and the exception's own text, so that
  // the log alone tells which photo was lost and why.
  EXPECT_TRUE(lines[0].contains(u"[ERROR]")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(u"P1.jpg"));
  EXPECT_TRUE(lines[0].contains(u"disk full"));
}

}  // namespace
