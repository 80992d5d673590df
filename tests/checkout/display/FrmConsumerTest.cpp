// The customer display's form on the offscreen platform: its controls at
// the design size and scaled to a portrait Full HD monitor, the payment mask
// per mode, the QR window, the face photo, the loading signal, what it
// never does (take the focus, close on a key), and the pictures of each
// panel (saved to VELMORA_SCREENSHOT_DIR when that is set).
#include "checkout/display/FrmConsumer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>

#include "Public/AppRunClass.h"
#include "checkout/CheckoutMessages.h"
#include "checkout/display/DrawLineAndText.h"
#include "checkout/display/FrmMask.h"
#include "checkout/display/ImageBox.h"
#include "checkout/display/LEDFontNum.h"
#include "checkout/display/ManualClock.h"
#include "checkout/display/VideoWindow.h"
#include "platform/WorkerPool.h"
#include "shell/support/Screens.h"
#include "support/TestHome.h"

namespace {

// Drives the customer display with the commands it gets at run time and checks the resulting
// geometry, texts, pixels and pictures. The fixture makes the form from a hand-driven clock and
// the fixed texts below, and Cmd sends it commands whose effect is checked straight after the
// call. Showing the form scales it to its screen and makes its payment mask anew, so tests of the
// final layout show it first and fetch the mask afterwards. Banner and advert steps are brought on
// with clock.Advance, while work that reaches the GUI thread through its event queue needs Settle.
const std::map<int, QString> kTexts = {
    {20, QStringLiteral("应付金额")}, {22, QStringLiteral("元")},
    {26, QStringLiteral("余额")},     {30, QStringLiteral("[数量")},
    {51, QStringLiteral("欢迎光临")}, {86, QStringLiteral("请使用支付宝扫码付款")},
    {87, QStringLiteral("请使用微信扫码付款")}, {101, QStringLiteral("暂停营业")},
    {203, QStringLiteral("请扫码付款")}};

// The folder is captured as a pointer and read at each call, so the caller's string must outlive
// the display. Without one the folder is empty. A text number absent from kTexts gives an empty
// string, so a control filled from it shows nothing.
TConsumerEnv TestEnv(QString* photoFolder = nullptr) {
  TConsumerEnv env;
  env.customerText = [](int n) {
    const auto it = kTexts.find(n);
    return it == kTexts.end() ? QString() : it->second;
  };
  env.facePhotoFolder = [photoFolder] { return photoFolder ? *photoFolder : QString(); };
  return env;
}

void CopyResources(const TestHome& home) {
  const QString from = QStringLiteral(VELMORA_SOURCE_DIR "/resources/");
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    home.WriteBytes(file.mid(from.size()), f.readAll());
  }
}

// The loop runs its body before looking at the time, so Settle() with 0 still handles the pending
// events once. With a positive value it keeps handling them for at least that many milliseconds of
// real time; the fixture's ManualClock is not moved by it.
void Settle(int ms = 0) {
  QElapsedTimer t;
  t.start();
  do {
    QApplication::processEvents();
  } while (t.elapsed() < ms);
}

// A control's own geometry is relative to its parent panel. Mapping its origin up to the display
// makes controls at different depths comparable. The display must be an ancestor of the control.
QRect InDisplay(const QWidget* display, const QWidget* control) {
  return QRect(control->mapTo(display, QPoint(0, 0)), control->size());
}

// Shown on the second monitor as the start-up shows it.
void ShowOnSecondScreen(QWidget& display) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  // With a single screen the first one is used, so tests that set up no screens can call this too.
  QScreen* screen = screens.size() > 1 ? screens[1] : screens[0];
  // The screen is set as well as the position: two screens may share the origin (0, 0), where a
  // move alone would not tell them apart.
  display.setScreen(screen);
  display.move(screen->geometry().topLeft());
  display.show();
  Settle();
}

