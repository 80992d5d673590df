// The order dialogs on the offscreen platform, driven as the operator and
// the customer use them: the trade warning's answers, the picker's panels
// and answers, the keypad's boxes and answers, the payment note's values and
// its closing; and their pictures at 1366 x 768 (saved to
// VELMORA_SCREENSHOT_DIR when that is set).
#include "checkout/dialogs/FrmCancelMsg.h"
#include "checkout/dialogs/FrmDishSelect.h"
#include "checkout/dialogs/FrmNote.h"
#include "checkout/dialogs/FrmUserConfirm.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>

#include "Public/AppRunClass.h"
#include "Public/Money.h"
#include "checkout/dialogs/DialogRules.h"
#include "datastore/Waress.h"
#include "shell/support/Screens.h"
#include "support/TestHome.h"

namespace {

// The texts the dialogs take by number, as the installation ships them.
class OrderDialogs : public testing::Test {
 protected:
  // The order matters: the language file must be in the home before LoadLanguage reads it, and the
  // context is published only once its texts are loaded.
  void SetUp() override {
    QFile shipped(QStringLiteral(VELMORA_SOURCE_DIR "/resources/Language/CHS.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    home.WriteBytes(QStringLiteral("Language/CHS.ini"), shipped.readAll());
    ASSERT_TRUE(context.LoadLanguage());
    AppRunClass = &context;
  }
  // The global pointer is cleared while the context still exists, so it never points at a
  // destroyed one between tests.
  void TearDown() override { AppRunClass = nullptr; }

  // Reads the expected words from the same table as the dialogs, so the tests hold text numbers
  // and not a second copy of the wording.
  QString Text(int n) const { return context.GetLagDisplay(0, n); }

  // Declared before the context, so it is built first and removed last.
  TestHome home;
  TAppRunClass context;
};

// Closes, as a failure, a window that is still open when it fires, so that a
// missing answer fails the test instead of hanging it; stops with its scope.
class Watchdog {
 public:
  // A modal window runs its own event loop inside exec(), and this timer fires in that loop. That
  // is how it can end a call the test itself is blocked in.
  Watchdog() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "the window stayed open";
        modal->close();
      }
    });
    timer_.start(20000);
  }

 private:
  // Destroying the timer stops it, so a watchdog from one round can't strike in the next.
  QTimer timer_;
};

// Runs `act` once the modal window that exec() opens is up; if the window
// is still open a while later it is closed as a failure.
void WhenShown(std::function<void(QWidget*)> act) {
  // The callback has to be set before the window is opened. The zero timer can't fire until an
  // event loop runs, and the next one to run is that of exec().
  QTimer::singleShot(0, qApp, [act] {
    // A guarded pointer, because the action may close the window and the dialog may be gone by the
    // time the second timer fires.
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr) << "no modal window is open";
    // Actions may capture the test's locals by reference, since the call that opens the window
    // does not return before the window is closed.
    act(modal);
    // This late check captures only the guarded pointer. It may fire after the test has ended,
    // when the action and the locals it refers to no longer exist.
    QTimer::singleShot(20000, qApp, [modal] {
      if (modal && modal->isVisible()) {
        ADD_FAILURE() << "the window stayed open";
        modal->close();
      }
    });
  });
}

