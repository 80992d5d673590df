/*
 * Drives modal message boxes and converts pictures to and from Base64 text and JPEG files.
 * ShowMsgBox blocks until it is answered, so each box test first calls WhenBoxShows, whose timer
 * then runs inside the box's own event loop, inspects the box and presses a button. Buttons are
 * recognised by the id stored in their kMsgBoxIdProperty, not by their captions. The picture tests
 * use small images made in memory and compare pixels, markers or exceptions.
 */
#include "Public/GuiRoutines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <thread>

#include "Public/Pictures.h"
#include "support/TestHome.h"

namespace {

// Runs `act` on the message box once it is up, from the box's own event loop.
void WhenBoxShows(std::function<void(QMessageBox&)> act) {
  // Call this before ShowMsgBox and once per box: the timer stops only when it has met a visible
  // box, so an unused one would act on the next box shown.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box && box->isVisible()) {
        // Stopped before act runs, so a further timeout cannot act twice. deleteLater is needed
        // because this code runs inside the timer's own signal, and act, held by the connected
        // lambda, is still to be called.
        poll->stop();
        poll->deleteLater();
        act(*box);
        return;
      }
    }
  });
  poll->start();
}

// The ids come in the order the box reports its buttons, and that order is part of what the cases
// check.
std::vector<int> IdsOf(const QMessageBox& box) {
  std::vector<int> ids;
  for (QAbstractButton* b : box.buttons()) ids.push_back(b->property(kMsgBoxIdProperty).toInt());
  return ids;
}

// Gives null when no button has the id. The callers click the result directly, so they must ask
// for an id the box offers.
QAbstractButton* ButtonWithId(const QMessageBox& box, int id) {
  for (QAbstractButton* b : box.buttons()) {
    if (b->property(kMsgBoxIdProperty).toInt() == id) return b;
  }
  return nullptr;
}

struct BoxCase {
  // Also becomes the suffix of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  unsigned flags;
  std::vector<int> buttons;
  int defaultId;
  QMessageBox::Icon icon;
  int pressed;
};

// GoogleTest finds this by argument lookup and prints the case's name, where it would otherwise
// print the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class MsgBox : public testing::TestWithParam<BoxCase> {};

TEST_P(MsgBox, ButtonsIconDefaultAndAnswer) {
  const BoxCase c = GetParam();
  std::vector<int> ids;
  int defaultId = 0;
  QMessageBox::Icon icon{};
  QString title, text;
  // Capturing locals by reference works because ShowMsgBox does not return before the box is
  // answered. Everything is copied out first and the click comes last, since it closes the box.
  WhenBoxShows([&](QMessageBox& box) {
    ids = IdsOf(box);
    // 0 stands for a box without a default button, which no case expects.
    defaultId = box.defaultButton() ? box.defaultButton()->property(kMsgBoxIdProperty).toInt() : 0;
    icon = box.icon();
    title = box.windowTitle();
    text = box.text();
    ButtonWithId(box, c.pressed)->click();
  });
  EXPECT_EQ(ShowMsgBox(QStringLiteral("数据库连接失败"), QStringLiteral("提示"), c.flags),
            c.pressed);
  EXPECT_EQ(ids, c.buttons);
  EXPECT_EQ(defaultId, c.defaultId);
  EXPECT_EQ(icon, c.icon);
  EXPECT_EQ(title, QStringLiteral("提示"));
  EXPECT_EQ(text, QStringLiteral("数据库连接失败"));
}