// Does nothing unless the variable is set, so an ordinary run writes no pictures. When it is set,
// the folder is created on the first call, which later direct saves into it depend on.
void Shot(QWidget& display, const QString& name) {
  const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  display.grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

// Each test gets its own home, context and clock, but no display until it calls Make, so a test
// can prepare files, screens or the worker pool beforehand.
class Display : public testing::Test {
 protected:
  // The portrait design applies once the run-time context exists.
  void SetUp() override { AppRunClass = &context; }
  // The display is ended while AppRunClass still points to the context; the other order would run
  // its destructor with a null context.
  void TearDown() override {
    display.reset();
    AppRunClass = nullptr;
  }
  Tfrm_Consumer_768_1366& Make(TConsumerEnv env = TestEnv()) {
    display = std::make_unique<Tfrm_Consumer_768_1366>(clock, std::move(env));
    return *display;
  }
  // Sends one command the way other parts of the program do, with its fields in one text separated
  // by "|". The assertion inside returns from Cmd only: after a failed delivery the test is marked
  // as failed but goes on.
  void Cmd(int command, const QString& text = {}) {
    const auto r = platform::SendMessage(display.get(), WM_DISPLAYCMD, command, 0, text);
    ASSERT_TRUE(r.delivered);
  }

  TestHome home;
  TAppRunClass context;
  ManualClock clock;
  std::unique_ptr<Tfrm_Consumer_768_1366> display;
};

TEST_F(Display, MakesTheDesignAtItsSize) {
  Tfrm_Consumer_768_1366& d = Make();
  EXPECT_EQ(d.size(), QSize(768, 1366));
  // The kind is still 0 after construction and becomes 1 with the show, even where the size stays
  // the same.
  EXPECT_EQ(d.FScreenKind, 0);
  ShowOnSecondScreen(d);
  EXPECT_EQ(d.FScreenKind, 1);
  // One monitor: the portrait design keeps its size.
  EXPECT_EQ(d.size(), QSize(768, 1366));
  EXPECT_EQ(InDisplay(&d, d.pnl_Video), QRect(20, 81, 728, 546));
  EXPECT_EQ(InDisplay(&d, d.pnl_Ekto), QRect(20, 657, 728, 418));
  EXPECT_EQ(InDisplay(&d, d.pnlDish), QRect(20, 1077, 728, 151));
  // The dish panels fill row by row, two to a row: index 3 is the right one of the second row,
  // index 4 the left one of the third. Neighbours overlap by one pixel, as 149 + 290 = 439 while
  // the right column starts at 438.
  EXPECT_EQ(d.pnl_Dish[0]->geometry(), QRect(149, 0, 290, 51));
  EXPECT_EQ(d.pnl_Dish[3]->geometry(), QRect(438, 49, 290, 51));
  EXPECT_EQ(d.pnl_Dish[4]->geometry(), QRect(149, 99, 290, 51));
  // The banner starts exactly its own height above the top edge, so it is out of view until an
  // order brings it down.
  EXPECT_EQ(d.RPL_Working->geometry(), QRect(0, -70, 768, 70));
  EXPECT_EQ(d.img_loading->geometry(), QRect(321, 159, 100, 100));
  EXPECT_EQ(d.pnl_PassWord->geometry(), QRect(175, 506, 465, 182));
  // The balance strip never shows; its LED control holds the design's cell.
  EXPECT_FALSE(d.Panel2->isVisible());
  EXPECT_EQ(d.LED_Balance->WordWidth(), 40);
  EXPECT_EQ(d.LED_Balance->WordHeight(), 61);
  EXPECT_EQ(d.LED_Balance->Thick(), 6);
  EXPECT_EQ(d.LED_Balance->Text(), u"0.00");
  // After the show: the closed panel with text 101, the mask transparent.
  EXPECT_TRUE(d.pnl_Stop->isVisible());
  EXPECT_FALSE(d.pnl_Work->isVisible());
  EXPECT_EQ(d.pnl_T->text(), u"暂停营业");
  EXPECT_EQ(d.lbl2->text(), u"[数量");
  EXPECT_EQ(d.lbl3->text(), u"应付金额");
  EXPECT_EQ(d.Label1->text(), u"余额");
  ASSERT_NE(d.MaskForm(), nullptr);
  EXPECT_EQ(d.MaskForm()->Mode(), kMaskTransparent);
  // The transparent mask reaches from the top of the video panel to the bottom of the tray
  // picture: 657 + 418 - 81 = 994.
  EXPECT_EQ(d.MaskForm()->geometry(), QRect(20, 81, 728, 994));
  // Both factors are the video panel's size over 640 by 480. Here each is 1.1375; on a scaled
  // display they can differ slightly, so they are kept per axis.
  EXPECT_DOUBLE_EQ(d.MaskScaleX, 728 / 640.0);
  EXPECT_DOUBLE_EQ(d.MaskScaleY, 546 / 480.0);
  EXPECT_EQ(d.TrayPictureSize(), QSize(728, 418));
}

// A portrait Full HD monitor: the mask's geometry comes from the scaled
// panels, its panels stay at their design size, centred.
TEST_F(Display, ScaledMaskGeometryPerMode) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  EXPECT_EQ(d.size(), QSize(1080, 1920));
  // The factors are 1080 / 768 = 1.40625 across and 1920 / 1366 = 1.40556 down, with rounding to
  // whole pixels: 728 becomes 1023.75, so 1024, and 546 becomes 767.4, so 767.
  EXPECT_EQ(InDisplay(&d, d.pnl_Video), QRect(28, 114, 1024, 767));
  EXPECT_EQ(InDisplay(&d, d.pnl_Ekto), QRect(28, 923, 1024, 588));
  EXPECT_EQ(d.TrayPictureSize(), QSize(1024, 588));
  Tfrm_Mask* mask = d.MaskForm();
  ASSERT_NE(mask, nullptr);
  // Taken from the panels after rounding: 923 + 588 - 114 = 1397. Scaling the design's mask height
  // of 994 directly could round differently and leave an edge uncovered.
  EXPECT_EQ(mask->geometry(), QRect(28, 114, 1024, 1397));
  EXPECT_DOUBLE_EQ(d.MaskScaleX, 1.6);
  EXPECT_DOUBLE_EQ(d.MaskScaleY, 767 / 480.0);

  d.ShowMask(kMaskFace);
  // Face mode covers the video panel alone, so the height drops from 1397 to 767 and the tray
  // picture stays clear.
  EXPECT_EQ(mask->geometry(), QRect(28, 114, 1024, 767));
  EXPECT_EQ(mask->Alpha(), 220);
  EXPECT_TRUE(mask->pnl_face->isVisible());
  EXPECT_FALSE(mask->pnl_Result->isVisible());
  // Centred in the mask with the half pixel dropped: (1024 - 296) / 2 = 364 and (767 - 318) / 2 =
  // 224.5, so 224.
  EXPECT_EQ(mask->pnl_face->geometry(), QRect(364, 224, 296, 318));

  d.ShowMask(kMaskResult);
  EXPECT_EQ(mask->geometry(), QRect(28, 114, 1024, 1397));
  EXPECT_EQ(mask->Alpha(), 200);
  EXPECT_TRUE(mask->pnl_Result->isVisible());
  EXPECT_FALSE(mask->pnl_face->isVisible());
  // Centred in the full mask again: (1024 - 522) / 2 = 251 and (1397 - 678) / 2 = 359.5, so 359.
  // The mask has to be resized before its panel is placed, or the height of the previous mode
  // would be used.
  EXPECT_EQ(mask->pnl_Result->geometry(), QRect(251, 359, 522, 678));

  d.ShowMask(kMaskTransparent);
  EXPECT_EQ(mask->geometry(), QRect(28, 114, 1024, 1397));
  EXPECT_FALSE(mask->pnl_Result->isVisible());
  EXPECT_FALSE(mask->pnl_face->isVisible());
}

