/*
 * Tests the keyboard window together with real Qt widgets: mouse clicks on TfmSkb have to arrive
 * as text in whichever line edit has the focus. The fixture shows and focuses the screen first and
 * the keyboard second, because the keyboard must not take the focus when it appears or is clicked.
 * Clicks are aimed through the key table, and the results are read from the texts, the focus and
 * grabbed pictures. The last test uses no fixture, since it needs to start without a keyboard
 * instance.
 */
#include "shell/menu/FmSkb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

// A screen with two line edits, the first focused, and the keyboard beside
// it, as the operator would have them.
class SkbTyping : public testing::Test {
 protected:
  void SetUp() override {
    screen = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(screen.get());
    first = new QLineEdit(screen.get());
    second = new QLineEdit(screen.get());
    layout->addWidget(first);
    layout->addWidget(second);
    screen->show();
    QApplication::setActiveWindow(screen.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    first->setFocus();
    keyboard = std::make_unique<TfmSkb>();
    keyboard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(keyboard.get()));
    // Waited for after the keyboard is shown, so a keyboard that stole the focus would fail here
    // and not confuse the tests.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == first; }));
  }

  // Points in the key table serve directly as widget coordinates of the keyboard window.
  QPoint KeyAt(uint8_t vkey, TSkbAction action = TSkbAction::None) const {
    for (const TSkbKey& key : keyboard->Keyboard().Table()) {
      if (!key.Rect.IsEmpty() && key.VKey == vkey && key.Action == action)
        return {key.Rect.Left + key.Rect.Width / 2, key.Rect.Top + key.Rect.Height / 2};
    }
    ADD_FAILURE() << "no key " << int(vkey);
    return {};
  }
  void Click(QPoint at) { QTest::mouseClick(keyboard.get(), Qt::LeftButton, {}, at); }
  void Type(std::initializer_list<uint8_t> keys) {
    for (uint8_t k : keys) Click(KeyAt(k));
  }
  void Shift() { Click(KeyAt(vk::kShift, TSkbAction::ToggleShift)); }

  std::unique_ptr<QWidget> screen;
  // Both edits are children of `screen`, which deletes them, so the plain pointers are valid as
  // long as it lives.
  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
  // Declared after `screen`, so it is destroyed before it.
  std::unique_ptr<TfmSkb> keyboard;
};

TEST_F(SkbTyping, ClicksTypeIntoTheFocusedLineEditAndLeaveTheFocusThere) {
  Type({'Z', 'H', '1', vk::kOemPeriod, vk::kSpace, vk::kSubtract});
  EXPECT_EQ(first->text(), QStringLiteral("zh1. -"));
  EXPECT_EQ(QApplication::focusWidget(), first);
  EXPECT_FALSE(keyboard->isActiveWindow());
  // The two Backspaces take away the hyphen and the blank, leaving "zh1.". Left then puts the
  // cursor before the full stop, where the x is inserted.
  Type({vk::kBack, vk::kBack, vk::kLeft, 'X'});
  EXPECT_EQ(first->text(), QStringLiteral("zh1x."));
}

TEST_F(SkbTyping, TheLatchTypesShiftedCharactersUntilShiftIsPressedAgain) {
  Shift();
  // The digit and the slash key change as well, to "!" and "?": the latch is a real Shift, unlike
  // Caps Lock.
  Type({'A', 'B', '1', vk::kOem2});
  EXPECT_TRUE(keyboard->Keyboard().ShiftLatch());
  Shift();
  Type({'C'});
  EXPECT_EQ(first->text(), QStringLiteral("AB!?c"));
}