// In five of the seven cases the pressed button is not the default one, so returning the default
// would be noticed. MB_DEFBUTTON4 on a box with two buttons falls back to the first, here IDRETRY.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsgBox,
    testing::Values(BoxCase{"ok", MB_OK, {IDOK}, IDOK, QMessageBox::NoIcon, IDOK},
                    BoxCase{"okcancel_info",
                            MB_OKCANCEL | MB_ICONINFORMATION,
                            {IDOK, IDCANCEL},
                            IDOK,
                            QMessageBox::Information,
                            IDCANCEL},
                    BoxCase{"yesno_question_second",
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                            {IDYES, IDNO},
                            IDNO,
                            QMessageBox::Question,
                            IDYES},
                    BoxCase{"yesnocancel_warning",
                            MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3,
                            {IDYES, IDNO, IDCANCEL},
                            IDCANCEL,
                            QMessageBox::Warning,
                            IDNO},
                    BoxCase{"abortretryignore_error",
                            MB_ABORTRETRYIGNORE | MB_ICONERROR,
                            {IDABORT, IDRETRY, IDIGNORE},
                            IDABORT,
                            QMessageBox::Critical,
                            IDIGNORE},
                    BoxCase{"retrycancel",
                            MB_RETRYCANCEL | MB_DEFBUTTON4,
                            {IDRETRY, IDCANCEL},
                            IDRETRY,
                            QMessageBox::NoIcon,
                            IDRETRY},
                    BoxCase{"canceltrycontinue",
                            MB_CANCELTRYCONTINUE | MB_TOPMOST,
                            {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
                            IDCANCEL,
                            QMessageBox::NoIcon,
                            IDCONTINUE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgBoxEscape, AnswersCancelOrTheLoneOk) {
  for (const auto& [flags, expected] : {std::pair{MB_OKCANCEL, IDCANCEL}, std::pair{MB_OK, IDOK},
                                        std::pair{MB_YESNOCANCEL, IDCANCEL}}) {
    // reject is what the Escape key triggers. It answers with Cancel where the box has that
    // button, and with OK where OK is the only one.
    WhenBoxShows([](QMessageBox& box) { box.reject(); });
    EXPECT_EQ(ShowMsgBox(QStringLiteral("x"), QStringLiteral("y"), flags), expected) << flags;
  }
}

TEST(MsgBoxEscape, YesNoCannotBeClosedWithoutAnAnswer) {
  WhenBoxShows([](QMessageBox& box) {
    EXPECT_EQ(box.escapeButton(), nullptr);
    box.close();  // refused: no Cancel button
    EXPECT_TRUE(box.isVisible());
    // The box is still open after the refused close, so without this click ShowMsgBox would never
    // return.
    ButtonWithId(box, IDNO)->click();
  });
  EXPECT_EQ(ShowMsgBox(QStringLiteral("x"), QStringLiteral("y"), MB_YESNO), IDNO);
}

TEST(MsgBoxThread, OffTheGuiThreadNothingIsShown) {
  // Starts at -1 so that the expected 0 can only come from the call. The join makes the value
  // ready to read.
  int result = -1;
  std::thread worker([&result] { result = ShowMsgBox("x", "y", MB_OK); });
  worker.join();
  EXPECT_EQ(result, 0);
}

// ---- pictures ----

namespace {

QImage Sample() {
  // Colours differ from pixel to pixel, so flipped rows or swapped channels would show. Five
  // pixels of 3 bytes make 15 bytes, which also brings in the padding of BMP rows to a multiple of
  // 4.
  QImage image(5, 3, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 50, y * 100, 255 - x * 40));
  }
  return image;
}

}  // namespace

TEST(Base64Lines, BreakAfterEveryFullLine) {
  // 57 bytes give 57 / 3 * 4 = 76 characters, one full line, and its break is written even though
  // nothing follows. With 58 bytes the last 4 characters form a short line, which gets no break.
  const QString full = EncodeBase64Lines(QByteArray(57, 'a'));  // exactly 76 characters
  EXPECT_EQ(full.size(), 78);
  EXPECT_TRUE(full.endsWith(u"\r\n"));
  const QString more = EncodeBase64Lines(QByteArray(58, 'a'));
  EXPECT_EQ(more.size(), 76 + 2 + 4);
  EXPECT_EQ(more.mid(76, 2), QStringLiteral("\r\n"));
  EXPECT_FALSE(more.endsWith(u"\r\n"));
  EXPECT_TRUE(more.endsWith(u"YQ=="));
  EXPECT_EQ(EncodeBase64Lines("foobar"), QStringLiteral("Zm9vYmFy"));
  EXPECT_EQ(EncodeBase64Lines("fooba"), QStringLiteral("Zm9vYmE="));
  EXPECT_EQ(EncodeBase64Lines(QByteArray()), QString());
}

