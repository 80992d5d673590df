#pragma once
// The customer display's rules, apart from its widgets: what each command
// of the checkout, the payment threads and the PIN pad does to the display's
// state, which panel shows, when the adverts come, the order check that
// slides the status banner, the clock text and the advert cycle. The form
// (FrmConsumer.h) mirrors this state and does what needs its widgets (the
// panels, the mask, the QR window, the pictures) through IConsumerView.
//
// Everything here runs on the GUI thread.

#include "checkout/display/DisplayTimers.h"

#include <QDateTime>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// WM_DISPLAYCMD commands (wParam).
constexpr int kCmdStatus = 0;
constexpr int kCmdBasket = 1;
constexpr int kCmdBalance = 2;
constexpr int kCmdReset = 3;
constexpr int kCmdShowForm = 4;
constexpr int kCmdCloseForm = 5;
constexpr int kCmdShowQrPay = 9;
constexpr int kCmdCloseQrPay = 10;
constexpr int kCmdPayResult = 14;
constexpr int kCmdMaskClear = 15;
constexpr int kCmdDishCaptions = 16;
constexpr int kCmdSaveFacePhoto = 17;
constexpr int kCmdPinShown = 100;
constexpr int kCmdPinHidden = 101;

// The three full-screen panels (ShowPanel, WM_SHOWPANEL).
constexpr int kPanelClosed = 0;
constexpr int kPanelWork = 1;
constexpr int kPanelAdvert = 2;

// The payment mask's modes (ShowMask).
constexpr int kMaskTransparent = 0;
constexpr int kMaskFace = 1;
constexpr int kMaskResult = 2;

constexpr int kDishPanels = 6;

// Design values of the status banner and the timers.
constexpr int kBannerDesignHeight = 70;
constexpr int kBannerStep = 5;
constexpr int kOrderCheckMs = 330;
constexpr int kClockMs = 300;
constexpr int kSlideMs = 30;
constexpr int kAdvertDelayMs = 5000;
constexpr int kAdvertMs = 5000;

// The face camera was started (the face capture sets it); the order check
// shows the video window exactly while it is set.
extern std::atomic<bool> bFaceCamStarted;

// What the rules ask of the form.
class IConsumerView {
 public:
  virtual ~IConsumerView() = default;
  // Shows that panel and hides the other two.
  virtual void ShowPanelOnly(int kind) = 0;
  virtual void ShowMask(int mode) = 0;
  // The size the advert picture is shown at.
  virtual QSize AdvertSize() const = 0;
  virtual void SetAdvertPicture(const QImage& picture) = 0;
  virtual void ShowQrPay(const QString& kind) = 0;
  virtual void CloseQrPay() = 0;
  virtual void ShowForm() = 0;
  virtual void CloseForm() = 0;
  // The loading animation runs and shows, or stops and hides.
  virtual void SetLoading(bool on) = 0;
  // Texts, visibilities or the banner's place changed: the form reads them
  // from the rules again.
  virtual void StateChanged() = 0;
};

// What the rules take from the program: the customer texts (language table
// 1), the face photo folder (sFacePhotoPath) and the JPEG writer (which
// throws when the file cannot be written).
struct TConsumerEnv {
  std::function<QString(int number)> customerText;
  std::function<QString()> facePhotoFolder;
  std::function<void(const QImage& picture, const QString& file)> saveJpeg;
};
// The program's own: AppRunClass's table 1 and settings, SaveBitmapAsJpeg
// left to the form (it needs the GUI library).
TConsumerEnv ProgramConsumerEnv();

// "yyyy-MM-dd   星期X   hh:mm"; the weekday by its ISO number (1 Monday to
// 7 Sunday), six blanks for any other number.
QString WeekdayText(int isoDay);
QString ClockText(const QDate& date, int isoDay, const QTime& time);

// The command 17 file name: every character outside [0-9A-Za-z_-] becomes
// '_', at most 200 characters, so that the photo cannot land outside its
// folder whatever the account or trade number holds.
QString FacePhotoName(const QString& field);

class TConsumerRules {
 public:
  TConsumerRules(IConsumerView& view, ITimerSource& timers, TConsumerEnv env);
  TConsumerRules(const TConsumerRules&) = delete;
  TConsumerRules& operator=(const TConsumerRules&) = delete;

