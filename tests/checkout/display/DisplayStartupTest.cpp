// The customer display in the program's start-up: made through the monitor
// command on two monitors and placed on the second, none on one monitor or
// in recognition-only mode; then an order as the checkout and the payment
// threads will send it, from a thread of their own.
#include "shell/AppFactory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <functional>
#include <thread>

#include "Public/AppRunClass.h"
#include "checkout/CheckoutMessages.h"
#include "checkout/display/FrmConsumer.h"
#include "checkout/display/FrmMask.h"
#include "checkout/display/ImageBox.h"
#include "checkout/display/LEDFontNum.h"
#include "shell/Command.h"
#include "shell/menu/FrmMain.h"
#include "shell/support/FakeStartupUi.h"
#include "shell/support/Screens.h"
#include "support/Gate.h"
#include "support/TestHome.h"

namespace {

// The start-up with the database steps answered here.
class TestFactory : public TAppFactory {
 public:
  using TAppFactory::TAppFactory;

 protected:
  bool LoadDataFromDB() override { return true; }
  bool CreateEmbeddedDatabase() override { return true; }
};

class DisplayStartup : public testing::Test {
 protected:
  void SetUp() override {
    CommandForms() = {};
    CommandForms().mainForm = [] { return std::make_unique<TfrmMain>(); };
    CommandForms().customerDisplay = [] { return std::make_unique<Tfrm_Consumer_768_1366>(); };
    Settings("");
    home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(683, '\0'));
    QFile language(QStringLiteral(VELMORA_SOURCE_DIR "/resources/Language/CHS.ini"));
    ASSERT_TRUE(language.open(QIODevice::ReadOnly));
    home.WriteBytes(QStringLiteral("Language/CHS.ini"), language.readAll());
  }
  void TearDown() override {
    factory.reset();
    CommandForms() = {};
  }
  void Settings(const char* lines) {
    home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                  QStringLiteral("[SYSTEM]\nsDBDataName=Velmora\n") + QString::fromUtf8(lines));
  }
  bool Start() {
    factory = std::make_unique<TestFactory>(ui, QStringList{QStringLiteral("velmora")});
    return factory->Startup();
  }
  Tfrm_Consumer_768_1366* Display() const {
    return qobject_cast<Tfrm_Consumer_768_1366*>(ApplicationForms().customerDisplay.get());
  }

  TestHome home;
  FakeStartupUi ui;
  std::unique_ptr<TestFactory> factory;
};

void Pump(const std::function<bool()>& until, int limitMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!until() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST_F(DisplayStartup, TwoMonitorsMakeTheDisplayOnTheSecond) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 768, 1366});
  ASSERT_TRUE(Start());
  Tfrm_Consumer_768_1366* display = Display();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(hDisplay.load(), display);
  EXPECT_TRUE(display->isVisible());
  EXPECT_EQ(display->screen(), QGuiApplication::screens()[1]);
  EXPECT_EQ(display->frameGeometry(), QRect(1366, 0, 768, 1366));
  // Closed until the checkout opens; the texts are the language file's.
  EXPECT_TRUE(display->pnl_Stop->isVisible());
  EXPECT_EQ(display->pnl_T->text(), AppRunClass->GetLagDisplay(1, 101));
  EXPECT_FALSE(display->pnl_T->text().isEmpty());

  const auto sent = platform::SendMessage(hDisplay.load(), WM_SHOWPANEL, kPanelAdvert);
  EXPECT_TRUE(sent.delivered);
  EXPECT_TRUE(display->pnl_AD->isVisible());
  EXPECT_EQ(DisplayTrayPictureSize(), QSize(728, 418));
}

// X screens of one display (Xvfb with two -screen options) all start at
// (0, 0): only the screen given to the window reaches the second.
TEST_F(DisplayStartup, SecondScreenAtTheSameOrigin) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 0, 0, 768, 1366});
  ASSERT_TRUE(Start());
  Tfrm_Consumer_768_1366* display = Display();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->screen(), QGuiApplication::screens()[1]);
  EXPECT_EQ(display->windowHandle()->screen(), QGuiApplication::screens()[1]);
  EXPECT_EQ(ApplicationForms().mainForm->screen(), QGuiApplication::screens()[0]);
}

TEST_F(DisplayStartup, OneMonitorMakesNone) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Display(), nullptr);
  EXPECT_EQ(hDisplay.load(), nullptr);
  EXPECT_EQ(DisplayTrayPictureSize(), QSize());
  SetDisplayTrayPicture(QImage(4, 4, QImage::Format_RGB32));
}

TEST_F(DisplayStartup, RecognitionOnlyModeMakesNone) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 768, 1366});
  Settings("iRunMode=1\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(Display(), nullptr);
  EXPECT_EQ(hDisplay.load(), nullptr);
}

