// The PIN pad on the offscreen platform: its controls and texts, the digit,
// clear, OK and cancel rules, the key filter, and what the customer display
// is told.
#include "payment/pinpad/FrmPassword.h"

#include "payment/pinpad/PinPadFixture.h"
#include "shell/support/Screens.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using Commands = std::vector<std::pair<int, QString>>;

// Works the pad as a user does, with simulated clicks and keys, and compares what `display_`
// recorded. The record is a list of command and text pairs: 100 carries the entry as stars, 101
// takes the PIN panel away.
class FrmPasswordTest : public PinPadTest {
 protected:
  // The pad shown and active, with the display's record of its creation
  // cleared.
  std::unique_ptr<TfrmPassword> ShownPad() {
    auto pad = std::make_unique<TfrmPassword>();
    pad->show();
    // Key and focus tests need the pad to be the active window. The display record is cleared
    // last, so tests see only what they cause themselves.
    QApplication::setActiveWindow(pad.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(pad.get()));
    display_.Clear();
    return pad;
  }
  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Takes digits only: digitValue() is -1 for any other character and would index outside BtnNum.
  static void Digits(TfrmPassword& pad, const QString& digits) {
    for (QChar d : digits) Click(pad.BtnNum[d.digitValue()]);
  }
};

TEST_F(FrmPasswordTest, ControlsAndTexts) {
  // The texts come from the language file when the pad is shown.
  home_.WriteGbk(QStringLiteral("Language/CHS.ini"),
                 QStringLiteral("[LANGUAGE]\n135=好\n136=不要\n137=提示\n138=标题\n"));
  // The language is loaded after the file is written and before the pad exists. The texts differ
  // from the shipped ones, so a match proves that they were read from this file.
  ASSERT_TRUE(context_.LoadLanguage());
  auto pad = ShownPad();
  EXPECT_EQ(pad->size(), QSize(488, 505));
  EXPECT_TRUE(pad->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(pad->Panel1->geometry(), QRect(0, 0, 488, 80));
  EXPECT_EQ(pad->Panel1->text(), QStringLiteral("标题"));
  EXPECT_EQ(pad->edtPassword->size(), QSize(426, 46));
  EXPECT_EQ(pad->edtPassword->placeholderText(), QStringLiteral("提示"));
  EXPECT_EQ(pad->edtPassword->maxLength(), 6);
  EXPECT_EQ(pad->edtPassword->echoMode(), QLineEdit::Password);
  // The 0 key is wider than the others: 169 is two keys of 80 plus 9.
  for (int d = 0; d <= 9; ++d) {
    EXPECT_EQ(pad->BtnNum[d]->text(), QString::number(d));
    EXPECT_EQ(pad->BtnNum[d]->objectName(), QStringLiteral("BtnNum_%1").arg(d));
    EXPECT_EQ(pad->BtnNum[d]->size(), d == 0 ? QSize(169, 60) : QSize(80, 60));
  }
  // 1 to 9 in a block of three rows, 0 below it.
  EXPECT_EQ(pad->BtnNum[2]->y(), pad->BtnNum[1]->y());
  EXPECT_GT(pad->BtnNum[4]->y(), pad->BtnNum[1]->y());
  EXPECT_GT(pad->BtnNum[0]->y(), pad->BtnNum[7]->y());
  EXPECT_EQ(pad->PNGButton11->text(), QStringLiteral("清除"));
  EXPECT_EQ(pad->btnOK->size(), QSize(160, 128));
  EXPECT_EQ(pad->btnOK->text(), QStringLiteral("好"));
  EXPECT_EQ(pad->btnCancel->size(), QSize(160, 128));
  EXPECT_EQ(pad->btnCancel->text(), QStringLiteral("不要"));
  EXPECT_EQ(pad->Timer1->interval(), 1000);
  EXPECT_TRUE(pad->Timer1->isActive());
  const QImage picture = pad->grab().toImage();
  // A point near the lower left corner of the 505 high pad, where only the background shows.
  EXPECT_EQ(picture.pixelColor(3, 500), QColor(54, 54, 65));
  // Without 微软雅黑 the face falls back to one that has Chinese.
  const QString family = QFontInfo(pad->font()).family();
  // Asks what the font can write and not what it is called, since the family found depends on the
  // machine.
  EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
      << family.toStdString();
}

TEST_F(FrmPasswordTest, TheShippedLanguageFileHasThePadsTexts) {
  EXPECT_EQ(context_.GetLagDisplay(0, 135), QStringLiteral("确认"));
  EXPECT_EQ(context_.GetLagDisplay(0, 136), QStringLiteral("放弃"));
  EXPECT_EQ(context_.GetLagDisplay(0, 137), QStringLiteral("请输入卡密码"));
  EXPECT_EQ(context_.GetLagDisplay(0, 138), QStringLiteral("支付密码"));
}

// The pad is never shown here: the constructor alone sends the empty entry, which is why ShownPad
// clears the record.
TEST_F(FrmPasswordTest, CreatingThePadShowsTheEmptyEntryOnTheDisplay) {
  TfrmPassword pad;
  EXPECT_EQ(display_.Commands(), (Commands{{100, ""}}));
}

// Seven digits are clicked; the seventh, 4, is refused at the limit of six and sends nothing to
// the display, so there are six messages and not seven.
TEST_F(FrmPasswordTest, DigitsUpToSixAndTheDisplaySeesOnlyStars) {
  auto pad = ShownPad();
  Digits(*pad, QStringLiteral("8305174"));
  EXPECT_EQ(pad->edtPassword->text(), QStringLiteral("830517"));
  EXPECT_EQ(pad->edtPassword->cursorPosition(), 6);
  EXPECT_EQ(display_.Commands(), (Commands{{100, "*"},
                                           {100, "**"},
                                           {100, "***"},
                                           {100, "****"},
                                           {100, "*****"},
                                           {100, "******"}}));
}

// With only the 2 of "12" selected, the digit 5 gives "5" and not "15": a selection makes the new
// digit replace the whole entry. The 6 is then appended as usual, before the clear button empties
// the entry, leaves the pad open and tells the display.
TEST_F(FrmPasswordTest, ADigitReplacesASelectionAndClearEmpties) {
  auto pad = ShownPad();
  Digits(*pad, QStringLiteral("12"));
  pad->edtPassword->setSelection(1, 1);
  Digits(*pad, QStringLiteral("5"));
  EXPECT_EQ(pad->edtPassword->text(), QStringLiteral("5"));
  Digits(*pad, QStringLiteral("6"));
  Click(pad->PNGButton11);
  EXPECT_EQ(pad->edtPassword->text(), QString());
  EXPECT_TRUE(pad->isVisible());
  EXPECT_EQ(display_.Commands().back(), (std::pair<int, QString>{100, ""}));
}

// The two ways to confirm differ on an empty entry. Return and Enter are ignored and the result
// stays 0, while the OK button closes the pad as accepted with an empty PIN, so a caller has to
// expect one.
TEST_F(FrmPasswordTest, OkOnAnEmptyEntryGivesAnEmptyPinButEnterDoesNothing) {
  auto pad = ShownPad();
  QTest::keyClick(pad->edtPassword, Qt::Key_Return);
  QTest::keyClick(pad->edtPassword, Qt::Key_Enter);
  EXPECT_TRUE(pad->isVisible());
  EXPECT_EQ(pad->result(), 0);
  Click(pad->btnOK);
  EXPECT_FALSE(pad->isVisible());
  EXPECT_EQ(pad->result(), QDialog::Accepted);
  EXPECT_EQ(pad->PinText(), QString());
}

TEST_F(FrmPasswordTest, OnlyDigitsLettersAndBackspaceAreTyped) {
  auto pad = ShownPad();
  QLineEdit* edit = pad->edtPassword;
  // Builds the events by hand so that key code and text can be chosen separately, as for a Chinese
  // character that comes with an unknown key. sendEvent delivers at once, so the text can be
  // checked right after.
  const auto press = [edit](Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(edit, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(edit, &up);
  };
  // Gives Ctrl+V something to paste; if the filter let it through, "99" would appear in the entry.
  QApplication::clipboard()->setText(QStringLiteral("99"));
  struct Key {
    Qt::Key key;
    const char* text;
    Qt::KeyboardModifiers mods;
  } keys[] = {{Qt::Key_7, "7", {}},         {Qt::Key_A, "a", {}},
              {Qt::Key_Space, " ", {}},      {Qt::Key_Minus, "-", {}},
              {Qt::Key_Asterisk, "*", {}},   {Qt::Key_Period, ".", {}},
              {Qt::Key_V, "\x16", Qt::ControlModifier},
              {Qt::Key_unknown, "中", {}},   {Qt::Key_Z, "Z", Qt::ShiftModifier}};
  // Of the nine presses only 7, a and Z are kept; space, signs, the paste and the Chinese
  // character are dropped.
  for (const Key& k : keys) press(k.key, QString::fromUtf8(k.text), k.mods);
  EXPECT_EQ(edit->text(), QStringLiteral("7aZ"));
  press(Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_EQ(edit->text(), QStringLiteral("7a"));
  // Keys that type nothing still move the caret.
  press(Qt::Key_Left, QString());
  // The caret now stands between 7 and a, so the 3 lands in the middle.
  press(Qt::Key_3, QStringLiteral("3"));
  EXPECT_EQ(edit->text(), QStringLiteral("73a"));
  EXPECT_TRUE(pad->isVisible());
}

// One way to close the pad, with the dialog result and the PIN it must leave behind.
struct CloseCase {
  const char* name;
  std::function<void(TfrmPassword&)> close;
  int result;
  const char* pin;
};

class PadCloses : public FrmPasswordTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(PadCloses, HidesTheCustomersPinPanel) {
  auto pad = ShownPad();
  Digits(*pad, QStringLiteral("2468"));
  // Drops the stars of the four digits, so that only the messages of the closing itself are
  // compared.
  display_.Clear();
  GetParam().close(*pad);
  EXPECT_FALSE(pad->isVisible());
  EXPECT_EQ(pad->result(), GetParam().result);
  // The edit is emptied on every way out, accepted ones included, so the PIN has to be taken from
  // PinText().
  EXPECT_EQ(pad->PinText(), QString::fromLatin1(GetParam().pin));
  EXPECT_EQ(pad->edtPassword->text(), QString());
  EXPECT_FALSE(pad->Timer1->isActive());
  // The order matters: the stars are wiped first, then the panel goes.
  EXPECT_EQ(display_.Commands(), (Commands{{100, ""}, {101, ""}}));
}

// Only OK and Enter keep "2468"; the cancel button, Escape and closing the window all reject and
// leave an empty PIN. The case name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PadCloses,
    testing::Values(
        CloseCase{"Ok", [](TfrmPassword& p) { QTest::mouseClick(p.btnOK, Qt::LeftButton); },
                  QDialog::Accepted, "2468"},
        CloseCase{"Enter", [](TfrmPassword& p) { QTest::keyClick(p.edtPassword, Qt::Key_Return); },
                  QDialog::Accepted, "2468"},
        CloseCase{"Cancel",
                  [](TfrmPassword& p) { QTest::mouseClick(p.btnCancel, Qt::LeftButton); },
                  QDialog::Rejected, ""},
        CloseCase{"Escape", [](TfrmPassword& p) { QTest::keyClick(p.edtPassword, Qt::Key_Escape); },
                  QDialog::Rejected, ""},
        CloseCase{"WindowClosed", [](TfrmPassword& p) { p.close(); }, QDialog::Rejected, ""}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// Another edit inside the pad takes the focus, and the assertion makes sure it really did;
// otherwise the wait would succeed without the timer. The limit of 10 s leaves room for several
// ticks.
TEST_F(FrmPasswordTest, TheTimerGivesTheEditTheFocusBack) {
  auto pad = ShownPad();
  auto* other = new QLineEdit(pad.get());
  other->setGeometry(0, 460, 40, 40);
  other->show();
  other->setFocus();
  ASSERT_TRUE(other->hasFocus());
  // A real wait: the timer ticks once a second.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pad->edtPassword->hasFocus(); }, 10000));
}

// Screenshots: build/<type>/screenshots/pinpad-*.png.
TEST(PinPadScreen, CentredOnTheOperatorScreen) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768});
  // A plain test without the fixture, so it makes its own folder with the shipped language file
  // and its own context.
  TestHome home;
  QFile language(TestSourceDir() + QStringLiteral("/../resources/Language/CHS.ini"));
  ASSERT_TRUE(language.open(QIODevice::ReadOnly));
  home.WriteBytes(QStringLiteral("Language/CHS.ini"), language.readAll());
  TAppRunClass context;
  ASSERT_TRUE(context.LoadLanguage());
  // Set before the pad is made and cleared only after the inner block has destroyed it, so the pad
  // never outlives the context it may look up.
  AppRunClass = &context;
  {
    TfrmPassword pad;
    pad.show();
    QApplication::setActiveWindow(&pad);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    // Integer division rounds the half pixel down: the pad's corner is at (439, 131).
    EXPECT_EQ(pad.frameGeometry(), QRect((1366 - 488) / 2, (768 - 505) / 2, 488, 505));
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage empty = pad.grab().toImage();
    EXPECT_TRUE(empty.save(folder + QStringLiteral("/pinpad-empty.png")));
    for (int d : {3, 9, 1, 4}) QTest::mouseClick(pad.BtnNum[d], Qt::LeftButton);
    const QImage four = pad.grab().toImage();
    EXPECT_TRUE(four.save(folder + QStringLiteral("/pinpad-four.png")));
    // The two pictures must differ, which shows that the entered digits changed what is drawn.
    EXPECT_NE(four, empty);
    // The whole operator screen with the pad on it.
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(screen->geometry(), QRect(0, 0, 1366, 768));
    // The desk is composed from a plain fill and the pad's picture, placed where the pad stands on
    // the screen.
    QImage desk(screen->size(), QImage::Format_RGB32);
    desk.fill(QColor(225, 230, 236));
    // The temporary painter ends with this statement, so painting is finished before the image is
    // saved.
    QPainter(&desk).drawImage(pad.frameGeometry().topLeft(), four);
    EXPECT_TRUE(desk.save(folder + QStringLiteral("/pinpad-screen.png")));
  }
  AppRunClass = nullptr;
}

}  // namespace
