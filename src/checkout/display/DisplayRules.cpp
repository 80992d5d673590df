/*
 * Holds the state and rules of the customer display, apart from any widget. Commands arrive
 * through DisplayCmd, ShowPanelMessage and ShowLoad, and timers call the tick methods; both change
 * the public members and then call FView.StateChanged so the view can redraw from them. ShowPanel
 * switches between closed, work and advert panels and runs the advert timer only for the last.
 * Waiting statuses lead to the adverts by way of the FDelay timer. Surroundings such as texts,
 * folders and the clock come in through TConsumerEnv and ITimerSource.
 */
#include "checkout/display/DisplayRules.h"

#include "Public/AppRunClass.h"
#include "Public/FileUtils.h"
#include "Public/LogUtils.h"
#include "Public/Money.h"
#include "Public/PubFunc.h"
#include "checkout/display/DisplayPictures.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

// OrderCheck copies this into VideoVisible, so a change becomes visible at the next check and not
// at once. Being atomic, it may be set from another thread.
std::atomic<bool> bFaceCamStarted{false};

namespace {

// Numbers of customer language texts, resolved through CustomerText. The waiting and closed texts
// are also compared with incoming statuses, so they steer the panels too.
constexpr int kTextPrice = 20;
constexpr int kTextYuan = 22;
constexpr int kTextBalance = 26;
constexpr int kTextCount = 30;
constexpr int kTextWaiting1 = 50;
constexpr int kTextWaiting2 = 51;
constexpr int kTextClosed = 101;

constexpr int kFacePhotoNameMax = 200;

// An amount that does not parse is shown as zero instead of rejecting the whole command.
Money MoneyOrZero(const QString& text) { return Money::Parse(text).value_or(Money()); }

int IntOrZero(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

QStringList Fields(const QString& text) {
  QStringList fields;
  SplitString(text, QStringLiteral("|"), &fields);
  return fields;
}

}  // namespace

// The lambdas look at AppRunClass on each call, so this may be built before the context exists;
// until then they give empty strings.
TConsumerEnv ProgramConsumerEnv() {
  TConsumerEnv env;
  env.customerText = [](int number) {
    return AppRunClass ? AppRunClass->GetLagDisplay(1, number) : QString();
  };
  env.facePhotoFolder = [] { return AppRunClass ? AppRunClass->Para()->sFacePhotoPath : QString(); };
  return env;
}

QString WeekdayText(int isoDay) {
  static const char16_t* const kDays[] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                          u"星期五", u"星期六", u"星期日"};
  // Six blanks keep a gap in the clock line for a day out of range, such as the 0 that QDate gives
  // for an invalid date.
  if (isoDay < 1 || isoDay > 7) return QString(6, u' ');
  return QString::fromUtf16(kDays[isoDay - 1]);
}

QString ClockText(const QDate& date, int isoDay, const QTime& time) {
  return QStringLiteral("%1   %2   %3")
      .arg(date.toString(QStringLiteral("yyyy-MM-dd")), WeekdayText(isoDay),
           time.toString(QStringLiteral("hh:mm")));
}

// Cuts first, then replaces each character outside ASCII letters, digits, '_' and '-', so the
// length stays the same: "a/b.c" becomes "a_b_c". No path separator or dot survives, and an empty
// field stays empty.
QString FacePhotoName(const QString& field) {
  QString name = field.left(kFacePhotoNameMax);
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    const bool safe = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                      (u >= u'a' && u <= u'z') || u == u'_' || u == u'-';
    if (!safe) c = u'_';
  }
  return name;
}

// The timer callbacks capture this, so the object must stay in place while its timers can fire.
// MakeTimer must not return null: the timers are used without a check.
TConsumerRules::TConsumerRules(IConsumerView& view, ITimerSource& timers, TConsumerEnv env)
    : FView(view), FTimers(timers), FEnv(std::move(env)) {
  FTimer1 = timers.MakeTimer(kOrderCheckMs, true, [this] { OrderCheck(); });
  FTime = timers.MakeTimer(kClockMs, true, [this] { ClockTick(); });
  FSlide = timers.MakeTimer(kSlideMs, true, [this] { SlideTick(); });
  FDelay = timers.MakeTimer(kAdvertDelayMs, false, [this] { DelayTick(); });
  // Runs only while the advert panel is shown; no panel is shown yet.
  FAdvert = timers.MakeTimer(kAdvertMs, false, [this] { AdvertTick(); });
  StartDate = timers.Now().date().toString(QStringLiteral("yyyyMMdd"));
  BalanceCaption = CustomerText(kTextBalance);
}

