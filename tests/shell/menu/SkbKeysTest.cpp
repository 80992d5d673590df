/*
 * Tests the on-screen keyboard's logic without a window. SkbHitTest turns a point into a slot of
 * the key table, or -1 when no key is there, and TSkbKeyboard turns presses and releases at such
 * points into key strokes for a sink. Ordinary keys act on the press, keys with an action on the
 * release. The Shift latch is kept between clicks, so the order of clicks decides which strokes
 * are wrapped in Shift.
 */
#include "shell/menu/SkbKeys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct HitCase {
  const char* name;
  QPoint point;
  int vkey;  // -1: no key
  // Told apart from the key code because the same code can sit on two keys: '2' is both the digit
  // and, with TypeKey, the at sign.
  TSkbAction action = TSkbAction::None;
};
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class SkbHit : public testing::TestWithParam<HitCase> {};

TEST_P(SkbHit, FindsTheKeyUnderThePoint) {
  const HitCase& c = GetParam();
  const int slot = SkbHitTest(SkbKeyTable(), c.point);
  // Returns before the table is indexed, since -1 is not a slot.
  if (c.vkey < 0) {
    EXPECT_EQ(slot, -1);
    return;
  }
  ASSERT_GE(slot, 0);
  EXPECT_EQ(SkbKeyTable()[slot].VKey, c.vkey);
  EXPECT_EQ(SkbKeyTable()[slot].Action, c.action);
}