// Scaled, the banner is 98 high: it slides between 0 and -98 and stops
// there, never leaving a strip in view.
TEST_F(Display, ScaledBannerSlidesAllTheWay) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  EXPECT_EQ(d.RPL_Working->geometry(), QRect(0, -98, 1080, 98));
  // The second field is the amount and the third the number of dishes. The banner does not jump:
  // the clock has to advance before it has slid into view.
  Cmd(kCmdBasket, QStringLiteral("0|12.50|1|0"));
  clock.Advance(2000);
  EXPECT_EQ(d.RPL_Working->y(), 0);
  // isHidden reads the control's own flag. isVisible would also depend on the panels around it,
  // and no status command has opened the work panel in this test.
  EXPECT_FALSE(d.pnl_MoneyAndCount->isHidden());
  EXPECT_TRUE(d.lbl_DisPlay->isHidden());
  Cmd(kCmdBasket, QStringLiteral("0|0.00|0|0"));
  clock.Advance(2000);
  EXPECT_EQ(d.RPL_Working->y(), -98);
  EXPECT_FALSE(d.lbl_DisPlay->isHidden());
  EXPECT_TRUE(d.pnl_MoneyAndCount->isHidden());
}

TEST_F(Display, AFirstMaskCallWithModeOneMakesItTransparentSizedThenFace) {
  Tfrm_Consumer_768_1366& d = Make();
  // The mask is made on demand, so a display that was neither shown nor asked for a mask has none.
  ASSERT_EQ(d.MaskForm(), nullptr);
  d.ShowMask(kMaskFace);
  Tfrm_Mask* mask = d.MaskForm();
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Mode(), kMaskFace);
  EXPECT_EQ(mask->geometry(), QRect(20, 81, 728, 546));
  // (728 - 296) / 2 = 216 and (546 - 318) / 2 = 114: the panel is centred in the face mode's
  // height, not in the transparent mask's 994.
  EXPECT_EQ(mask->pnl_face->pos(), QPoint(216, 114));
}