QString TConsumerRules::CustomerText(int number) const {
  return FEnv.customerText ? FEnv.customerText(number) : QString();
}

// A text the language file lacks matches nothing: otherwise an empty status
// would count as "closed" or start the adverts.
bool TConsumerRules::TextIs(const QString& text, int number) const {
  const QString wanted = CustomerText(number);
  return !wanted.isEmpty() && text == wanted;
}

qintptr TConsumerRules::DisplayCmd(quintptr command, const QString& text) {
  // Split for every command, but the QR and PIN commands take the raw text, so a '|' there is not
  // treated as a separator.
  const QStringList fields = Fields(text);
  switch (command) {
    case kCmdStatus:
      Status(fields);
      break;
    case kCmdBasket:
      Basket(fields);
      break;
    case kCmdBalance:
      Balance(fields);
      break;
    case kCmdReset:
      Reset();
      break;
    case kCmdShowForm:
      FView.ShowForm();
      break;
    case kCmdCloseForm:
      FView.CloseForm();
      break;
    case kCmdShowQrPay:
      FView.ShowQrPay(text);
      break;
    case kCmdCloseQrPay:
      FView.CloseQrPay();
      break;
    case kCmdPayResult:
      WriteLog(LOG_DEBUG, QStringLiteral("客显-显示 [支付成功]"));
      FView.ShowMask(kMaskResult);
      break;
    case kCmdMaskClear:
      WriteLog(LOG_DEBUG, QStringLiteral("客显-显示 [透明]"));
      FView.ShowMask(kMaskTransparent);
      break;
    case kCmdDishCaptions:
      DishCaptionsCommand(fields);
      break;
    case kCmdSaveFacePhoto:
      SaveFacePhoto(fields);
      break;
    case kCmdPinShown:
      Pin(text);
      break;
    case kCmdPinHidden:
      PinVisible = false;
      break;
    default:
      // 8 among them: only the checkout serving as its own display uses it.
      return 0;
  }
  // Reached by the recognised commands only; an unknown one returns above without a redraw.
  FView.StateChanged();
  return 0;
}

void TConsumerRules::Status(const QStringList& fields) {
  // The count must match exactly; a malformed status changes nothing and leaves a pending advert
  // delay running.
  if (fields.size() != 3) return;
  StatusText = fields[2];
  // Every valid status cancels a pending switch to the adverts; only a waiting status starts it
  // afresh.
  FDelay->Stop();
  if (TextIs(StatusText, kTextClosed)) {
    // While a waiting status counts down, the current panel stays. With items in the basket
    // (TagCount above 0) the same status shows the work panel instead.
    ShowPanel(kPanelClosed);
  } else if (TagCount == 0 &&
             (TextIs(StatusText, kTextWaiting1) || TextIs(StatusText, kTextWaiting2))) {
    // The adverts come only after five seconds without another status.
    FDelay->SetInterval(kAdvertDelayMs);
    FDelay->Start();
  } else {
    ShowPanel(kPanelWork);
  }
}

void TConsumerRules::Basket(const QStringList& fields) {
  // Fields 1, 2 and 3 are total, count and number of tags; field 0 is not used.
  if (fields.size() != 4) return;
  const Money total = MoneyOrZero(fields[1]);
  MoneyText = total.Format2();
  CountText = MoneyOrZero(fields[2]).FormatShort();
  TagCount = IntOrZero(fields[3]);
  MaskPayMoney = total.Format2();
  // A new basket drops the table name, so SetTableName has to come after it to last.
  TableName.clear();
}