TEST(Bitmaps, RoundTripThroughBase64WithOrWithoutLineBreaks) {
  const QImage image = Sample();
  const QString text = BitmapToBase64(&image);
  ASSERT_TRUE(text.startsWith(u"Qk"));  // "BM"
  // The file image is 54 bytes of headers plus 3 rows of 16, or 102 bytes. That is 136 characters
  // of Base64, enough for one break.
  ASSERT_TRUE(text.contains(u"\r\n"));
  const QByteArray bmp = QByteArray::fromBase64(text.toLatin1());
  EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);  // bits per pixel
  for (const QString& variant : {text, QString(text).remove(u'\r').remove(u'\n')}) {
    // Starts with another size, so the size check passes only if decoding replaced the whole
    // image.
    QImage back(2, 2, QImage::Format_RGB32);
    ASSERT_TRUE(Base64ToBitmap(variant, &back));
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) EXPECT_EQ(back.pixel(x, y), image.pixel(x, y));
    }
  }
}

TEST(Bitmaps, NoBitmapOrNoPicture) {
  EXPECT_EQ(BitmapToBase64(nullptr), QString());
  const QImage empty;
  EXPECT_EQ(BitmapToBase64(&empty), QString());
  EXPECT_FALSE(Base64ToBitmap(QStringLiteral("Qk0="), nullptr));
  QImage target = Sample();
  EXPECT_THROW(Base64ToBitmap(QStringLiteral("bm90IGEgYml0bWFw"), &target), EInvalidBitmap);
  // A failed decode leaves the target null; it does not keep the picture it held before.
  EXPECT_TRUE(target.isNull());
  // A PNG is a picture, but not a BMP file image.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  Sample().save(&buffer, "PNG");
  EXPECT_THROW(Base64ToBitmap(QString::fromLatin1(png.toBase64()), &target), EInvalidBitmap);
}

TEST(Jpeg, WritesAJpegInPlaceOfTheFile) {
  TestHome home;
  home.WriteBytes("photo/dish/tray.jpg", "old content");
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(qRgb(200, 120, 40));
  SaveBitmapAsJpeg(&image, home.File("photo/dish/tray.jpg"));
  const QByteArray jpeg = home.ReadBytes("photo/dish/tray.jpg");
  ASSERT_GE(jpeg.size(), 4);
  // A JPEG stream starts with FF D8 and ends with FF D9, so the pair shows that the old content is
  // gone at both ends and the file is complete.
  EXPECT_EQ(jpeg.left(2), HexBytes("FF D8"));
  EXPECT_EQ(jpeg.right(2), HexBytes("FF D9"));
  EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(64, 48));
}

TEST(Jpeg, NothingWithoutANameOrAPictureAndAnUnwritablePathRaises) {
  TestHome home;
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QImage empty;
  // A missing picture or name is passed over silently, whereas a real picture that cannot be
  // written throws. The missing folders in the last path are not created.
  SaveBitmapAsJpeg(&empty, home.File("a.jpg"));
  SaveBitmapAsJpeg(nullptr, home.File("b.jpg"));
  SaveBitmapAsJpeg(&image, QString());
  EXPECT_FALSE(QFile::exists(home.File("a.jpg")));
  EXPECT_FALSE(QFile::exists(home.File("b.jpg")));
  EXPECT_THROW(SaveBitmapAsJpeg(&image, home.File("no/such/folder/c.jpg")), EPictureWrite);
}