// Made before the display was scaled, the mask would have gone through the
// scaling: the show makes it again, at its design size.
TEST_F(Display, AMaskMadeBeforeTheShowIsMadeAgainAfterTheScaling) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  Tfrm_Consumer_768_1366& d = Make();
  d.ShowMask(kMaskResult);
  ShowOnSecondScreen(d);
  // Fetched after the show, since a pointer taken before it would belong to the mask that was
  // replaced. The result mode asked for earlier is not carried over.
  Tfrm_Mask* mask = d.MaskForm();
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Mode(), kMaskTransparent);
  EXPECT_EQ(mask->geometry(), QRect(28, 114, 1024, 1397));
  // Had the panel gone through the scaling, its width would be about 734 instead of 522.
  EXPECT_EQ(mask->pnl_Result->size(), QSize(522, 678));
  EXPECT_EQ(mask->lbl_PayMoney->font().pixelSize(), 56);
}

TEST_F(Display, ModeThreeLeavesTheMaskAsItWas) {
  Tfrm_Consumer_768_1366& d = Make();
  d.ShowMask(kMaskResult);
  Tfrm_Mask* mask = d.MaskForm();
  const QRect before = mask->geometry();
  // 3 is none of the mask's modes, so the call must change neither mode, geometry nor panels.
  d.ShowMask(3);
  EXPECT_EQ(mask->Mode(), kMaskResult);
  EXPECT_EQ(mask->geometry(), before);
  // The display is not shown in this test, so isVisible would be false for every control;
  // isVisibleTo asks only whether the panel would appear along with the mask.
  EXPECT_TRUE(mask->pnl_Result->isVisibleTo(mask));
  EXPECT_EQ(mask->pnl_Result->pos(), QPoint(103, 158));
}

TEST_F(Display, FaceToTransparentKeepsNameAndPictureForNextTime) {
  Tfrm_Consumer_768_1366& d = Make();
  d.ShowMask(kMaskFace);
  Tfrm_Mask* mask = d.MaskForm();
  mask->lbl_Name->setText(QStringLiteral("* 三"));
  QImage face(200, 200, QImage::Format_RGB32);
  face.fill(Qt::yellow);
  mask->img_face->SetPicture(face);
  d.ShowMask(kMaskTransparent);
  EXPECT_EQ(mask->geometry(), QRect(20, 81, 728, 994));
  EXPECT_FALSE(mask->pnl_face->isVisibleTo(mask));
  // Leaving face mode hides the panel without emptying it. Whoever shows the face again must set
  // the name and picture first, or the previous ones appear.
  EXPECT_EQ(mask->lbl_Name->text(), u"* 三");
  EXPECT_EQ(mask->img_face->Picture(), face);
}