void TConsumerRules::Balance(const QStringList& fields) {
  if (fields.size() < 2) return;
  const QString balance = MoneyOrZero(fields[1]).Format2();
  BalanceText = balance;
  MaskBalance = QStringLiteral("余额 :  ") + balance;
  WriteLog(LOG_DEBUG, QStringLiteral("客显 - 显示 [余额]"));
}

void TConsumerRules::Reset() {
  MoneyText = QStringLiteral("0.00");
  MaskBalance = QStringLiteral("余额 :  0.00");
  CountText = QStringLiteral("0");
  TableName.clear();
}

void TConsumerRules::DishCaptionsCommand(const QStringList& fields) {
  // An empty first field clears all the captions, even when further fields follow.
  if (fields.isEmpty() || fields[0].isEmpty()) {
    for (QString& caption : DishCaptions) caption.clear();
    return;
  }
  // Panel N takes field N; panels beyond the fields keep their captions.
  const int count = std::min<int>(kDishPanels, static_cast<int>(fields.size()));
  for (int n = 0; n < count; ++n) DishCaptions[n] = fields[n];
}

void TConsumerRules::SaveFacePhoto(const QStringList& fields) {
  // Needs a face crop and an existing folder; without either, the command ends quietly.
  if (LastFaceCrop.isNull()) return;
  const QString folder = FEnv.facePhotoFolder ? FEnv.facePhotoFolder() : QString();
  if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) return;
  // value(0) gives an empty string when there are no fields, which the check below then catches.
  const QString name = FacePhotoName(fields.value(0));
  if (name.isEmpty()) {
    WriteLog(LOG_WARN, QStringLiteral("客显 - 人脸照片没有文件名，未保存"));
    return;
  }
  const QString file = QDir(folder).filePath(name + QStringLiteral(".jpg"));
  // A payment thread waits in the send: a failure is logged, never shown.
  try {
    if (FEnv.saveJpeg) FEnv.saveJpeg(LastFaceCrop, file);
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("客显 - 人脸照片保存失败 [%1] %2")
                            .arg(file, QString::fromUtf8(e.what())));
  }
}

void TConsumerRules::Pin(const QString& text) {
  // Only the number of characters is kept, not the PIN itself.
  PinLength = static_cast<int>(text.trimmed().size());
  PinVisible = true;
}

void TConsumerRules::ShowPanelMessage(quintptr kind) {
  FDelay->Stop();
  // Compared while still unsigned and wide, so a huge value cannot turn into a valid panel number
  // in the cast to int.
  if (kind <= kPanelAdvert) ShowPanel(static_cast<int>(kind));
  FView.StateChanged();
}

// 1 shows the loading sign and brings up the work panel; 0 hides the sign and leaves the panel
// alone. Other values are ignored without a redraw.
void TConsumerRules::ShowLoad(intptr_t data) {
  if (data == 1) {
    LoadingVisible = true;
    FView.SetLoading(true);
    ShowPanel(kPanelWork);
  } else if (data == 0) {
    LoadingVisible = false;
    FView.SetLoading(false);
  } else {
    return;
  }
  FView.StateChanged();
}

// The closed and advert panels clear the mask, whereas the work panel leaves it, so a payment
// result stays visible over it. An unknown kind returns false with Panel and the view unchanged.
bool TConsumerRules::ShowPanel(int kind) {
  switch (kind) {
    case kPanelClosed:
      FView.ShowMask(kMaskTransparent);
      FAdvert->Stop();
      break;
    case kPanelWork:
      FAdvert->Stop();
      break;
    case kPanelAdvert:
      FView.ShowMask(kMaskTransparent);
      FAdvert->Start();
      break;
    default:
      return false;
  }
  Panel = kind;
  FView.ShowPanelOnly(kind);
  return true;
}

bool TConsumerRules::ShowAdPicture(const QString& name) {
  // An empty name means the default picture, as in the call from LoadAdverts.
  const QString file = name.isEmpty() ? DefaultAdvert : AdvertPath + name;
  const QImage picture = LoadDisplayPicture(file, FView.AdvertSize());
  // On failure the view keeps the picture it already has.
  if (picture.isNull()) return false;
  FView.SetAdvertPicture(picture);
  return true;
}

