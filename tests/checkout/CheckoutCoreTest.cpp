// The checkout's rules through its core: the banner and prompts, the window
// messages, the tray notices and results, the payment hand-over and the
// close.

#include "CheckoutFixture.h"

#include "checkout/CheckoutMessages.h"
#include "checkout/OwnDisplay.h"
#include "engine/EngineTestSupport.h"

using nlohmann::json;

namespace {

// ---- banner and prompts ----

TEST_F(CheckoutTest, SameCodeTwiceShowsTwiceAndSpeaksOnce) {
  // Open writes the prompt files from this list, so it has to be filled first. The file's name is
  // the banner text.
  prompts = {QStringLiteral("支付成功")};
  Open();
  // Opening the screen shows and plays things of its own; both records are emptied so that only
  // the two notices count.
  display.Clear();
  played->clear();
  core->WMWorkNotify(0, 2, {});
  core->WMWorkNotify(0, 2, {});
  EXPECT_EQ(view.bannerColor, 43520u);
  EXPECT_EQ(view.bannerText, LangText(33));
  // The display's text is looked up with 1 as first argument, the banner's with 0, so the two need
  // not be the same words.
  const QString shown = QStringLiteral("1|43520|") + home->context.GetLagDisplay(1, 33);
  EXPECT_EQ(display.Texts(0), (QStringList{shown, shown}));
  EXPECT_EQ(*played, QStringList{Prompt(33)});
}

// An unknown code falls back to text 51, the one also shown when the screen waits for a tray,
// instead of leaving the old banner.
TEST_F(CheckoutTest, CodeOutsideTheTableShowsAsWaitingAndRecounts) {
  Open();
  display.Clear();
  core->WMWorkNotify(0, 99, {});
  EXPECT_EQ(view.bannerColor, 25067u);
  EXPECT_EQ(view.bannerText, LangText(51));
  EXPECT_EQ(display.Texts(0).last(), QStringLiteral("0|25067|") + LangText(51));
  EXPECT_EQ(display.Count(16), 1) << "the order figures were recomputed";
}

TEST_F(CheckoutTest, ResumeShowsTheCodeBeforeTheSuspension) {
  Open();
  // Code 10 gives text 38 and its colour. Both must come back after the suspension, which puts
  // text 53 over them.
  core->WMWorkNotify(0, 10, {});
  core->WMSuspend(0);
  EXPECT_TRUE(CheckoutState().bScreenPaused.load());
  EXPECT_EQ(view.bannerText, LangText(53));
  EXPECT_EQ(display.Texts(0).last(), QStringLiteral("0|25067|") + LangText(53));
  // The argument tells the two apart: 0 suspends and 1 resumes.
  core->WMSuspend(1);
  EXPECT_FALSE(CheckoutState().bScreenPaused.load());
  EXPECT_EQ(view.bannerText, LangText(38));
  EXPECT_EQ(view.bannerColor, 15310848u);
}

TEST_F(CheckoutTest, OwnDisplayShowsTheBannerTextAndResetsTheTotal) {
  // With this setting the core registers itself as the display in hDisplay, and the recorder gets
  // no more messages until the core is destroyed.
  Open({QStringLiteral("bDoubleScreen=0")});
  EXPECT_EQ(hDisplay.load(), core.get());
  EXPECT_EQ(view.heading, LangText(105));
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1001")})));
  // The result itself gives a food_price of 1.0, so 18.00 shows that the price is taken from the
  // checkout's own menu.
  EXPECT_EQ(view.money, QStringLiteral("18.00"));
  EXPECT_EQ(display.Count(0), 0) << "the operator screen is the display now";
  // Code 0 reaches the display with show flag 0, which the own display reads as "set the amount to
  // 0.00".
  core->WMWorkNotify(0, 0, {});
  EXPECT_EQ(view.money, QStringLiteral("0.00")) << "a status with show flag 0";
  // The core is destroyed here, not in TearDown, so that the hand-back of hDisplay can be checked.
  core.reset();
  EXPECT_EQ(hDisplay.load(), &display) << "the display it replaced is back";
}

// A display command with its raw text, and the action it must be read as. The money stays empty
// unless the kind is Money.
struct OwnCase {
  const char* name;
  quintptr command;
  const char* text;
  TOwnDisplayAction::Kind kind;
  const char* money;
};

void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

class OwnDisplayCommand : public testing::TestWithParam<OwnCase> {};

// Command 0 needs exactly three fields and command 1 exactly four; with one more or one less, as
// in "0|25067", nothing is done. Amounts are rounded to two places, so 3.335 becomes 3.34, and
// "26,50" is no number.
TEST_P(OwnDisplayCommand, ExactFieldCounts) {
  const OwnCase& c = GetParam();
  const TOwnDisplayAction a = ReadOwnDisplayCommand(c.command, QString::fromUtf8(c.text));
  EXPECT_EQ(a.kind, c.kind);
  EXPECT_EQ(a.money, QString::fromUtf8(c.money));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, OwnDisplayCommand, testing::Values(
    OwnCase{"StatusFlag0", 0, "0|25067|欢迎", TOwnDisplayAction::Kind::Money, "0.00"},
    OwnCase{"StatusFlag1", 0, "1|43520|成功", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"StatusTwoFields", 0, "0|25067", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"StatusFourFields", 0, "0|1|2|3", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"Totals", 1, "0|26.50|2|0", TOwnDisplayAction::Kind::Money, "26.50"},
    OwnCase{"TotalsRounded", 1, "0|3.335|1|0", TOwnDisplayAction::Kind::Money, "3.34"},
    OwnCase{"TotalsThreeFields", 1, "0|26.50|2", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"TotalsNotANumber", 1, "0|abc|2|0", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"TotalsComma", 1, "0|26,50|2|0", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"Clear", 3, "", TOwnDisplayAction::Kind::Money, "0.00"},
    OwnCase{"Show", 4, "", TOwnDisplayAction::Kind::Show, ""},
    OwnCase{"Close", 5, "", TOwnDisplayAction::Kind::Close, ""},
    OwnCase{"Amount", 8, "12.5", TOwnDisplayAction::Kind::Money, "12.50"},
    OwnCase{"AmountNotANumber", 8, "x", TOwnDisplayAction::Kind::None, ""},
    OwnCase{"Other", 16, "  红烧肉: ￥ 18.00 x 1 份", TOwnDisplayAction::Kind::None, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CheckoutTest, OwnDisplayCloseGoesThroughTheExitGuards) {
  Open({QStringLiteral("bDoubleScreen=0")});
  // The hold flag alone is enough to block the exit, even though bPaid is not set.
  CheckoutState().bPaidHold.store(true);
  // Command 5 is the Close of the table above, here sent to the core as a window message.
  platform::SendMessage(core.get(), WM_DISPLAYCMD, 5);
  EXPECT_EQ(view.closed, 0);
  CheckoutState().bPaidHold.store(false);
  platform::SendMessage(core.get(), WM_DISPLAYCMD, 5);
  EXPECT_EQ(view.closed, 1);
}

// ---- window messages ----

TEST_F(CheckoutTest, WorkNotifyCommands) {
  Open();
  // The first argument picks the command. Command 8 ignores the status code and puts its text in
  // the message line.
  core->WMWorkNotify(8, 0, QStringLiteral("余额不足"));
  EXPECT_EQ(view.messageLine, QStringLiteral("余额不足"));
  core->WMWorkNotify(10, 0, {});
  EXPECT_FALSE(view.inputEnabled);
  core->WMWorkNotify(11, 0, {});
  EXPECT_TRUE(view.inputEnabled);
  core->WMWorkNotify(12, 0, QStringLiteral("cid-7"));
  EXPECT_EQ(FaceAccountID.Get(), QStringLiteral("cid-7"));
  // 7 is no command: nothing at all changes.
  const QString banner = view.bannerText;
  const size_t sent = display.Messages().size();
  // The code 2 would be a good status under command 0, so an unchanged banner shows that the
  // command is looked at first.
  core->WMWorkNotify(7, 2, QStringLiteral("x"));
  EXPECT_EQ(view.bannerText, banner);
  EXPECT_EQ(display.Messages().size(), sent);
  EXPECT_EQ(view.messageLine, QStringLiteral("余额不足"));
  // The account is a global, not part of the core, so it is emptied for the tests that follow.
  FaceAccountID.Clear();
}

TEST_F(CheckoutTest, ModeGoesBackOnlyWhenItWasSwitched) {
  Open({QStringLiteral("bUseFace=1"), QStringLiteral("imPayType=0")});
  EXPECT_EQ(view.modeCaption, QStringLiteral("刷脸支付"));
  // The mode still equals the configured imPayType, so there is nothing to go back to.
  core->WMWorkNotify(13, 0, {});
  EXPECT_EQ(CheckoutState().FacePayMode.load(), 0) << "never switched";
  CheckoutState().FacePayMode.store(1);  // as the mode button switches it
  // Storing the mode does not touch the view, so the caption is changed by hand too. Otherwise the
  // check below would pass even if nothing were restored.
  view.modeCaption = QStringLiteral("刷卡支付");
  core->WMWorkNotify(13, 0, {});
  EXPECT_EQ(CheckoutState().FacePayMode.load(), 0);
  EXPECT_EQ(view.modeCaption, QStringLiteral("刷脸支付"));
}

TEST_F(CheckoutTest, IconsAreLoadedOnlyWhenTheyChange) {
  Open();
  home->MakeIcons();
  // These flags are globals outside CheckoutState(), so the test sets them itself and clears them
  // again at the end.
  bUseVexa.store(true);
  bYKTOffline.store(false);
  bVexaOffline.store(false);
  // Whatever the opening loaded is dropped, and the counts below start from zero.
  view.icons.clear();
  // Three notices give two icons and not six: the first loads both, and the other two find nothing
  // changed.
  for (int i = 0; i < 3; ++i) core->WMWorkNotify(53, 0, {});
  ASSERT_EQ(view.icons.size(), 2u);
  EXPECT_TRUE(view.icons[0].second.endsWith(QStringLiteral("/Server.png")));
  EXPECT_TRUE(view.icons[1].second.endsWith(QStringLiteral("/Wx.png")));
  bYKTOffline.store(true);
  for (int i = 0; i < 3; ++i) core->WMWorkNotify(53, 0, {});
  // Only the server's state changed, so one icon is added to the two and the other is not loaded
  // again.
  ASSERT_EQ(view.icons.size(), 3u);
  EXPECT_TRUE(view.icons[2].second.endsWith(QStringLiteral("/ServerErr.png")));
  bYKTOffline.store(false);
  bUseVexa.store(false);
}

// ---- tray notices ----

struct AwayCase {
  const char* name;
  bool cancelButton;
  bool status4;
};

void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }

// Both rows put a tray down and lift it; they differ only in whether the cancel button was pressed
// in between.
class TrayAway : public CheckoutTest, public testing::WithParamInterface<AwayCase> {};

TEST_P(TrayAway, ShowsStatus4UnlessTheOperatorCancelled) {
  Open();
  Plate("0");
  if (GetParam().cancelButton) core->PngBtn_CancelClick();
  display.Clear();
  Plate("1");
  // Comparing the two bools covers both rows: text 41 must show without a cancel and must not show
  // after one.
  EXPECT_EQ(view.bannerText == LangText(41), GetParam().status4) << view.bannerText.toStdString();
  // Lifting the tray uses up the cancel mark, so it cannot silence the lift of a later tray.
  EXPECT_FALSE(CheckoutState().bOperatorCancelled.load());
  EXPECT_TRUE(CheckoutState().WorkLists().empty());
}

INSTANTIATE_TEST_SUITE_P(Cancel, TrayAway,
                         testing::Values(AwayCase{"NoCancel", false, true},
                                         AwayCase{"AfterCancelButton", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckoutTest, TrayAwayWhilePaidClearsThePaidStateAtOnce) {
  Open();
  Plate("0");
  // The paid state is set by hand and no payment is running, so the lift is handled at once and
  // not kept for a payment's end.
  CheckoutState().bPaid.store(true);
  CheckoutState().bPaidHold.store(true);
  // Cleared so that the count of command 15 below holds only what the lift sends.
  display.Clear();
  Plate("1");
  EXPECT_FALSE(CheckoutState().bPaid.load());
  EXPECT_FALSE(CheckoutState().bPaidHold.load());
  EXPECT_EQ(display.Count(15), 1);
}

TEST_F(CheckoutTest, AnotherPlateStatusOnlyClearsTheTrayFlag) {
  Open();
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1002")})));
  ASSERT_TRUE(CheckoutState().bPlateOn.load());
  const QString banner = view.bannerText;
  // Only 0 and 1 are treated as a tray put down or lifted. Any other status must leave the order
  // and the banner alone.
  Plate("2");
  EXPECT_FALSE(CheckoutState().bPlateOn.load());
  EXPECT_EQ(CheckoutState().WorkLists().size(), 1u);
  EXPECT_EQ(view.bannerText, banner);
}

TEST_F(CheckoutTest, RecognitionOnlyModeSettlesAndCancelsOnTrayAway) {
  Open({QStringLiteral("iRunMode=1")}, /*withThread=*/true);
  // The thread was installed by the fixture, so a null here comes from the run mode and not from
  // the test's set-up.
  EXPECT_EQ(TScriptedPayThread::Last(), nullptr) << "no payment thread in this mode";
  EXPECT_TRUE(view.panelDisabled);
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1001")})));
  EXPECT_EQ(view.bannerText, LangText(251));
  // Nobody claims a payment in this mode; the result alone sets the paid state.
  EXPECT_TRUE(CheckoutState().bPaid.load());
  Plate("1");
  // The lift goes straight to the waiting text 51, not to text 41 as it does in the normal mode.
  EXPECT_EQ(view.bannerText, LangText(51));
  EXPECT_TRUE(CheckoutState().WorkLists().empty());
  EXPECT_FALSE(CheckoutState().bPaid.load());
}

// ---- results ----

TEST_F(CheckoutTest, ResultsBecomeLinesAndASecondOneMerges) {
  Open();
  Plate("0");
  // Two regions of the same dish share a line, so three regions give two lines: 2 x 18.00 + 1 x
  // 1.50 = 37.50.
  ASSERT_TRUE(Discern(Result({Region("g-1001"), Region("g-1001"), Region("g-1003")})));
  TWordLists lines = CheckoutState().WorkLists();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Quantity, Money::FromYuan(2));
  EXPECT_EQ(lines[0].Text, QStringLiteral(" 18.00 × 2.000"));
  EXPECT_EQ(view.money, QStringLiteral("37.50"));
  // The count is of portions, 2 + 1, and not of lines.
  EXPECT_EQ(view.count, QStringLiteral("3"));
  EXPECT_EQ(view.bannerText, LangText(44));
  EXPECT_TRUE(CheckoutState().bReadyToPay.load());
  EXPECT_EQ(display.Texts(1).last(), QStringLiteral("0|37.50|3|0"));
  // The same tray again, with no notice between: its lines add up.
  ASSERT_TRUE(Discern(Result({Region("g-1003")})));
  lines = CheckoutState().WorkLists();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Quantity, Money::FromYuan(2));
  // Another 1.50 on top of 37.50. A result that replaced the order would show 1.50 here.
  EXPECT_EQ(view.money, QStringLiteral("39.00"));
}

TEST_F(CheckoutTest, UnknownRegionBlocksPaymentWithStatus41) {
  Open({QStringLiteral("bUseFace=1"), QStringLiteral("imPayType=1")}, /*withThread=*/true);
  Plate("0");
  // Opening the screen may already have turned the face payment off, so only a rise above this
  // count proves anything.
  const int offBefore = TScriptedPayThread::Last()->faceOff.load();
  ASSERT_TRUE(Discern(Result({Region("g-1001"), Region("g-9999")})));
  // The dish that is known still becomes a line; the other only marks the order as not payable.
  EXPECT_EQ(CheckoutState().WorkLists().size(), 1u);
  EXPECT_TRUE(CheckoutState().UnknownDish());
  EXPECT_EQ(view.bannerText, LangText(248));
  EXPECT_GT(TScriptedPayThread::Last()->faceOff.load(), offBefore)
      << "no face is charged for an order that cannot be paid";
  // The claim is refused although the order has a line, because of the unknown dish.
  EXPECT_FALSE(TScriptedPayThread::Last()->Claim());
}

TEST_F(CheckoutTest, ResultOvertakenByATrayNoticeIsDropped) {
  Open();
  Plate("0");
  // The callback is called directly, since Discern would wait 120 ms and let the result through
  // before the tray is lifted.
  core->OnCallback(TCallback::Discern, QString::fromStdString(Result({Region("g-1001")}).dump()));
  Plate("1");  // before the result's 50 ms are up
  Settle();
  EXPECT_TRUE(CheckoutState().WorkLists().empty());
}

TEST_F(CheckoutTest, ResultWhilePayingGetsTheDefaultReplyAndChangesNothing) {
  Open({}, /*withThread=*/true);
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1002")})));
  const QString kept = CheckoutState().RecogJson();
  ASSERT_TRUE(TScriptedPayThread::Last()->Claim());
  // False means the result was not taken, and the engine then gets the default reply.
  EXPECT_FALSE(Discern(Result({Region("g-1001"), Region("g-1001")})));
  EXPECT_EQ(CheckoutState().RecogJson(), kept);
  ASSERT_EQ(CheckoutState().WorkLists().size(), 1u);
  EXPECT_EQ(CheckoutState().WorkLists()[0].DishID, QStringLiteral("1002"));
  // The claim is given back so that the test does not close the core in the middle of a payment.
  TScriptedPayThread::Last()->Fail();
}

// ---- a tray moved while a payment runs ----

struct DuringPayCase {
  // One payment with the notices that arrive while it runs, and the state expected once it is
  // over.
  const char* name;
  std::vector<const char*> during;  // "0", "1" or "r" (a result of 番茄炒蛋)
  bool paid;
  // After the payment's end:
  size_t lines;        // order lines
  const char* dishId;  // of the first line, when there is one
  bool paidState;
  bool plateOn;
};

void PrintTo(const DuringPayCase& c, std::ostream* os) { *os << c.name; }

class DuringPayment : public CheckoutTest, public testing::WithParamInterface<DuringPayCase> {};

TEST_P(DuringPayment, NoticesApplyWhenThePaymentEnds) {
  const DuringPayCase& c = GetParam();
  Open({}, /*withThread=*/true);
  // The payment thread belongs to the core, so this reference is good only while the core is open.
  TScriptedPayThread& thread = *TScriptedPayThread::Last();
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1001")})));
  ASSERT_TRUE(thread.Claim());
  for (const char* step : c.during) {
    if (step[0] == 'r') {
      // The result has two dishes, neither of them the one being paid, so its lines cannot be
      // mistaken for the old order's. It is answered as not taken, yet after a lift and a new tray
      // it is kept and becomes the next order.
      EXPECT_FALSE(Discern(Result({Region("g-1002"), Region("g-1003")})));
    } else {
      Plate(step);
    }
    // The order being paid never changes.
    ASSERT_EQ(CheckoutState().WorkLists().size(), 1u);
    ASSERT_EQ(CheckoutState().WorkLists()[0].DishID, QStringLiteral("1001"));
  }
  // Only the order waits for the payment. The flag has to be right at once, as the tray really is
  // there or gone.
  EXPECT_EQ(CheckoutState().bPlateOn.load(), c.plateOn) << "the tray flag follows every notice";
  if (c.paid) {
    thread.Succeed();
  } else {
    thread.Fail();
  }
  // The kept notices are applied when the payment ends, and a kept result needs time to turn into
  // lines.
  Settle();
  const TWordLists lines = CheckoutState().WorkLists();
  ASSERT_EQ(lines.size(), c.lines);
  if (c.lines > 0) {
    EXPECT_EQ(lines[0].DishID, QString::fromUtf8(c.dishId));
  }
  // Either flag alone counts as the paid state, just as either one blocks the exit.
  EXPECT_EQ(CheckoutState().bPaid.load() || CheckoutState().bPaidHold.load(), c.paidState);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Trays, DuringPayment, testing::Values(
    // Lifted, the payment fails: the tray-away cancels the order.
    DuringPayCase{"AwayThenFailed", {"1"}, false, 0, "", false, false},
    // Lifted, paid: the paid state ends by the delay, not at once.
    DuringPayCase{"AwayThenPaid", {"1"}, true, 1, "1001", false, false},
    // Lifted and a new tray put down with its result: the new customer.
    DuringPayCase{"AwayDownResultThenPaid", {"1", "0", "r"}, true, 2, "1002", false, true},
    DuringPayCase{"AwayDownResultThenFailed", {"1", "0", "r"}, false, 2, "1002", false, true},
    // A result before the tray-down belongs to the old tray: dropped.
    DuringPayCase{"AwayResultDown", {"1", "r", "0"}, false, 0, "", false, true},
    // Put down again without a lift: the same tray, nothing changes.
    DuringPayCase{"DownWithoutAwayThenPaid", {"0", "r"}, true, 1, "1001", true, true},
    DuringPayCase{"NothingThenFailed", {}, false, 1, "1001", false, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CheckoutTest, CancelDuringAPaymentKeepsOrderAndPayment) {
  Open({}, /*withThread=*/true);
  TScriptedPayThread& thread = *TScriptedPayThread::Last();
  Plate("0");
  ASSERT_TRUE(Discern(Result({Region("g-1001")})));
  ASSERT_TRUE(thread.Claim());
  core->PngBtn_CancelClick();
  // The button is ignored while the claim is held, so neither the payment nor its lines are lost.
  EXPECT_TRUE(CheckoutState().Paying());
  EXPECT_EQ(CheckoutState().WorkLists().size(), 1u);
  thread.Fail();
  EXPECT_FALSE(CheckoutState().Paying());
  // With the claim gone, the same button now empties the order.
  core->PngBtn_CancelClick();
  EXPECT_TRUE(CheckoutState().WorkLists().empty());
  // The fixture records the pauses instead of sleeping. A single entry shows that the first press
  // never got as far as the pause.
  EXPECT_EQ(pauses, std::vector<int>{200});
  // The request must be withdrawn again, or the thread would carry it into the next payment.
  EXPECT_FALSE(thread.CancelRequested.load());
  EXPECT_GT(thread.startWork.load(), 0);
}

TEST_F(CheckoutTest, ExitWaitsForThePaidStateToEnd) {
  Open();
  CheckoutState().bPaid.store(true);
  // The refused exit is dropped, not kept for later: the screen closes only when the exit is asked
  // for again.
  core->Act_W_Exit();
  EXPECT_EQ(view.closed, 0);
  CheckoutState().bPaid.store(false);
  core->Act_W_Exit();
  EXPECT_EQ(view.closed, 1);
}

TEST_F(CheckoutTest, ClosingStopsTheServerBeforeTheThreads) {
  Open({}, /*withThread=*/true);
  ASSERT_NE(TScriptedPayThread::Last(), nullptr);
  ASSERT_NE(core->ServerPort(), 0);
  EXPECT_EQ(hWorking.load(), core.get());
  // Called by hand so that the state can be checked while the core still exists. TearDown destroys
  // the core afterwards, so that must work on a core already closed.
  core->FormDestroy();
  EXPECT_EQ(hWorking.load(), nullptr);
  EXPECT_EQ(TScriptedPayThread::Last(), nullptr) << "stopped, joined and freed";
  // Port 0 stands for a server that is not running.
  EXPECT_EQ(core->ServerPort(), 0);
  // Closing shows the same text 53 as a suspension.
  EXPECT_EQ(view.bannerText, LangText(53));
  EXPECT_GT(display.Count(0), 0) << "status 6 went to the display";
}

}  // namespace