// Over the plain camera area (39, 39, 51): the mask lays its drawing at an
// opacity of 200, and in face mode a black layer of 220.
TEST_F(Display, MaskPixels) {
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  // A status whose first field is 1 opens the work panel; before that the closed panel is in front
  // and the camera area is not in the grab.
  Cmd(kCmdStatus, QStringLiteral("1|0|请刷卡"));
  Tfrm_Mask* mask = d.MaskForm();
  const QPoint o = mask->pos();
  // A tolerance of 3 per channel absorbs rounding in the painting, which need not match the
  // integer division in blend.
  const auto near = [](QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) <= 3 && std::abs(c.green() - g) <= 3 && std::abs(c.blue() - b) <= 3;
  };
  // Ordinary alpha mixing: 128 over 39 at 200 gives (128 * 200 + 39 * 55) / 255 = 108.
  const auto blend = [](int over, int under, int alpha) {
    return (over * alpha + under * (255 - alpha)) / 255;
  };
  QImage shot = d.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(o + QPoint(200, 200)), 39, 39, 51));

  // The last four numbers are left, top, right and bottom, not a width and height: the arms are
  // looked for around x = 300 and y = 260.
  mask->DrawFaceCorners(QColor(0, 128, 255), 100, 100, 300, 260);
  shot = d.grab().toImage();
  const int r = blend(0, 39, 200), g = blend(128, 39, 200), b = blend(255, 51, 200);
  // Each corner is one path of three points with arms of 16.
  for (const QPoint p : {QPoint(99, 110), QPoint(108, 99), QPoint(301, 110), QPoint(290, 99),
                         QPoint(301, 250), QPoint(290, 261), QPoint(99, 250), QPoint(108, 260)}) {
    const QColor c = shot.pixelColor(o + p);
    EXPECT_TRUE(near(c, r, g, b)) << p.x() << "," << p.y() << ": " << c.red() << " " << c.green()
                                  << " " << c.blue();
  }
  // Between the corners, and inside the box, nothing.
  EXPECT_TRUE(near(shot.pixelColor(o + QPoint(200, 99)), 39, 39, 51));
  EXPECT_TRUE(near(shot.pixelColor(o + QPoint(200, 180)), 39, 39, 51));
  EXPECT_TRUE(near(shot.pixelColor(o + QPoint(99, 180)), 39, 39, 51));

  // A repaint wipes the drawing.
  mask->Repaint();
  shot = d.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(o + QPoint(99, 110)), 39, 39, 51));
  EXPECT_EQ(mask->DrawingCount(), 0);

  // The black layer of 220 leaves 39 * 35 / 255 = 5 of the red and green and 7 of the blue.
  d.ShowMask(kMaskFace);
  shot = d.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(o + QPoint(10, 10)), blend(0, 39, 220), blend(0, 39, 220),
                   blend(0, 51, 220)));
  // Below the camera area the tray picture is not covered in face mode.
  EXPECT_TRUE(near(shot.pixelColor(InDisplay(&d, d.pnl_Ekto).topLeft() + QPoint(10, 10)), 39, 39,
                   51));
}

TEST_F(Display, QrWindowPairIsCentredAndAtMostOne) {
  CopyResources(home);
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  // The basket comes first because the QR window's caption quotes the amount it set.
  Cmd(kCmdBasket, QStringLiteral("0|12.50|2|0"));
  Cmd(kCmdShowQrPay, QStringLiteral("2"));
  ASSERT_NE(d.QrPayForm, nullptr);
  ASSERT_NE(d.QrBackdrop, nullptr);
  // Centred on the display: (768 - 400) / 2 = 184 and (1366 - 600) / 2 = 383. The backdrop covers
  // the whole display behind it.
  EXPECT_EQ(d.QrPayForm->geometry(), QRect(184, 383, 400, 600));
  EXPECT_EQ(d.QrBackdrop->geometry(), QRect(0, 0, 768, 1366));
  const QList<QLabel*> labels = d.QrPayForm->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), u"应付金额：12.50 元");
  EXPECT_EQ(labels[0]->geometry().top(), 200);
  // Another kind replaces the pair: "Other" has no brand picture, so the
  // caption shows and the window is 150 lower.
  Cmd(kCmdShowQrPay, QStringLiteral("5"));
  ASSERT_NE(d.QrPayForm, nullptr);
  EXPECT_EQ(d.QrPayForm->size(), QSize(400, 450));
  QStringList texts;
  for (QLabel* l : d.QrPayForm->findChildren<QLabel*>()) texts << l->text();
  EXPECT_EQ(texts, QStringList({"请扫码付款", "应付金额：12.50 元"}));
  int pairs = 0;
  for (QObject* child : d.children()) pairs += child == d.QrPayForm ? 1 : 0;
  EXPECT_EQ(pairs, 1);
  Cmd(kCmdCloseQrPay);
  EXPECT_EQ(d.QrPayForm, nullptr);
  EXPECT_EQ(d.QrBackdrop, nullptr);
  // Without the QR picture nothing shows.
  QFile::remove(home.File(QStringLiteral("QrCode/WeChat.png")));
  // Kind 3 needs the picture just removed. The command is still delivered, but no window is made.
  Cmd(kCmdShowQrPay, QStringLiteral("3"));
  EXPECT_EQ(d.QrPayForm, nullptr);
}