template <class T>
T* Named(QWidget* in, const QString& name) {
  T* child = in->findChild<T*>(name);
  // An expectation, because ASSERT_NE returns without a value and can't be used in a function that
  // returns a pointer.
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

// ---- trade warning ----

using TradeWarning = OrderDialogs;

TEST_F(TradeWarning, ShowsTheMessageAndTheButtonTexts) {
  TFrmCancelbox box(QStringLiteral("正在支付，确定取消？"));
  EXPECT_EQ(box.windowTitle(), QStringLiteral("交易警告"));
  // The box puts one space in front of the message, so the shown text is not equal to the one
  // passed in.
  EXPECT_EQ(box.memo_info->toPlainText(), QStringLiteral(" 正在支付，确定取消？"));
  EXPECT_TRUE(box.memo_info->isReadOnly());
  // Without these two checks a missing language text would let the comparisons below pass with
  // empty against empty.
  EXPECT_FALSE(Text(24).isEmpty());
  EXPECT_FALSE(Text(17).isEmpty());
  EXPECT_EQ(box.PngBtn_Exit->text(), Text(24));
  EXPECT_EQ(box.PNGButton1->text(), Text(17));
  EXPECT_FALSE(box.BackedOut);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(TradeWarning, AnswersByItsButtons) {
  struct {
    const char* name;
    // How the window is left. It must end the dialog, or the test waits until the late check of
    // WhenShown closes it as a failure.
    std::function<void(TFrmCancelbox*)> leave;
    bool confirmed;
  } cases[] = {
      {"confirm", [](TFrmCancelbox* b) { QTest::mouseClick(b->PngBtn_Exit, Qt::LeftButton); }, true},
      {"back out", [](TFrmCancelbox* b) { QTest::mouseClick(b->PNGButton1, Qt::LeftButton); }, false},
      // No system buttons; a close by the window manager is no back-out.
      {"closed", [](TFrmCancelbox* b) { b->close(); }, true},
  };
  for (const auto& c : cases) {
    WhenShown([&](QWidget* w) {
      auto* box = qobject_cast<TFrmCancelbox*>(w);
      ASSERT_NE(box, nullptr);
      c.leave(box);
    });
    // Only the back-out button gives false. A plain close counts as confirmed, as BackedOut starts
    // out false and nothing sets it.
    EXPECT_EQ(ConfirmTradeWarning(nullptr, QStringLiteral("取消订单？")), c.confirmed) << c.name;
  }
}

TEST_F(TradeWarning, EscapeNeitherConfirmsNorBacksOut) {
  bool stillOpen = false;
  WhenShown([&](QWidget* w) {
    QTest::keyClick(w, Qt::Key_Escape);
    // Return is tried as well, since a dialog could take it for its default button.
    QTest::keyClick(w, Qt::Key_Return);
    // Read after both keys and before the click that ends the dialog; afterwards the window is
    // closed in any case.
    stillOpen = w->isVisible();
    QTest::mouseClick(static_cast<TFrmCancelbox*>(w)->PNGButton1, Qt::LeftButton);
  });
  // Had a key closed the window, the answer would be true, as for any close without the back-out
  // button.
  EXPECT_FALSE(ConfirmTradeWarning(nullptr, QStringLiteral("取消订单？")));
  EXPECT_TRUE(stillOpen);
}

// ---- similar-dish picker ----

TwareItem Dish(const char* name, int64_t cents, const char* guid) {
  TwareItem w;
  w.DishName = QString::fromUtf8(name);
  w.DishPrice = Money::FromCents(cents);
  w.Guid = QString::fromUtf8(guid);
  return w;
}

class DishPicker : public OrderDialogs {
 protected:
  void SetUp() override {
    // The base has to run first: it loads the texts and publishes the context to which the
    // catalogue is then added.
    OrderDialogs::SetUp();
    // PickSimilarDish is given only the list of candidates, so the catalogue must be in the shared
    // context before the picker opens.
    context.FWaress = std::make_shared<Twaress>();
    context.FWaress->SetItems({Dish("红烧肉", 1250, "g-a"), Dish("清炒时蔬", 600, "g-b"),
                               Dish("番茄炒蛋", 800, "g-c"), Dish("米饭", 100, "g-d")});
  }
  // Eight candidates, of which the catalogue knows g-a, g-b, g-c and g-d. The last of these stands
  // seventh and is therefore not offered, which leaves three panels.
  const QString kEight = QStringLiteral(
      R"([{"food_uuid":"g-a","score":0.97},{"food_uuid":"g-x","score":0.9},)"
      R"({"food_uuid":"g-b","score":0.8},{"food_uuid":"g-y","score":0.7},)"
      R"({"food_uuid":"g-c","score":0.6},{"food_uuid":"g-z","score":0.5},)"
      R"({"food_uuid":"g-d","score":0.4},{"food_uuid":"g-e","score":0.3}])");
};

TEST_F(DishPicker, PanelsShowTheFoundDishesWithoutGaps) {
  // Filled inside the callback and checked after the call, when the picker's own widgets can no
  // longer be read.
  QStringList names;
  std::vector<bool> visible;
  QString count;
  WhenShown([&](QWidget* w) {
    count = Named<QLabel>(w, QStringLiteral("lbl_AllCount"))->text();
    for (int n = 1; n <= 6; ++n) {
      // The widgets are numbered from 01 to 06, so the number needs its leading zero to match the
      // object names.
      const QString nn = QString::asprintf("%.2d", n);
      visible.push_back(Named<QFrame>(w, QStringLiteral("RPL_Dish_") + nn)->isVisible());
      names << Named<QLabel>(w, QStringLiteral("lbl_dishname_") + nn)->text();
    }
    EXPECT_EQ(Named<QLabel>(w, QStringLiteral("lbl_dishprice_02"))->text(), QStringLiteral("￥6.00"));
    EXPECT_EQ(Named<QLabel>(w, QStringLiteral("lbl_score_03"))->text(), QStringLiteral("0.60"));
    EXPECT_EQ(Named<QPushButton>(w, QStringLiteral("btn_dish_01"))->text(), QStringLiteral("确认"));
    w->close();
  });
  // Closing the window without a choice gives an empty answer.
  EXPECT_EQ(PickSimilarDish(nullptr, kEight), QString());
  EXPECT_EQ(count, QStringLiteral("(8)"));
  // The found dishes are candidates 1, 3 and 5, yet they stand in panels 1, 2 and 3, and the
  // unused panels are hidden at the end.
  EXPECT_EQ(visible, (std::vector<bool>{true, true, true, false, false, false}));
  // Only the three visible names are compared; what the labels of hidden panels hold is left open.
  EXPECT_EQ(names.mid(0, 3), (QStringList{QStringLiteral("红烧肉"), QStringLiteral("清炒时蔬"),
                                          QStringLiteral("番茄炒蛋")}));
}

TEST_F(DishPicker, ACandidatesButtonAnswersItsFoodIdentifierAndAnythingElseNothing) {
  struct {
    const char* name;
    std::function<void(QWidget*)> act;
    const char* answer;
  } cases[] = {
      {"second button",
       [](QWidget* w) { QTest::mouseClick(Named<QPushButton>(w, "btn_dish_02"), Qt::LeftButton); },
       "g-b"},
      {"first button",
       [](QWidget* w) { QTest::mouseClick(Named<QPushButton>(w, "btn_dish_01"), Qt::LeftButton); },
       "g-a"},
      {"background", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3)); }, ""},
      {"a panel's label",
       [](QWidget* w) { QTest::mouseClick(Named<QLabel>(w, "lbl_dishname_01"), Qt::LeftButton); },
       ""},
      // Never the list the picker was handed.
      {"closed", [](QWidget* w) { w->close(); }, ""},
      // Escape does nothing, as on every screen; the press after it answers.
      {"escape",
       [](QWidget* w) {
         // Were Escape to close the picker, the check below would fail and the answer would not be
         // "g-c".
         QTest::keyClick(w, Qt::Key_Escape);
         EXPECT_TRUE(w->isVisible());
         QTest::mouseClick(Named<QPushButton>(w, "btn_dish_03"), Qt::LeftButton);
       },
       "g-c"},
  };
  for (const auto& c : cases) {
    WhenShown(c.act);
    // A click on the background or on a panel's label does end the picker, but with an empty
    // answer. Only the numbered buttons give an identifier.
    EXPECT_EQ(PickSimilarDish(nullptr, kEight), QString::fromLatin1(c.answer)) << c.name;
  }
}