// Borders, gaps and edges belong to no key: x = 38 lies between the keys 1 and 2 and hits neither,
// while 40 is already inside 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SkbHit,
    testing::Values(
        HitCase{"Digit1", {19, 20}, '1'}, HitCase{"Digit2", {40, 20}, '2'},
        HitCase{"BorderBetween1And2", {38, 20}, -1}, HitCase{"LeftEdgeOfRow1", {0, 20}, -1},
        HitCase{"TopEdgeOfRow1", {19, 0}, -1}, HitCase{"Equals", {450, 20}, vk::kOemPlus},
        HitCase{"Backspace", {480, 20}, vk::kBack}, HitCase{"BorderBelowRow1", {19, 39}, -1},
        HitCase{"TopEdgeOfRow2", {60, 40}, -1}, HitCase{"Tab", {20, 60}, vk::kTab},
        HitCase{"Q", {73, 60}, 'Q'}, HitCase{"GapBetweenTabAndQ", {53, 60}, -1},
        HitCase{"RightBracket", {490, 60}, vk::kOem6}, HitCase{"CapsLock", {30, 98}, vk::kCapital},
        HitCase{"A", {80, 98}, 'A'}, HitCase{"Semicolon", {420, 98}, vk::kOem1},
        HitCase{"Enter", {470, 98}, vk::kReturn}, HitCase{"GapBeforeEnter", {445, 98}, -1},
        HitCase{"Shift", {25, 137}, vk::kShift, TSkbAction::ToggleShift},
        HitCase{"Z", {70, 137}, 'Z'}, HitCase{"M", {300, 137}, 'M'},
        HitCase{"PadMinus", {330, 137}, vk::kSubtract}, HitCase{"Backslash", {490, 137}, vk::kOem5},
        HitCase{"GraveJustInsideTheWindow", {511, 137}, vk::kOem3},
        HitCase{"Up", {19, 177}, vk::kUp}, HitCase{"Right", {130, 177}, vk::kRight},
        HitCase{"Space", {200, 177}, vk::kSpace},
        HitCase{"At", {345, 177}, '2', TSkbAction::TypeKey},
        HitCase{"Hyphen", {383, 177}, vk::kOemMinus, TSkbAction::TypeKey},
        HitCase{"Hide", {430, 177}, 0, TSkbAction::Hide},
        HitCase{"MoveHandleIsNoKey", {485, 178}, -1}, HitCase{"OutsideTheKeyboard", {-5, -5}, -1}),
    [](const testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST(SkbKeyTable, KeysNeverOverlap) {
  const TSkbKeyTable& table = SkbKeyTable();
  EXPECT_EQ(table.size(), 151u);
  // No two keys overlap, so the order of the slots never decides a hit.
  for (int y = 0; y < 199; ++y) {
    // Every pixel of the 512 by 199 area is tried against every slot. The assertion stops at the
    // first overlap and names its point.
    for (int x = 0; x < 512; ++x) {
      int hits = 0;
      for (const TSkbKey& key : table) hits += key.Rect.HasInside({x, y}) ? 1 : 0;
      ASSERT_LE(hits, 1) << x << "," << y;
    }
  }
}

// Records the strokes as "+vk" and "-vk".
class Recorder : public TSkbKeySink {
 public:
  void KeyStroke(uint8_t vkey, bool down) override {
    // A press of 'A' is recorded as "+65" and its release as "-65".
    strokes.push_back((down ? '+' : '-') + std::to_string(vkey));
  }
  std::vector<std::string> strokes;
};

// Finds the middle of a key by code and action together, so the digit 2 and the at sign stay
// distinct. Slots with an empty rectangle are passed over because they have no point to click.
QPoint Centre(uint8_t vkey, TSkbAction action = TSkbAction::None) {
  for (const TSkbKey& key : SkbKeyTable()) {
    if (!key.Rect.IsEmpty() && key.VKey == vkey && key.Action == action)
      return {key.Rect.Left + key.Rect.Width / 2, key.Rect.Top + key.Rect.Height / 2};
  }
  ADD_FAILURE() << "no key " << int(vkey);
  return {};
}

// Drops the result of MouseUp(), so tests of the Hide key call the two steps themselves.
void Click(TSkbKeyboard& keyboard, QPoint at) {
  keyboard.MouseDown(at);
  keyboard.MouseUp(at);
}

using Strokes = std::vector<std::string>;

TEST(SkbKeyboard, AnOrdinaryKeyGoesDownOnThePressAndUpOnTheRelease) {
  Recorder sink;
  TSkbKeyboard keyboard(sink);
  keyboard.MouseDown(Centre('A'));
  EXPECT_EQ(sink.strokes, Strokes({"+65"}));
  // Holds the slot of the key being held down, and -1 again after the release.
  EXPECT_GE(keyboard.Pressed(), 0);
  keyboard.MouseUp(Centre('A'));
  EXPECT_EQ(sink.strokes, Strokes({"+65", "-65"}));
  EXPECT_EQ(keyboard.Pressed(), -1);
}

TEST(SkbKeyboard, TheLatchWrapsEveryKeyInShiftUntilShiftIsPressedAgain) {
  Recorder sink;
  TSkbKeyboard keyboard(sink);
  const QPoint shift = Centre(vk::kShift, TSkbAction::ToggleShift);
  Click(keyboard, shift);
  EXPECT_TRUE(keyboard.ShiftLatch());
  EXPECT_TRUE(sink.strokes.empty());  // the latch itself types nothing
  Click(keyboard, Centre('A'));
  Click(keyboard, Centre('B'));
  EXPECT_TRUE(keyboard.ShiftLatch());
  Click(keyboard, shift);
  Click(keyboard, Centre('C'));
  EXPECT_FALSE(keyboard.ShiftLatch());
  // Shift (16) goes down and up around each letter and is not held between clicks. The 'C' typed
  // after the second click on Shift has no 16 around it.
  EXPECT_EQ(sink.strokes,
            Strokes({"+16", "+65", "-65", "-16", "+16", "+66", "-66", "-16", "+67", "-67"}));
}

TEST(SkbKeyboard, KeysWithAnActionTypeOnTheReleaseAndIgnoreTheLatch) {
  Recorder sink;
  TSkbKeyboard keyboard(sink);
  // The at sign brings its own Shift, so it sends 16 around 50 with the latch off.
  const QPoint at = Centre('2', TSkbAction::TypeKey);
  keyboard.MouseDown(at);
  EXPECT_TRUE(sink.strokes.empty());
  keyboard.MouseUp(at);
  Click(keyboard, Centre(vk::kOemMinus, TSkbAction::TypeKey));
  Click(keyboard, Centre(vk::kShift, TSkbAction::ToggleShift));
  // The latch is on now, yet the hyphen sends a bare 189 again; wrapped in Shift it would be an
  // underscore on a US layout.
  Click(keyboard, Centre(vk::kOemMinus, TSkbAction::TypeKey));
  EXPECT_EQ(sink.strokes, Strokes({"+16", "+50", "-50", "-16", "+189", "-189", "+189", "-189"}));
}

TEST(SkbKeyboard, TheHideKeyAsksToHideAndTypesNothing) {
  Recorder sink;
  TSkbKeyboard keyboard(sink);
  const QPoint hide = Centre(0, TSkbAction::Hide);
  keyboard.MouseDown(hide);
  // True is the request to hide: the keyboard logic has no window, so its caller has to act on it.
  EXPECT_TRUE(keyboard.MouseUp(hide));
  EXPECT_TRUE(sink.strokes.empty());
}

TEST(SkbKeyboard, AStrokeIsFinishedWhereverTheMouseComesUp) {
  Recorder sink;
  TSkbKeyboard keyboard(sink);
  Click(keyboard, Centre(vk::kShift, TSkbAction::ToggleShift));
  // The release goes to the key that was pressed, not the one under the mouse. Q (81) is finished
  // and its Shift let go, while W (87) does not appear; otherwise Q and Shift would stay down.
  keyboard.MouseDown(Centre('Q'));
  EXPECT_FALSE(keyboard.MouseUp(Centre('W')));
  // A press on the Hide key released elsewhere does not hide, and a press on
  // the border types nothing when released on a key.
  keyboard.MouseDown(Centre(0, TSkbAction::Hide));
  EXPECT_FALSE(keyboard.MouseUp(Centre('W')));
  keyboard.MouseDown({38, 20});
  EXPECT_FALSE(keyboard.MouseUp(Centre('W')));
  EXPECT_EQ(sink.strokes, Strokes({"+16", "+81", "-81", "-16"}));
}

}  // namespace