TEST_F(Display, FacePhotoIsAJpegInThePhotoFolder) {
  QString folder = home.File(QStringLiteral("photo/face/"));
  QDir().mkpath(folder);
  Tfrm_Consumer_768_1366& d = Make(TestEnv(&folder));
  // The save command carries only a name; the picture is the last crop kept by the rules, so it
  // must be set beforehand.
  d.Rules().LastFaceCrop = QImage(64, 48, QImage::Format_RGB32);
  d.Rules().LastFaceCrop.fill(Qt::cyan);
  // Each of the four characters in "/../" becomes an underscore, which gives "P7____x_1". The name
  // therefore cannot lead out of the photo folder, and the count below confirms a single file in
  // it.
  Cmd(kCmdSaveFacePhoto, QStringLiteral("P7/../x_1"));
  const QImage saved(folder + QStringLiteral("P7____x_1.jpg"));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(64, 48));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// The PIN's digits never reach a control: the box holds one star per digit.
TEST_F(Display, PinShowsStarsOnly) {
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  // The blanks around the digits are trimmed before counting: six characters arrive, four stars
  // show.
  Cmd(kCmdPinShown, QStringLiteral(" 4821 "));
  EXPECT_TRUE(d.pnl_PassWord->isVisible());
  EXPECT_EQ(d.edtPassword->text(), u"****");
  for (const QLineEdit* edit : d.findChildren<QLineEdit*>()) {
    EXPECT_FALSE(edit->text().contains(u"4821"));
  }
  Cmd(kCmdPinHidden);
  EXPECT_FALSE(d.pnl_PassWord->isVisible());
}

TEST_F(Display, NoKeyEndsIt) {
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_F4}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&d, &press);
  }
  // Handles whatever a key press may have queued, so a delayed close would be noticed too.
  Settle();
  EXPECT_TRUE(d.isVisible());
  // Only command 5 hides it, and 4 shows it again.
  Cmd(kCmdCloseForm);
  EXPECT_FALSE(d.isVisible());
  Cmd(kCmdShowForm);
  EXPECT_TRUE(d.isVisible());
}