TEST_F(DishPicker, AListThatDoesNotReadClosesThePickerAtOnce) {
  for (const char* text : {"", "{not json", "{\"food_uuid\":\"g-a\"}"}) {
    // WhenShown can't serve here, since it fails when no modal window is open, and that is what
    // this test hopes for. A fresh watchdog guards each round.
    Watchdog watchdog;
    EXPECT_EQ(PickSimilarDish(nullptr, QString::fromUtf8(text)), QString()) << text;
  }
}

// ---- ID-digit keypad ----

QString Boxes(Tfrm_UserConfirm& k) {
  QString shown;
  // An empty box is drawn as an underscore, so "12__" shows both what is filled and where.
  for (QLineEdit* box : k.edt) shown += box->text().isEmpty() ? QStringLiteral("_") : box->text();
  return shown;
}

TEST(IdKeypad, KeysFillTheBoxesAndDeleteEmptiesThemAll) {
  Tfrm_UserConfirm keypad;
  // Shown without exec(), so the test can press keys and read the boxes in turn without a nested
  // event loop.
  keypad.show();
  EXPECT_EQ(Boxes(keypad), QStringLiteral("____"));
  struct {
    const char* key;
    const char* boxes;
  } steps[] = {{"X", "____"}, {"1", "1___"}, {"2", "12__"}, {"X", "12__"}, {"3", "123_"},
               {"X", "123X"}, {"4", "123X"}, {"X", "123X"}, {"DEL", "____"}, {"9", "9___"},
               {"8", "98__"}, {"7", "987_"}, {"6", "9876"}, {"5", "9876"}, {"0", "9876"}};
  for (const auto& s : steps) {
    // The buttons are found by their caption in the object name, for example btn_7 or btn_DEL.
    QTest::mouseClick(Named<QPushButton>(&keypad, QStringLiteral("btn_") + QLatin1String(s.key)),
                      Qt::LeftButton);
    // Checked after every key, so that a wrong step is named even if a later key would hide it.
    EXPECT_EQ(Boxes(keypad), QString::fromLatin1(s.boxes)) << "after " << s.key;
  }
  // The entry and the boxes have to agree; the 5 and the 0 pressed after the fourth digit have
  // left no trace in either.
  EXPECT_EQ(keypad.IdDigits, QStringLiteral("9876"));
  // Three digits, then DEL: all four boxes empty.
  for (const char* key : {"DEL", "1", "2", "3", "DEL"}) {
    QTest::mouseClick(Named<QPushButton>(&keypad, QStringLiteral("btn_") + QLatin1String(key)),
                      Qt::LeftButton);
  }
  EXPECT_EQ(Boxes(keypad), QStringLiteral("____"));
  EXPECT_TRUE(keypad.IdDigits.isEmpty());
  // The boxes take no typing, so the buttons and their rules are the only way to fill them.
  for (QLineEdit* box : keypad.edt) EXPECT_TRUE(box->isReadOnly());
}