void TConsumerRules::LoadAdverts(const QString& programFolder) {
  AdvertIndex = 0;
  // The folder is joined by plain concatenation, so programFolder must end with a separator.
  AdvertPath = programFolder + QStringLiteral("welcome/800_1280/");
  DefaultAdvert = programFolder + QStringLiteral("welcome/default.jpg");
  AdvertFiles = GetFileListByExt(AdvertPath, QStringLiteral("jpg"));
  ShowAdPicture();
}

QString TConsumerRules::ShowClock(const QDateTime& now) const {
  return ClockText(now.date(), now.date().dayOfWeek(), now.time());
}

// Moves the banner one step and returns false once it is already at its end. BannerTop runs from
// -BannerHeight (hidden) to 0 (fully down), and the clamp absorbs a last uneven step: for a height
// of 100 and a step of 30, going up gives -30, -60, -90, -100, then false.
bool TConsumerRules::SlideBanner(bool down) {
  if (down) {
    if (BannerTop >= 0) return false;
    BannerTop = std::min(0, BannerTop + kBannerStep);
  } else {
    if (BannerTop <= -BannerHeight) return false;
    BannerTop = std::max(-BannerHeight, BannerTop - kBannerStep);
  }
  return true;
}

void TConsumerRules::ApplyLanguage() {
  // TextIs compares with the current language's texts, so a status kept from the previous language
  // would no longer match.
  StatusText = CustomerText(kTextClosed);
  ClosedCaption = CustomerText(kTextClosed);
  CountCaption = CustomerText(kTextCount);
  PriceCaption = CustomerText(kTextPrice);
}

void TConsumerRules::SetTableName(const QString& text) { TableName = text.trimmed(); }

void TConsumerRules::SetBanner(int top, int height) {
  BannerTop = top;
  BannerHeight = height;
}

void TConsumerRules::FormShown() {
  StatusText = CustomerText(kTextClosed);
  MoneyText = QStringLiteral("0.00");
  CountText = QStringLiteral("0");
  ApplyLanguage();
  ClockLabel = ShowClock(FTimers.Now());
  FView.StateChanged();
}

void TConsumerRules::StopTimers() {
  for (IRuleTimer* t : {FTimer1.get(), FTime.get(), FSlide.get(), FDelay.get(), FAdvert.get()}) {
    t->Stop();
  }
}

QString TConsumerRules::QrAmountText() const {
  return CustomerText(kTextPrice) + QStringLiteral("：") + MoneyText + u' ' + CustomerText(kTextYuan);
}

void TConsumerRules::OrderCheck() {
  // Compares texts, so these literals must match the ones Reset and FormShown write. An order
  // counts as shown as soon as either text differs.
  const bool orderShown = !(MoneyText == u"0.00" && CountText == u"0");
  MoneyAndCountVisible = orderShown;
  StatusLabelVisible = !orderShown;
  BannerDown = orderShown;
  // Started at every check; SlideTick stops it again once the banner has reached its end.
  FSlide->Start();
  VideoVisible = bFaceCamStarted.load();
  FView.StateChanged();
}

void TConsumerRules::ClockTick() {
  FTime->Stop();
  ClockLabel = ShowClock(FTimers.Now());
  FTime->Start();
  FView.StateChanged();
}

void TConsumerRules::SlideTick() {
  // BannerDown may flip in mid-slide; the next tick then simply moves the other way from the
  // current position.
  if (SlideBanner(BannerDown)) {
    FView.StateChanged();
  } else {
    FSlide->Stop();
  }
}

void TConsumerRules::DelayTick() {
  ShowPanel(kPanelAdvert);
  FDelay->Stop();
  FView.StateChanged();
}

void TConsumerRules::AdvertTick() {
  // Without advert files the default picture from LoadAdverts stays.
  if (AdvertFiles.isEmpty()) return;
  ++AdvertIndex;
  // Wraps to the start: with three files, index 2 goes to 3 and back to 0. The index is raised
  // before use, so the first tick after loading shows the second file, if there is one.
  if (AdvertIndex > AdvertFiles.size() - 1) AdvertIndex = 0;
  ShowAdPicture(AdvertFiles[AdvertIndex]);
}