// The application's quit closes every window first and is cancelled by one
// that refuses: the display must not keep the program from ending.
TEST_F(Display, DoesNotHoldUpTheProgramsEnd) {
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  // A fallback: if the display refused to close, the loop would not end by itself. Leaving with 7
  // turns that hang into a failed comparison.
  QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

// The GIF of one white pixel.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";

TEST_F(Display, LoadingSignalRunsOnTheGuiThreadAndEndsWithTheDisplay) {
  // The data contains zero bytes, so its length is passed explicitly; read as a C string it would
  // end after seven bytes. The 1 taken off is the terminating zero.
  home.WriteBytes(QStringLiteral("loading.gif"), QByteArray(kGif, sizeof kGif - 1));
  // The pool has to exist before the display, which registers its wait for the loading signal
  // there.
  platform::InitWorkerPool(2);
  // Finalizes the pool however the test body is left, including by a failed assertion.
  struct PoolEnd {
    ~PoolEnd() { platform::FinalizeWorkerPool(); }
  } poolEnd;
  platform::WorkerPool* pool = platform::Workers();
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  ASSERT_EQ(d.JobHandles.size(), 1);
  EXPECT_FALSE(d.pnl_Work->isVisible());
  ASSERT_TRUE(pool->Signal("ShowLoad.Start", 1));
  // The signal is taken up outside this call and reaches the control through the GUI thread's
  // events, so the test polls, for about two seconds at most.
  for (int i = 0; i < 200 && !d.img_loading->isVisible(); ++i) Settle(10);
  EXPECT_TRUE(d.img_loading->isVisible());
  EXPECT_TRUE(d.pnl_Work->isVisible());
  ASSERT_TRUE(pool->Signal("ShowLoad.Start", 0));
  for (int i = 0; i < 200 && d.img_loading->isVisible(); ++i) Settle(10);
  EXPECT_FALSE(d.img_loading->isVisible());
  // Kept only as a key to count the waits by owner. It is not dereferenced after the display is
  // gone.
  const void* owner = display.get();
  // One wait is pending even after two signals, so it is set up again after each; ending the
  // display withdraws it.
  EXPECT_EQ(pool->PendingCount(owner), 1);
  display.reset();
  EXPECT_EQ(pool->PendingCount(owner), 0);
}

TEST_F(Display, MessagesFromAnotherThreadAreHandledOnTheGuiThread) {
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  platform::TSendResult result;
  std::atomic<bool> done{false};
  std::jthread sender([&] {
    result = platform::SendMessage(&d, WM_DISPLAYCMD, kCmdDishCaptions, 0,
                                   QStringLiteral("  红烧肉: ￥ 12.00 x 1 份|  米饭: ￥ 1.00 x 2 份"));
    done.store(true);
  });
  // SendMessage returns to the sender only once the GUI thread has handled the message. Joining
  // without handling events first would leave both threads waiting for each other.
  for (int i = 0; i < 2000 && !done.load(); ++i) Settle(5);
  sender.join();
  // Read after the join, so the sender's write to the plain result is complete.
  EXPECT_TRUE(result.delivered);
  EXPECT_EQ(d.pnl_Dish[0]->text(), u"  红烧肉: ￥ 12.00 x 1 份");
  EXPECT_EQ(d.pnl_Dish[1]->text(), u"  米饭: ￥ 1.00 x 2 份");
  EXPECT_EQ(d.pnl_Dish[2]->text(), u"");
}

// ---- each panel as the customer sees it ----

// A tray of three dishes as the camera gives it, marked by the overlay.
QImage MarkedTray() {
  QImage frame(1024, 768, QImage::Format_RGB888);
  frame.fill(QColor(58, 52, 46));
  {
    // The painter lives in its own block so that it has let go of the frame before DrawDishLabels
    // draws on the same image.
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(205, 200, 190));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(110, 90, 800, 590), 40, 40);
    // These centres are repeated in the JSON below; moving a dish means changing both, or its
    // label lands beside the plate.
    const struct {
      QPoint c;
      QColor plate, food;
    } dishes[] = {{{300, 260}, QColor(245, 245, 240), QColor(150, 60, 30)},
                  {{700, 260}, QColor(240, 240, 235), QColor(70, 150, 60)},
                  {{500, 520}, QColor(250, 250, 250), QColor(240, 240, 232)}};
    for (const auto& dish : dishes) {
      p.setBrush(dish.plate);
      p.drawEllipse(dish.c, 120, 120);
      p.setBrush(dish.food);
      p.drawEllipse(dish.c, 80, 72);
    }
  }
  // Two valid dishes and one invalid with a low score, so that the picture shows both kinds of
  // marking.
  DrawDishLabels(QStringLiteral(
                     R"({"dish":[
      {"valid":true,"center_x":300,"center_y":260,"color":255,"name":"红烧肉","price":12,"score":0.96},
      {"valid":true,"center_x":700,"center_y":260,"color":65280,"name":"清炒时蔬","price":6,"score":0.91},
      {"valid":false,"center_x":500,"center_y":520,"color":16744448,"name":"米饭","price":1,"score":0.42}]})"),
                 frame);
  return frame;
}

struct ScreenCase {
  const char* name;
  int width, height;
};
// Found by the test framework through the type's namespace; it prints the case by name instead of
// as raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Adds the screen size as a parameter to the same fixture, so one walk through the panels runs on
// each monitor.
class DisplayPanels : public Display, public testing::WithParamInterface<ScreenCase> {};