TEST(IdKeypad, KeysAreTaggedAsTheirCaptions) {
  Tfrm_UserConfirm keypad;
  for (int tag = 0; tag < 12; ++tag) {
    ASSERT_NE(keypad.btn_key[tag], nullptr);
    // The tag is what the key rules receive, so a button at the wrong index would type another
    // character than its caption shows.
    EXPECT_EQ(keypad.btn_key[tag]->property("tag").toInt(), tag);
  }
  EXPECT_EQ(keypad.btn_key[kIdKeyX]->text(), QStringLiteral("X"));
  EXPECT_EQ(keypad.btn_key[kIdKeyDelete]->text(), QStringLiteral("DEL"));
  EXPECT_EQ(keypad.btn_key[7]->text(), QStringLiteral("7"));
}

TEST(IdKeypad, AnswersOnlyFourConfirmedCharacters) {
  struct {
    const char* name;
    std::vector<const char*> keys;
    const char* leave;  // "ok", "cancel" or "escape"
    const char* answer;
  } cases[] = {
      {"four digits", {"1", "2", "3", "4"}, "ok", "1234"},
      {"X as fourth", {"5", "0", "1", "X"}, "ok", "501X"},
      {"three only", {"1", "2", "3"}, "ok", ""},
      {"nothing typed", {}, "ok", ""},
      {"cancelled", {"1", "2", "3", "4"}, "cancel", ""},
      {"escape", {"1", "2", "3", "4"}, "escape", ""},
  };
  for (const auto& c : cases) {
    QString similar;
    WhenShown([&](QWidget* w) {
      auto* k = qobject_cast<Tfrm_UserConfirm*>(w);
      ASSERT_NE(k, nullptr);
      // Read while the keypad is open, since it belongs to AskIdDigits and can't be reached after
      // the call.
      similar = k->lbl_SimilarCount->text();
      for (const char* key : c.keys) {
        QTest::mouseClick(Named<QPushButton>(k, QStringLiteral("btn_") + QLatin1String(key)),
                          Qt::LeftButton);
      }
      const QString leave = QString::fromLatin1(c.leave);
      if (leave == u"ok") QTest::mouseClick(k->btn_Ok, Qt::LeftButton);
      if (leave == u"cancel") QTest::mouseClick(k->btn_cancel, Qt::LeftButton);
      // Here Escape does end the dialog, unlike in the picker and the trade warning, and the four
      // typed digits are dropped.
      if (leave == u"escape") QTest::keyClick(k, Qt::Key_Escape);
    });
    // "Three only" is confirmed with the OK button and still answers nothing, the same as a
    // cancel.
    EXPECT_EQ(AskIdDigits(nullptr, 3), QString::fromLatin1(c.answer)) << c.name;
    EXPECT_EQ(similar, QStringLiteral("3")) << c.name;
  }
}