// One order, as the checkout (status, basket, captions, the marked picture,
// the mask) and the device payment thread (balance, result) send it, each
// phase checked on the GUI thread before the next is sent.
TEST_F(DisplayStartup, ATypicalOrderFromAnotherThread) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  ASSERT_TRUE(Start());
  Tfrm_Consumer_768_1366* display = Display();
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->size(), QSize(1080, 1920));

  using Phase = std::vector<std::pair<int, const char*>>;  // command, text; -1: WM_SHOWPANEL 2
  const std::vector<Phase> phases = {
      // The checkout is shown; a tray is put down and recognised.
      {{-1, ""}, {kCmdMaskClear, ""}, {kCmdBasket, "0|19.00|3|0"},
       {kCmdDishCaptions, "  红烧肉: ￥ 12.00 x 1 份|  清炒时蔬: ￥ 6.00 x 1 份|  米饭: ￥ 1.00 x 1 份"},
       {kCmdStatus, "1|15311104|请刷卡"}},
      // The device payment thread charges it.
      {{kCmdStatus, "1|15311104|正在支付"}, {kCmdBalance, "|81.00|19.00"}, {kCmdPayResult, ""},
       {kCmdStatus, "1|43520|支付成功"}},
      // The tray has gone; the paid state ends.
      {{kCmdBalance, "  |0.00"}, {kCmdMaskClear, ""}, {kCmdBasket, "0|0.00|0|0"},
       {kCmdDishCaptions, ""}, {kCmdStatus, "0|15311104|欢迎光临"}},
  };
  std::atomic<int> phaseSent{-1};
  std::atomic<int> undelivered{0};
  std::vector<std::unique_ptr<Gate>> go;
  for (size_t i = 0; i < phases.size(); ++i) go.push_back(std::make_unique<Gate>());
  std::jthread sender([&] {
    for (size_t i = 0; i < phases.size(); ++i) {
      if (!go[i]->Wait()) return;
      for (const auto& [command, text] : phases[i]) {
        const auto r = command < 0
                           ? platform::SendMessage(hDisplay.load(), WM_SHOWPANEL, kPanelAdvert)
                           : platform::SendMessage(hDisplay.load(), WM_DISPLAYCMD, command, 0,
                                                   QString::fromUtf8(text));
        if (!r.delivered) ++undelivered;
      }
      phaseSent.store(static_cast<int>(i));
    }
  });
  const auto runPhase = [&](int i) {
    go[i]->Open();
    Pump([&] { return phaseSent.load() >= i; });
    ASSERT_EQ(phaseSent.load(), i);
  };

  runPhase(0);
  // The checkout draws the marked picture on the GUI thread and hands it on.
  QImage marked(DisplayTrayPictureSize(), QImage::Format_RGB32);
  marked.fill(QColor(10, 200, 30));
  SetDisplayTrayPicture(marked);
  EXPECT_EQ(display->img_EKTO->Picture(), marked);
  EXPECT_TRUE(display->pnl_Work->isVisible());
  EXPECT_EQ(display->lbl_DisPlay2->text(), u"请刷卡");
  EXPECT_EQ(display->LED_Money->text(), u"19.00");
  EXPECT_EQ(display->LED_Number->text(), u"3");
  EXPECT_EQ(display->pnl_Dish[2]->text(), u"  米饭: ￥ 1.00 x 1 份");
  EXPECT_EQ(display->MaskForm()->lbl_PayMoney->text(), u"19.00");
  // The order check brings the banner and the figures within a second.
  Pump([&] { return display->RPL_Working->y() == 0; }, 5000);
  EXPECT_EQ(display->RPL_Working->y(), 0);
  EXPECT_TRUE(display->pnl_MoneyAndCount->isVisible());

  runPhase(1);
  EXPECT_EQ(display->MaskForm()->Mode(), kMaskResult);
  EXPECT_TRUE(display->MaskForm()->pnl_Result->isVisible());
  EXPECT_EQ(display->MaskForm()->lbl_Balance->text(), u"余额 :  81.00");
  EXPECT_EQ(display->LED_Balance->Text(), u"81.00");
  EXPECT_EQ(display->lbl_DisPlay2->text(), u"支付成功");

  runPhase(2);
  EXPECT_EQ(display->MaskForm()->Mode(), kMaskTransparent);
  EXPECT_EQ(display->LED_Balance->Text(), u"0.00");
  EXPECT_EQ(display->LED_Money->text(), u"0.00");
  EXPECT_EQ(display->pnl_Dish[0]->text(), u"");
  Pump([&] { return display->RPL_Working->y() == -98; }, 5000);
  EXPECT_EQ(display->RPL_Working->y(), -98);
  EXPECT_TRUE(display->lbl_DisPlay->isVisible());
  EXPECT_EQ(display->lbl_DisPlay->text(), u"欢迎光临");
  // The waiting text of the language file, without a tag: the adverts come
  // after five seconds.
  ASSERT_EQ(AppRunClass->GetLagDisplay(1, 51), u"欢迎光临");
  EXPECT_TRUE(display->Rules().AdvertDelayTimer().Enabled());
  EXPECT_TRUE(display->pnl_Work->isVisible());
  sender.join();
  EXPECT_EQ(undelivered.load(), 0);
}

}  // namespace