TEST_F(SkbTyping, AtSignAndHyphenKeysTypeTheirCharacterWhateverTheLatch) {
  Type({'A'});
  Click(KeyAt('2', TSkbAction::TypeKey));
  Click(KeyAt(vk::kOemMinus, TSkbAction::TypeKey));
  // The same two keys are clicked again in reverse order with the latch on, which gives "@-" and
  // then "-@" after the a.
  Shift();
  Click(KeyAt(vk::kOemMinus, TSkbAction::TypeKey));
  Click(KeyAt('2', TSkbAction::TypeKey));
  EXPECT_EQ(first->text(), QStringLiteral("a@--@"));
  // The action keys leave no Shift held behind them.
  EXPECT_FALSE(keyboard->Injector().ShiftDown());
}

TEST_F(SkbTyping, CapsLockTogglesLettersOnly) {
  // Caps Lock stays on between the clicks: Q is a capital and 3 stays a digit. The second Caps
  // Lock brings the small q back.
  Type({vk::kCapital, 'Q', '3', vk::kCapital, 'Q'});
  EXPECT_EQ(first->text(), QStringLiteral("Q3q"));
}

// Keys go to the widget that has the focus at the moment of the click, not to one remembered from
// the start.
TEST_F(SkbTyping, TabMovesTheFocusAndTypingFollowsIt) {
  Type({'A', vk::kTab, 'B'});
  EXPECT_EQ(first->text(), QStringLiteral("a"));
  EXPECT_EQ(second->text(), QStringLiteral("b"));
  EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST_F(SkbTyping, AClickOnABorderTypesNothingButRedrawsTheKeyboard) {
  keyboard->repaint();
  // The reference picture for the whole test; it has to be taken with no key down and no latch on.
  const QImage before = keyboard->grab().toImage();
  QTest::mousePress(keyboard.get(), Qt::LeftButton, {}, QPoint(38, 20));
  EXPECT_EQ(keyboard->Keyboard().Pressed(), -1);
  QTest::mouseRelease(keyboard.get(), Qt::LeftButton, {}, QPoint(38, 20));
  EXPECT_EQ(first->text(), QString());
  EXPECT_EQ(keyboard->grab().toImage(), before);

  // A press does redraw: the key looks pressed until the release.
  QTest::mousePress(keyboard.get(), Qt::LeftButton, {}, KeyAt('K'));
  // Grabbed between press and release, the only time the pressed key is drawn differently.
  EXPECT_NE(keyboard->grab().toImage(), before);
  QTest::mouseRelease(keyboard.get(), Qt::LeftButton, {}, KeyAt('K'));
  EXPECT_EQ(keyboard->grab().toImage(), before);
  EXPECT_EQ(first->text(), QStringLiteral("k"));
}

TEST_F(SkbTyping, TheShiftAndCapsPicturesFollowTheirStates) {
  const QImage plain = keyboard->grab().toImage();
  Shift();
  const QImage latched = keyboard->grab().toImage();
  EXPECT_NE(latched, plain);
  Shift();
  // Turning the latch off has to restore the first picture exactly, so that the Caps Lock check
  // after it starts from the same state.
  EXPECT_EQ(keyboard->grab().toImage(), plain);
  Type({vk::kCapital});
  EXPECT_NE(keyboard->grab().toImage(), plain);
}

TEST_F(SkbTyping, TheHideKeyHidesTheKeyboard) {
  // The instance is set by creating the window, not by showing or hiding it.
  EXPECT_EQ(TfmSkb::Instance(), keyboard.get());
  Click(KeyAt(0, TSkbAction::Hide));
  EXPECT_FALSE(keyboard->isVisible());
  EXPECT_EQ(first->text(), QString());
}

TEST(SkbWindow, HidingWithoutAKeyboardDoesNothing) {
  // Requires that the fixture's keyboards are gone, and so that destroying the window clears the
  // instance.
  ASSERT_EQ(TfmSkb::Instance(), nullptr);
  HideKeyboard();
  {
    TfmSkb keyboard;
    keyboard.show();
    HideKeyboard();
    EXPECT_FALSE(keyboard.isVisible());
  }
  EXPECT_EQ(TfmSkb::Instance(), nullptr);
  HideKeyboard();
}

}  // namespace