TEST(IdKeypad, CancelEmptiesTheEntryItself) {
  Tfrm_UserConfirm keypad;
  // The keypad is the test's own object, so it outlives exec() and its entry can be read
  // afterwards.
  WhenShown([&](QWidget*) {
    for (const char* key : {"1", "2", "3", "4"}) {
      QTest::mouseClick(Named<QPushButton>(&keypad, QStringLiteral("btn_") + QLatin1String(key)),
                        Qt::LeftButton);
    }
    QTest::mouseClick(keypad.btn_cancel, Qt::LeftButton);
  });
  EXPECT_EQ(keypad.exec(), QDialog::Rejected);
  // Cancelling clears the entry in the dialog, so code that reads IdDigits without looking at the
  // result of exec() finds nothing either.
  EXPECT_TRUE(keypad.IdDigits.isEmpty());
}

// ---- payment note ----

using PaymentNote = OrderDialogs;

// A closed note has asked to be freed; the program's event loop does it,
// here it is done at once.
bool Freed(const QPointer<TFormNote>& note) {
  // Deferred deletion normally waits for the event loop. Sending the posted events of that kind,
  // for all objects, carries it out now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The guarded pointer turns null when the object is destroyed; a note that was only hidden would
  // still be found here.
  return note.isNull();
}

TEST_F(PaymentNote, ShowsTheCountTheAmountsWithTheUnitAndTheMethod) {
  QPointer<TFormNote> note =
      ShowPaymentNote(nullptr, QStringLiteral("3|30.00|0.00|30.00|50.00|20.00|现金"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isVisible());
  const QString unit = Text(22);
  EXPECT_FALSE(unit.isEmpty());
  // In the order of the value labels, with the unit behind the five amounts and none behind the
  // count and the method.
  const QStringList values = {QStringLiteral("3"),          QStringLiteral("30.00 ") + unit,
                              QStringLiteral("0.00 ") + unit,  QStringLiteral("30.00 ") + unit,
                              QStringLiteral("50.00 ") + unit, QStringLiteral("20.00 ") + unit,
                              QStringLiteral("现金")};
  // Captions: items 120, total price 122, rounded off 91, receivable 89,
  // paid 90, change 92, method 123; the title 109.
  const int captions[7] = {120, 122, 91, 89, 90, 92, 123};
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(Text(captions[i]).isEmpty()) << captions[i];
    // The colon is the full-width one and is added by the note; the language text comes without
    // it.
    EXPECT_EQ(note->lbl_Caption[i]->text(), Text(captions[i]) + QStringLiteral("：")) << i;
    EXPECT_EQ(note->lbl_Value[i]->text(), values[i]) << i;
  }
  EXPECT_EQ(note->lbl_Title->text(), Text(109) + QStringLiteral("："));
  // The closing time when the caller passes none, as here.
  EXPECT_EQ(note->tmr1.interval(), 5000);
  EXPECT_TRUE(note->tmr1.isActive());
  // The note must not take the keyboard focus from the window the operator is working in, neither
  // when it appears nor later.
  EXPECT_TRUE(note->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(note->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  note->close();
  EXPECT_TRUE(Freed(note)) << "a closed note frees itself";
}

TEST_F(PaymentNote, ClosesItselfWhenItsTimeIsUp) {
  // The long time given here can't run out during the test, so the end comes from the SetCloseTime
  // call below.
  QPointer<TFormNote> note =
      ShowPaymentNote(nullptr, QStringLiteral("3|30.00|0.00|30.00|50.00|20.00|现金"), 60000);
  ASSERT_TRUE(note);
  // The spy is attached before the short time is set, so the signal can't be missed.
  QSignalSpy gone(note.data(), &QObject::destroyed);
  note->SetCloseTime(1);
  // Waiting runs the event loop, which both the closing timer and the deferred deletion need. It
  // returns as soon as the note is destroyed.
  EXPECT_TRUE(gone.wait(10000));
  EXPECT_FALSE(note);
}

TEST_F(PaymentNote, ClosesOnAClickOrADoubleClickOfItsPanel) {
  // A closed note is freed, so each kind of click needs a new one.
  for (int dbl = 0; dbl < 2; ++dbl) {
    QPointer<TFormNote> note =
        ShowPaymentNote(nullptr, QStringLiteral("1|8.00|0.00|8.00|8.00|0.00|刷卡"), 60000);
    ASSERT_TRUE(note);
    // On a value label: the labels pass their clicks to the panel.
    if (dbl) {
      QTest::mouseDClick(note->lbl_Value[4], Qt::LeftButton);
    } else {
      QTest::mouseClick(note->lbl_Value[4], Qt::LeftButton);
    }
    // Being hidden is not enough: the click has to lead to the same freeing as an ordinary close.
    EXPECT_TRUE(Freed(note)) << dbl;
  }
}

TEST_F(PaymentNote, SixFieldsAreNeverShownAndCloseAShownNote) {
  EXPECT_EQ(ShowPaymentNote(nullptr, QStringLiteral("3|30.00|0.00|30.00|50.00|20.00")), nullptr);
  // A null result alone would not show that nothing was left on the screen, so the open windows
  // are searched too.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<TFormNote*>(w) && w->isVisible());
  }
  QPointer<TFormNote> note =
      ShowPaymentNote(nullptr, QStringLiteral("3|30.00|0.00|30.00|50.00|20.00|现金"), 60000);
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->ShowNote(QStringLiteral("only|two")));
  // The note may already be freed or merely closed at this point, and both are accepted.
  EXPECT_FALSE(note && note->isVisible());
  // Nothing was filled over the earlier values either.
  if (note) {
    // The fields are checked before any label is written, so a refused text leaves the first value
    // as it was.
    EXPECT_EQ(note->lbl_Value[0]->text(), QStringLiteral("3"));
    EXPECT_FALSE(note->tmr1.isActive());
  }
}