TEST_P(DisplayPanels, AsTheCustomerSeesThem) {
  const ScreenCase& c = GetParam();
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, c.width, c.height});
  CopyResources(home);
  Tfrm_Consumer_768_1366& d = Make();
  ShowOnSecondScreen(d);
  ASSERT_EQ(d.size(), QSize(c.width, c.height));
  // Part of each picture's name, so that the runs on different monitors do not overwrite one
  // another.
  const QString size = QStringLiteral("%1x%2").arg(c.width).arg(c.height);

  EXPECT_TRUE(d.pnl_Stop->isVisible());
  Shot(d, QStringLiteral("closed-") + size);

  Cmd(kCmdStatus, QStringLiteral("1|15311104|请刷卡或刷脸支付"));
  Cmd(kCmdBasket, QStringLiteral("0|19.00|3|0"));
  Cmd(kCmdDishCaptions, QStringLiteral("  红烧肉: ￥ 12.00 x 1 份|  清炒时蔬: ￥ 6.00 x 1 份|  米饭: ￥ 1.00 x 1 份"));
  const QImage tray = MarkedTray();
  if (const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR"); !dir.isEmpty()) {
    tray.save(dir + QStringLiteral("/overlay-1024x768.png"));
  }
  // The caller brings the picture to the panel's size. The aspect ratio is given up on purpose: on
  // the Full HD monitor 1024 x 768 is squeezed to 1024 x 588.
  d.SetTrayPicture(tray.scaled(d.TrayPictureSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  clock.Advance(2000);
  EXPECT_TRUE(d.pnl_Work->isVisible());
  EXPECT_EQ(d.RPL_Working->y(), 0);
  EXPECT_EQ(d.LED_Money->text(), u"19.00");
  EXPECT_EQ(d.LED_Number->text(), u"3");
  EXPECT_EQ(d.lbl_DisPlay2->text(), u"请刷卡或刷脸支付");
  Shot(d, QStringLiteral("work-order-") + size);

  Cmd(kCmdPinShown, QStringLiteral("123"));
  Shot(d, QStringLiteral("pin-") + size);
  Cmd(kCmdPinHidden);

  Cmd(kCmdShowQrPay, QStringLiteral("2"));
  ASSERT_NE(d.QrPayForm, nullptr);
  Shot(d, QStringLiteral("qr-") + size);
  Cmd(kCmdCloseQrPay);

  // What the face recognition will do on a match.
  d.ShowMask(kMaskFace);
  d.MaskForm()->DrawFaceCorners(QColor(0, 255, 0), 240, 120, 500, 400);
  d.MaskForm()->lbl_Name->setText(QStringLiteral("* 明"));
  QImage face(200, 200, QImage::Format_RGB32);
  face.fill(QColor(120, 160, 200));
  {
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 205, 175));
    p.drawEllipse(QPoint(100, 95), 58, 70);
    p.setBrush(QColor(60, 40, 30));
    p.drawEllipse(QPoint(78, 85), 7, 7);
    p.drawEllipse(QPoint(122, 85), 7, 7);
  }
  d.MaskForm()->img_face->SetPicture(face);
  Shot(d, QStringLiteral("mask-face-") + size);
  // Wipes the face corners, which would otherwise still be in the mask's drawing when the result
  // is shown.
  d.MaskForm()->Repaint();

  // The second field is the balance, shown as 81.00 on the mask. It is sent before the result
  // command, which brings up the result mode.
  Cmd(kCmdBalance, QStringLiteral("|81.00|19.00"));
  Cmd(kCmdPayResult);
  Cmd(kCmdStatus, QStringLiteral("1|43520|支付成功"));
  EXPECT_EQ(d.MaskForm()->Mode(), kMaskResult);
  EXPECT_EQ(d.MaskForm()->lbl_PayMoney->text(), u"19.00");
  EXPECT_EQ(d.MaskForm()->lbl_Balance->text(), u"余额 :  81.00");
  Shot(d, QStringLiteral("mask-result-") + size);
  Cmd(kCmdMaskClear);

  // The adverts wait for an idle display, so the basket is emptied and the status set back to 0
  // before the clock runs.
  Cmd(kCmdBasket, QStringLiteral("0|0.00|0|0"));
  Cmd(kCmdStatus, QStringLiteral("0|15311104|欢迎光临"));
  // The first five seconds bring up the advert panel; the next five move on to the advert with
  // index 1.
  clock.Advance(5000);
  EXPECT_TRUE(d.pnl_AD->isVisible());
  clock.Advance(5000);
  EXPECT_EQ(d.Rules().AdvertIndex, 1);
  EXPECT_FALSE(d.img_Show->Picture().isNull());
  Shot(d, QStringLiteral("adverts-") + size);
}

INSTANTIATE_TEST_SUITE_P(Monitors, DisplayPanels,
                         testing::Values(ScreenCase{"Design", 768, 1366},
                                         ScreenCase{"FullHd", 1080, 1920}));

}  // namespace