  // ---- messages ----
  // WM_DISPLAYCMD: the command and its "|"-separated text. Returns 0.
  qintptr DisplayCmd(quintptr command, const QString& text);
  // WM_SHOWPANEL.
  void ShowPanelMessage(quintptr kind);
  // The worker signal "ShowLoad.Start": 1 shows the loading animation and
  // the work panel, 0 hides the animation.
  void ShowLoad(intptr_t data);

  // ---- operations ----
  // 0, 1 or 2; any other kind changes nothing (false).
  bool ShowPanel(int kind);
  // The advert of that name in AdvertPath, or without a name the default
  // welcome picture. False, the picture unchanged, when the file is not
  // there or does not decode.
  bool ShowAdPicture(const QString& name = {});
  QString ShowClock(const QDateTime& now) const;
  // One step of the banner towards 0 (down) or minus its height (up);
  // false when it is there already.
  bool SlideBanner(bool down);
  // The captions of the customer texts.
  void ApplyLanguage();
  void SetTableName(const QString& text);
  // The banner's place and height as the form's scaling left them.
  void SetBanner(int top, int height);
  // The show's steps 2, 3 and 6 (texts, figures, clock).
  void FormShown();
  // Where the adverts are looked for: the program folder's "welcome/"
  // (default.jpg) and "welcome/800_1280/" (the cycle, listed now).
  void LoadAdverts(const QString& programFolder);
  // Timer1, the clock, the slide, the advert delay and the advert cycle stop.
  void StopTimers();

  // "应付金额：12.50 元" as the QR window shows it.
  QString QrAmountText() const;
  // Customer text N (language table 1).
  QString CustomerText(int number) const;

  // ---- state (read by the form) ----
  int TagCount = 0;
  bool BannerDown = false;
  int AdvertIndex = 0;
  QString StartDate;
  QString AdvertPath;
  QStringList AdvertFiles;
  QString DefaultAdvert;
  // The last face cut out by a match (the face capture sets it); command 17
  // saves it.
  QImage LastFaceCrop;

  int Panel = -1;
  bool LoadingVisible = false;
  // lbl_DisPlay and lbl_DisPlay2.
  QString StatusText;
  QString ClosedCaption;  // pnl_T
  QString PriceCaption;   // lbl3
  QString CountCaption;   // lbl2
  QString BalanceCaption; // Label1
  QString MoneyText = QStringLiteral("0.00");  // LED_Money
  QString CountText = QStringLiteral("0");     // LED_Number
  QString BalanceText = QStringLiteral("0.00");  // LED_Balance
  QString TableName;
  QString MaskPayMoney = QStringLiteral("0.00");
  QString MaskBalance = QStringLiteral("余额 :  0.00");
  std::array<QString, kDishPanels> DishCaptions;
  QString ClockLabel;
  // Only how many characters the PIN has, never the digits.
  int PinLength = 0;
  bool PinVisible = false;
  bool MoneyAndCountVisible = false;
  bool StatusLabelVisible = true;
  bool VideoVisible = false;
  int BannerTop = -kBannerDesignHeight;
  int BannerHeight = kBannerDesignHeight;

  IRuleTimer& OrderCheckTimer() { return *FTimer1; }
  IRuleTimer& ClockTimer() { return *FTime; }
  IRuleTimer& SlideTimer() { return *FSlide; }
  IRuleTimer& AdvertDelayTimer() { return *FDelay; }
  IRuleTimer& AdvertTimer() { return *FAdvert; }

 private:
  bool TextIs(const QString& text, int number) const;
  void Status(const QStringList& fields);
  void Basket(const QStringList& fields);
  void Balance(const QStringList& fields);
  void Reset();
  void DishCaptionsCommand(const QStringList& fields);
  void SaveFacePhoto(const QStringList& fields);
  void Pin(const QString& text);

  void OrderCheck();
  void ClockTick();
  void SlideTick();
  void DelayTick();
  void AdvertTick();

  IConsumerView& FView;
  ITimerSource& FTimers;
  TConsumerEnv FEnv;
  std::unique_ptr<IRuleTimer> FTimer1;
  std::unique_ptr<IRuleTimer> FTime;
  std::unique_ptr<IRuleTimer> FSlide;
  std::unique_ptr<IRuleTimer> FDelay;
  std::unique_ptr<IRuleTimer> FAdvert;
};