// ---- pictures ----

// The window as it stands on a 1366 x 768 screen whose rest is dark.
QImage OnScreen(QWidget* w) {
  QImage screen(1366, 768, QImage::Format_RGB32);
  screen.fill(QColor(0x30, 0x36, 0x40));
  QPainter p(&screen);
  // The window is drawn at its own position, so a picture also shows whether it is centred or
  // covers the screen.
  p.drawPixmap(w->geometry().topLeft(), w->grab());
  return screen;
}

void Save(const QImage& picture, const char* name) {
  const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
  // Without the variable nothing is written and the tests leave no files behind, while the checks
  // of position still run.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  picture.save(dir + u'/' + QLatin1String(name) + QStringLiteral(".png"));
}

TEST_F(DishPicker, DialogPicturesAt1366x768) {
  // The screen has the size of the canvas in OnScreen; with another size the windows would be
  // drawn out of place or cut off.
  RUN_WITH_SCREENS({"a", 0, 0, 1366, 768});
  const QRect screen = QGuiApplication::primaryScreen()->geometry();

  WhenShown([&](QWidget* w) {
    EXPECT_EQ(w->geometry(), screen) << "the picker covers the screen";
    Save(OnScreen(w), "dialog-picker");
    w->close();
  });
  // The answer is not looked at; the checks and the picture are made in the callback while the
  // picker is open.
  PickSimilarDish(nullptr, kEight);

  WhenShown([&](QWidget* w) {
    // Three keys, so that the picture shows filled boxes beside an empty one.
    for (const char* key : {"btn_3", "btn_5", "btn_0"}) {
      QTest::mouseClick(Named<QPushButton>(w, QLatin1String(key)), Qt::LeftButton);
    }
    // The centre of a rectangle is a whole pixel, so an even and an odd size can differ by one in
    // each direction, two in all.
    EXPECT_LE((w->geometry().center() - screen.center()).manhattanLength(), 2);
    Save(OnScreen(w), "dialog-keypad");
    w->close();
  });
  AskIdDigits(nullptr, 2);

  WhenShown([&](QWidget* w) {
    // Only the horizontal position is checked for this window, and by its frame, borders included.
    EXPECT_LE(qAbs(w->frameGeometry().center().x() - screen.center().x()), 1);
    Save(OnScreen(w), "dialog-trade-warning");
    w->close();
  });
  ConfirmTradeWarning(nullptr, Text(102));

  // The note is not modal and the call returns at once, so it is examined directly and not through
  // WhenShown.
  QPointer<TFormNote> note =
      ShowPaymentNote(nullptr, QStringLiteral("3|30.00|0.00|30.00|50.00|20.00|现金"));
  ASSERT_TRUE(note);
  EXPECT_LE((note->geometry().center() - screen.center()).manhattanLength(), 2);
  Save(OnScreen(note), "dialog-note");
  note->close();
}

}  // namespace
