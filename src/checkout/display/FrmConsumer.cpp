/*
 * Builds the customer-facing window from fixed design coordinates and keeps it in step with a
 * rules object that makes the decisions. Messages enter through FPort into WndProc, which hands
 * display commands and panel changes to FRules and face requests to FFace; the rules act on the
 * window through the IConsumerView methods, and StateChanged copies their texts and flags into the
 * controls. Construction runs from controls to rules, pictures, face pipeline and finally the
 * port, so a message finds a finished form. Destruction starts by closing that port. The free
 * functions at the end reach the window through hDisplay and cope with there being none.
 */
#include "checkout/display/FrmConsumer.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "Public/Pictures.h"
#include "checkout/CheckoutMessages.h"
#include "checkout/display/DisplayFonts.h"
#include "checkout/display/DisplayPictures.h"
#include "checkout/display/FrmMask.h"
#include "checkout/display/ImageBox.h"
#include "checkout/display/LEDFontNum.h"
#include "checkout/display/MaskLayout.h"
#include "checkout/display/QrPayLayout.h"
#include "checkout/display/VideoWindow.h"
#include "platform/WorkerPool.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <exception>
#include <thread>

// The static is created on the first call, so a factory can be assigned through the returned
// reference whatever the start-up order. It must be set before the display is constructed; an
// empty one leaves FFace null.
TDisplayFaceFactory& DisplayFaceFactory() {
  static TDisplayFaceFactory factory;
  return factory;
}

namespace {

const QColor kWhite(255, 255, 255);
const QColor kPanelGrey(39, 39, 51);
const QColor kLedOrange(247, 116, 9);

// A default QColor is invalid, so a panel made without a colour paints nothing and its parent
// shows through. With a colour, both the palette entry and autoFillBackground are needed; either
// one alone leaves the background undrawn.
QWidget* MakePanel(QWidget* parent, const QRect& at, const QColor& colour = {}) {
  auto* panel = new QWidget(parent);
  panel->setGeometry(at);
  if (colour.isValid()) {
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, colour);
    panel->setPalette(p);
  }
  return panel;
}

// The parent's rect is read at the moment of the call, so the parent must already have its own
// geometry.
QWidget* MakeFillPanel(QWidget* parent, const QColor& colour = {}) {
  QWidget* panel = MakePanel(parent, parent->rect(), colour);
  SetFillParent(panel);
  return panel;
}

TImageBox* MakeImage(QWidget* parent, const QRect& at,
                     TImageBox::Mode mode = TImageBox::Mode::Stretch) {
  auto* image = new TImageBox(parent, mode);
  image->setGeometry(at);
  return image;
}

TImageBox* MakeFillImage(QWidget* parent, TImageBox::Mode mode = TImageBox::Mode::Stretch) {
  TImageBox* image = MakeImage(parent, parent->rect(), mode);
  SetFillParent(image);
  return image;
}

QLabel* MakeLabel(QWidget* parent, const QRect& at, int pixels, const QColor& colour,
                  Qt::Alignment align = Qt::AlignCenter, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setGeometry(at);
  QFont font(DesignFontFamily());
  // The size is in pixels, not points, so the text keeps its proportion to the design coordinates
  // whatever DPI the monitor reports.
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(align);
  label->setFocusPolicy(Qt::NoFocus);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

QImage Skin(const QString& name) { return LoadDisplayPicture(TFilePath::SystemPngPath() + name); }

// A picture goes into its controls only when its file is there and reads.
void LoadInto(const QImage& picture, std::initializer_list<TImageBox*> boxes) {
  if (picture.isNull()) return;
  for (TImageBox* box : boxes) box->SetPicture(picture);
}

}  // namespace

// The order of the first steps counts: the fonts are mapped before a label asks for the family,
// and the window is sized before MakeControls, whose fill panels copy their parent's rect.
Tfrm_Consumer_768_1366::Tfrm_Consumer_768_1366(ITimerSource& timers, TConsumerEnv env)
    : TfrmBase(nullptr) {
  MapDesignFonts();
  setObjectName(QStringLiteral("frm_Consumer_768_1366"));
  setWindowTitle(QStringLiteral("顾客显示"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  // The window flag refuses the focus later on, while this attribute keeps the act of showing the
  // window from activating it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // The display stands upright, so the design's height constant is passed as the width.
  resize(kDesignHeight, kDesignWidth);
  MakeControls();

  // The default writer is filled in while env is still a local copy; the next step moves env into
  // the rules.
  if (!env.saveJpeg) {
    env.saveJpeg = [](const QImage& picture, const QString& file) {
      SaveBitmapAsJpeg(&picture, file);
    };
  }
  // 1. The form's state (TagCount, StartDate, the timers) with the rules.
  FRules = std::make_unique<TConsumerRules>(*this, timers, std::move(env));
  // 2. The skins.
  LoadSkins();
  // 3. The banner, out of sight above the work panel.
  RPL_Working->move(0, -RPL_Working->height());
  // Tells the rules where the banner rests and how far it has to travel, at design size -70 and
  // 70. FormShow repeats this, since scaling changes both.
  FRules->SetBanner(RPL_Working->y(), RPL_Working->height());
  // 4. The adverts, and the default picture shown.
  FRules->LoadAdverts(TFilePath::AppPath());
  // 5. The balance strip's caption (the strip itself stays hidden).
  LED_Balance->show();
  // 6, 7. The face flags; the camera and the platform client come with the
  // face capture.
  bFaceCamStarted.store(false);
  bArcFaceStarted.store(false);
  // The flags are cleared before the factory runs, so a pipeline that raises them while it is
  // being made is not overwritten. It receives a form whose controls and rules exist but whose
  // port does not.
  if (const TDisplayFaceFactory& make = DisplayFaceFactory()) FFace = make(*this);
  // 8. Qt paints double-buffered already.

  FPort = std::make_unique<platform::TMessagePort>(
      this, [this](const platform::TWinMessage& m) { return WndProc(m); });
  // Needs FRules, so this is the earliest stage at which the controls can take over the rules'
  // initial texts.
  StateChanged();
}

// The order below matters: the sources of new work (port, timer, jobs) are stopped before the
// objects that work uses (mask, face pipeline) are deleted. Moving a deletion upwards would let a
// late call reach an object that is gone.
Tfrm_Consumer_768_1366::~Tfrm_Consumer_768_1366() {
  // First of all: a payment thread blocked in a send to the display is
  // released now, so that nothing below can wait on it.
  FPort->Close();
  // 1.
  FRules->OrderCheckTimer().Stop();
  // 2. The jobs, and the face engine's stop.
  if (platform::WorkerPool* pool = platform::Workers()) {
    // The list holds the wait registered in FormShow as well as the face pipeline's jobs, both as
    // decimal text, so each is turned back into a number here. The job from FormShow captured this
    // form and must not outlive it.
    for (const QString& handle : JobHandles) pool->Clear(handle.toLongLong());
  }
  JobHandles.clear();
  if (FFace) FFace->PostEngineStop();
  // 3. The mask and the last face.
  delete FMask;
  // StateChanged and SetCameraFrameSize test this pointer, so it is cleared in case either is
  // still called during the remaining steps.
  FMask = nullptr;
  FRules->LastFaceCrop = QImage();
  // 4.
  if (FFace) FFace->WriteLastRun();
  // 5. The camera, once its flag is down and its last frame is through.
  bFaceCamStarted.store(false);
  if (FFace) {
    // Holds the calling thread for 100 ms, and only when there is a pipeline whose camera has to
    // be stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FFace->StopCamera();
  }
  // The pipeline was given a reference to this form, so it is released here while the controls
  // still exist, not later with the members.
  FFace.reset();
  FRules->StopTimers();
  // hDisplay is cleared only if it still points to this form, so a display that has taken its
  // place stays registered. The local variable is needed because compare_exchange_strong writes
  // the value it found into it on failure.
  QObject* self = this;
  hDisplay.compare_exchange_strong(self, nullptr);
}

// Children made later lie above earlier siblings, so each panel's background comes first.
// Coordinates are relative to the direct parent, and the Qt parents own and delete all these
// controls.
void Tfrm_Consumer_768_1366::MakeControls() {
  pnl_Main = MakeFillPanel(this, QColor(49, 49, 49));

  pnl_AD = MakeFillPanel(pnl_Main);
  img_Show = MakeFillImage(pnl_AD);
  img_LogoL = MakeImage(pnl_AD, QRect(23, 38, 180, 60), TImageBox::Mode::Fit);

  pnl_Stop = MakeFillPanel(pnl_Main);
  img_Stop_bk = MakeFillImage(pnl_Stop);
  pnl_T = MakeLabel(pnl_Stop, pnl_Stop->rect(), 128, Qt::red);
  SetFillParent(pnl_T);
  img_stop_header = MakeImage(pnl_Stop, QRect(0, 0, 768, 50));
  img_stop_logo = MakeImage(pnl_Stop, QRect(311, 7, 145, 20), TImageBox::Mode::Fit);
  img_stop_botton = MakeImage(pnl_Stop, QRect(0, 1266, 768, 100));

  pnl_Work = MakeFillPanel(pnl_Main, QColor(49, 48, 62));
  img_BK = MakeFillImage(pnl_Work);
  // The brackets around the camera and tray areas lie on the background.
  img_BK->SetOverPaint([this](QPainter& p) { DrawBrackets(p); });
  img_Header = MakeImage(pnl_Work, QRect(0, 0, 768, 50));
  img_Logo = MakeImage(pnl_Work, QRect(311, 15, 145, 20), TImageBox::Mode::Fit);
  lbl_time = MakeLabel(pnl_Work, QRect(540, 9, 201, 20), 14, kWhite);

  // 728 x 546 has the same 4:3 shape as the default 640 x 480 camera frame, which gives the mask
  // equal scales in both directions.
  pnl_Video = MakePanel(pnl_Work, QRect(20, 81, 728, 546), kPanelGrey);
  img_Face = MakeFillImage(pnl_Video, TImageBox::Mode::Center);
  // Lies over img_Face and starts hidden, so the still picture is seen until the rules set
  // VideoVisible.
  VideoWindow = new TVideoWindow(pnl_Video);
  VideoWindow->setGeometry(pnl_Video->rect());
  SetFillParent(VideoWindow);
  VideoWindow->hide();

  pnl_Ekto = MakePanel(pnl_Work, QRect(20, 657, 728, 418), kPanelGrey);
  img_EKTO = MakeFillImage(pnl_Ekto);
  img_loading = MakeLabel(pnl_Ekto, QRect(321, 159, 100, 100), 12, kWhite);
  // Stretches the animation's frames to the label; without it a larger frame would be cut at the
  // label's edge.
  img_loading->setScaledContents(true);
  img_loading->hide();

  Panel3 = MakePanel(pnl_Work, QRect(0, 1264, 768, 99));
  img_Bottom = MakeImage(Panel3, QRect(0, 0, 768, 100));
  lbl_DisPlay = MakeLabel(Panel3, QRect(64, 8, 641, 75), 56, kWhite);
  // Shares the bottom bar with lbl_DisPlay: 33 to 737 here covers the label's 64 to 705. The two
  // visibility flags in the rules decide which one is read. The five parts inside fill the width
  // exactly: 170 + 260 + 110 + 100 + 64 = 704.
  pnl_MoneyAndCount = MakePanel(Panel3, QRect(33, 8, 704, 73));
  lbl3 = MakeLabel(pnl_MoneyAndCount, QRect(0, 0, 170, 73), 34, kWhite,
                   Qt::AlignRight | Qt::AlignVCenter);
  LED_Money = MakeLabel(pnl_MoneyAndCount, QRect(170, 0, 260, 73), 60, kLedOrange,
                        Qt::AlignCenter, true);
  LED_Money->setText(QStringLiteral("0.00"));
  lbl2 = MakeLabel(pnl_MoneyAndCount, QRect(430, 0, 110, 73), 34, kWhite,
                   Qt::AlignRight | Qt::AlignVCenter);
  lbl2->setText(QStringLiteral("[数量"));
  LED_Number = MakeLabel(pnl_MoneyAndCount, QRect(540, 0, 100, 73), 60, kLedOrange,
                         Qt::AlignCenter, true);
  LED_Number->setText(QStringLiteral("0"));
  lbl_1 = MakeLabel(pnl_MoneyAndCount, QRect(640, 0, 64, 73), 34, kWhite,
                    Qt::AlignLeft | Qt::AlignVCenter);
  // Closes the bracket that lbl2 opens around the count. StateChanged rewrites lbl2 but not this
  // label.
  lbl_1->setText(QStringLiteral("份]"));
  pnl_MoneyAndCount->hide();

  pnlDish = MakePanel(pnl_Work, QRect(20, 1077, 728, 151), kPanelGrey);
  RzPanel2 = MakeFillPanel(pnlDish);
  img_mid = MakeImage(RzPanel2, QRect(0, 0, 150, 150));
  // Two columns, three rows: 1 and 2 in the first row, 5 and 6 in the last.
  constexpr int kColumns[] = {149, 438};
  constexpr int kRows[] = {0, 49, 99};
  for (int i = 0; i < kDishPanels; ++i) {
    // For i = 3 the column is 3 % 2 = 1 and the row 3 / 2 = 1, so pnl_Dish_4 stands at (438, 49)
    // and ends at 438 + 290 = 728, the panel's right edge. kRows has three entries, so kDishPanels
    // may not exceed 6 without another row.
    const int x = kColumns[i % 2];
    const int y = kRows[i / 2];
    pnl_Dish[i] = MakeLabel(RzPanel2, QRect(x, y, 290, 51), 21, kWhite,
                            Qt::AlignLeft | Qt::AlignVCenter);
    pnl_Dish[i]->setObjectName(QStringLiteral("pnl_Dish_%1").arg(i + 1));
  }

  // At y = -70 with a height of 70 the banner ends just above its parent's top edge, and Qt clips
  // it away until BannerTop brings it down.
  RPL_Working = MakePanel(pnl_Work, QRect(0, -70, 768, 70));
  img_Working = MakeFillImage(RPL_Working);
  // Centred on the banner as wide as the banner: the design's 354 held only
  // its design text, and a status of eight characters would be cut.
  lbl_DisPlay2 = MakeLabel(RPL_Working, QRect(0, 2, 768, 57), 48, kWhite);
  lbl_DisPlay2->setText(QStringLiteral("支付成功"));

  // Designed hidden and never shown.
  Panel2 = MakePanel(pnl_Work, QRect(0, 1264, 768, 99), QColor(192, 220, 192));
  Label1 = MakeLabel(Panel2, QRect(10, 19, 120, 61), 30, Qt::black);
  LED_Balance = new TLEDFontNum(Panel2);
  LED_Balance->setGeometry(140, 15, 300, 69);
  LED_Balance->SetWordWidth(40);
  LED_Balance->SetWordHeight(61);
  LED_Balance->SetThick(6);
  LED_Balance->SetSpace(7);
  LED_Balance->SetBGColor(QColor(192, 220, 192));
  LED_Balance->SetLightColor(kLedOrange);
  LED_Balance->SetDarkColor(Qt::white);
  LED_Balance->SetAlignment(TLedAlignment::Center);
  LED_Balance->SetText(QStringLiteral("0.00"));
  LED_Balance->hide();
  lbl_TableName = MakeLabel(Panel2, QRect(450, 19, 150, 61), 30, Qt::black);
  label3 = MakeLabel(Panel2, QRect(600, 19, 150, 61), 30, Qt::black);
  // A child is visible only while its ancestors are, so LED_Balance stays out of sight even after
  // the constructor calls show on it.
  Panel2->hide();

  // A child of pnl_Main, not of pnl_Work, so that it can lie over whichever of the three panels is
  // showing.
  pnl_PassWord = MakePanel(pnl_Main, QRect(175, 506, 465, 182));
  // The style sheet selects by this object name, which keeps the border and background off the
  // controls inside the panel.
  pnl_PassWord->setObjectName(QStringLiteral("pnl_PassWord"));
  pnl_PassWord->setAttribute(Qt::WA_StyledBackground);
  pnl_PassWord->setStyleSheet(QStringLiteral(
      "#pnl_PassWord { background: white; border: 3px solid #9d9ea4; border-radius: 16px; }"));
  image2 = MakeFillImage(pnl_PassWord);
  label4 = MakeLabel(pnl_PassWord, QRect(20, 18, 425, 50), 34, QColor(49, 48, 62));
  label4->setText(QStringLiteral("支付密码"));
  edtPassword = new QLineEdit(pnl_PassWord);
  edtPassword->setGeometry(60, 84, 345, 70);
  // The field only displays: StateChanged writes one asterisk per digit entered, and QLineEdit
  // cuts a longer text to these six. At a PIN length of 0 the text is empty and the placeholder
  // appears.
  edtPassword->setMaxLength(6);
  edtPassword->setReadOnly(true);
  edtPassword->setFocusPolicy(Qt::NoFocus);
  edtPassword->setAlignment(Qt::AlignCenter);
  edtPassword->setPlaceholderText(QStringLiteral("请输入卡密码"));
  QFont pinFont(DesignFontFamily());
  pinFont.setPixelSize(44);
  edtPassword->setFont(pinFont);
  pnl_PassWord->hide();
}

// Runs after MakeControls, since it writes straight to the boxes. Each file stands alone: one that
// cannot be read leaves just its own boxes without a picture.
void Tfrm_Consumer_768_1366::LoadSkins() {
  const QImage background = Skin(QStringLiteral("bg_Vertical.png"));
  LoadInto(background, {img_Stop_bk, img_BK});
  LoadInto(Skin(QStringLiteral("Header_Vertical.png")), {img_stop_header, img_Header});
  LoadInto(Skin(QStringLiteral("Logo.png")), {img_stop_logo, img_Logo});
  LoadInto(Skin(QStringLiteral("buttom_Vertical.png")), {img_stop_botton, img_Bottom});
  LoadInto(Skin(QStringLiteral("mid_Vertical.png")), {img_mid});
  LoadInto(Skin(QStringLiteral("noface_Vertical.png")), {img_Face});
  LoadInto(Skin(QStringLiteral("nodish_Vertical.png")), {img_EKTO});
  LoadInto(Skin(QStringLiteral("Working_Vertical.png")), {img_Working});
}

// May run again on a later show. The one-time steps guard themselves, the animation by FLoading
// and the jobs by the JobHandles list, while texts, mask and closed panel are set afresh.
void Tfrm_Consumer_768_1366::FormShow() {
  // 1. Portrait scaling onto the second monitor.
  FScreenKind = 1;
  // The base class does the scaling and sets FAdapted; comparing before and after tells whether it
  // happened during this very call.
  const bool wasAdapted = FAdapted;
  TfrmBase::FormShow();
  if (FAdapted && !wasAdapted) {
    // The mask and the QR window keep their design sizes; any made before
    // the scaling went through it and is made again.
    delete FMask;
    // With the pointer null, the ShowMask call further down makes a new mask from the scaled panel
    // positions.
    FMask = nullptr;
    CloseQrPay();
  }
  // Comes after the base call, because the banner's position and height may just have been scaled.
  FRules->SetBanner(RPL_Working->y(), RPL_Working->height());
  // 2, 3, 6. Texts, figures and the clock.
  FRules->FormShown();
  pnl_Stop->move(0, 0);
  pnl_Work->move(0, 0);
  // 4. The loading animation, when its file is there.
  const QString gif = TFilePath::AppPath() + QStringLiteral("loading.gif");
  // Without the file FLoading stays null and SetLoading keeps the label hidden; the next show
  // looks for the file again.
  if (!FLoading && QFileInfo(gif).isFile()) {
    FLoading = new QMovie(gif, QByteArray(), this);
    if (FLoading->isValid()) {
      // The speed is a percentage, so the animation plays three times as fast as it was recorded.
      FLoading->setSpeed(300);
      img_loading->setMovie(FLoading);
    } else {
      // An unreadable movie is dropped so that a non-null FLoading always means one that can be
      // played.
      delete FLoading;
      FLoading = nullptr;
      WriteLog(LOG_WARN, QStringLiteral("客显 - 图片无法读取 [%1]").arg(gif));
    }
  }
  img_loading->hide();
  // 5. The wait for "ShowLoad.Start", run on the GUI thread.
  if (platform::WorkerPool* pool = platform::Workers(); pool && JobHandles.isEmpty()) {
    const int signal = pool->RegisterSignal("ShowLoad.Start");
    // The rules answer this signal by changing widgets, which Qt permits only on the GUI thread.
    const platform::JobHandle handle = pool->WaitSignal(
        this, signal, [this](intptr_t data) { FRules->ShowLoad(data); }, platform::RunOn::Gui);
    // The stored handle also makes JobHandles non-empty, which keeps a second show from
    // registering the same wait again.
    JobHandles << QString::number(handle);
    // 7. The face jobs.
    if (FFace) FFace->RegisterJobs(JobHandles);
  }
  // 8. The mask, transparent; the closed panel.
  ShowMask(kMaskTransparent);
  ShowPanel(kPanelClosed);
  StateChanged();
}

// Returns 0 for handled, unknown and failed messages alike, so a sender learns nothing from the
// result; a failure appears only in the log.
qintptr Tfrm_Consumer_768_1366::WndProc(const platform::TWinMessage& m) {
  // No text a sender hands in may bring the display down.
  try {
    switch (m.msg) {
      case WM_DISPLAYCMD:
        FRules->DisplayCmd(m.wParam, m.text);
        break;
      case WM_SHOWPANEL:
        FRules->ShowPanelMessage(m.wParam);
        break;
      case WM_FACERECOG:
        // The mask drops the higher bytes: an lParam of 0x0301 arrives as 1. Without a face
        // pipeline the message has no effect.
        if (FFace) FFace->FaceRecog(static_cast<int>(m.lParam & 0xFF));
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("客显 - 消息 %1/%2: %3")
                            .arg(m.msg)
                            .arg(m.wParam)
                            .arg(QString::fromUtf8(e.what())));
  } catch (...) {
    WriteLog(LOG_ERROR, QStringLiteral("客显 - 消息 %1/%2 失败").arg(m.msg).arg(m.wParam));
  }
  return 0;
}

// Gives a nested control's rectangle in form coordinates, which the mask and the QR window need as
// direct children of the form. The control must be a descendant of this form, as mapTo requires.
QRect Tfrm_Consumer_768_1366::InForm(const QWidget* control) const {
  return QRect(control->mapTo(this, QPoint(0, 0)), control->size());
}

// The mask is made on first use, in the transparent layout, and only then switched to the
// requested mode. An unknown mode can therefore create the mask but otherwise leaves it as it was.
void Tfrm_Consumer_768_1366::ShowMask(int mode) {
  const QRect video = InForm(pnl_Video);
  const QRect tray = InForm(pnl_Ekto);
  if (!FMask) {
    FMask = new Tfrm_Mask(this);
    // The transparent row is dereferenced without a test, so the mode table must keep an entry for
    // kMaskTransparent.
    FMask->setGeometry(
        MaskGeometry(*MaskModeFor(kMaskTransparent), video, VideoWindow->pos(), tray));
    ApplyMaskScale();
    // A child made after its parent was shown stays hidden until it is shown itself.
    FMask->show();
  }
  const auto row = MaskModeFor(mode);
  if (!row) return;
  FMask->SetMode(mode, MaskGeometry(*row, video, VideoWindow->pos(), tray));
  // The last widget raised ends on top, so the order from below is mask, backdrop, QR window.
  FMask->raise();
  if (QrBackdrop) QrBackdrop->raise();
  if (QrPayForm) QrPayForm->raise();
  StateChanged();
}

// Factors from camera pixels to panel pixels: at design size 728 / 640 = 1.1375 and 546 / 480 =
// 1.1375, so a face at x = 200 lands at 227.5. The cast to double matters, as integer division
// would give 1.
void Tfrm_Consumer_768_1366::ApplyMaskScale() {
  MaskScaleX = pnl_Video->width() / double(FCameraFrame.width());
  MaskScaleY = pnl_Video->height() / double(FCameraFrame.height());
}

void Tfrm_Consumer_768_1366::SetCameraFrameSize(const QSize& size) {
  // An empty size would make ApplyMaskScale divide by zero, so the previous frame size is kept.
  if (size.isEmpty()) return;
  FCameraFrame = size;
  // Before the mask exists the size is merely stored; ShowMask applies it when it makes the mask.
  if (FMask) ApplyMaskScale();
}

void Tfrm_Consumer_768_1366::ShowQrPay(const QString& kind) {
  // At most one window pair.
  CloseQrPay();
  const TQrPayPictures pictures = QrPayPicturesFor(kind);
  const QImage qr = LoadDisplayPicture(TFilePath::AppPath() + pictures.qrPicture);
  // Tested before anything is created, so a missing QR picture leaves no backdrop behind. The
  // previous window is already closed by then.
  if (qr.isNull()) return;
  const QImage brand = pictures.brandPicture.isEmpty()
                           ? QImage()
                           : LoadDisplayPicture(TFilePath::SystemPngPath() + pictures.brandPicture);
  // The layout depends on whether the brand picture really loaded, not on whether one is named;
  // otherwise the caption takes its place.
  const TQrPayGeometry g = QrPayGeometryFor(!brand.isNull());

  QrBackdrop = MakeImage(this, InForm(pnl_Main));
  // An alpha of 140 out of 255 is about 55 percent, so the display stays faintly visible behind
  // the window.
  QrBackdrop->SetBackground(QColor(240, 240, 240, 140));
  QrBackdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
  QrBackdrop->show();

  // Centred on the display, whatever monitor it is on.
  QrPayForm = MakeImage(this, QRect(QPoint((width() - g.window.width()) / 2,
                                           (height() - g.window.height()) / 2),
                                    g.window));
  QrPayForm->SetBackground(Qt::white);
  QrPayForm->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (!brand.isNull()) {
    MakeImage(QrPayForm, g.brand)->SetPicture(brand);
  } else {
    QLabel* caption = MakeLabel(QrPayForm, g.caption, PointsAsPixels(26), Qt::black);
    caption->setAutoFillBackground(true);
    QPalette p = caption->palette();
    p.setColor(QPalette::Window, Qt::white);
    caption->setPalette(p);
    caption->setText(FRules->CustomerText(pictures.captionText));
  }
  MakeImage(QrPayForm, g.qr)->SetPicture(qr);
  // As wide as the window around the design's centre, so the amount is
  // never cut.
  QLabel* amount = MakeLabel(QrPayForm, QRect(0, g.amount.top(), g.window.width(), g.amount.height()),
                             PointsAsPixels(26), Qt::black);
  // Read once: StateChanged does not touch this label, so a changed amount appears only after
  // another ShowQrPay.
  amount->setText(FRules->QrAmountText());
  // Shown after its children are made, because showing a parent also shows the children it has by
  // then.
  QrPayForm->show();
  QrPayForm->raise();
}

// Deleting a null pointer does nothing, so this may be called with no window open. The pointers
// are cleared because ShowMask tests them before raising.
void Tfrm_Consumer_768_1366::CloseQrPay() {
  delete QrPayForm;
  QrPayForm = nullptr;
  delete QrBackdrop;
  QrBackdrop = nullptr;
}

void Tfrm_Consumer_768_1366::SetTrayPicture(const QImage& picture) { img_EKTO->SetPicture(picture); }

// The size after any scaling. The tray box stretches its picture, so one prepared in these
// proportions is shown undistorted.
QSize Tfrm_Consumer_768_1366::TrayPictureSize() const { return img_EKTO->size(); }

// A kind other than these three hides all the panels and leaves the plain colour of pnl_Main.
void Tfrm_Consumer_768_1366::ShowPanelOnly(int kind) {
  pnl_Stop->setVisible(kind == kPanelClosed);
  pnl_Work->setVisible(kind == kPanelWork);
  pnl_AD->setVisible(kind == kPanelAdvert);
}

QSize Tfrm_Consumer_768_1366::AdvertSize() const { return img_Show->size(); }

void Tfrm_Consumer_768_1366::SetAdvertPicture(const QImage& picture) { img_Show->SetPicture(picture); }

void Tfrm_Consumer_768_1366::ShowForm() { show(); }

// Hides without destroying: the rules and the message port live on, and ShowForm can bring the
// window back.
void Tfrm_Consumer_768_1366::CloseForm() { hide(); }

void Tfrm_Consumer_768_1366::SetLoading(bool on) {
  if (FLoading) {
    if (on) {
      FLoading->start();
    } else {
      FLoading->stop();
    }
  }
  // Without a movie the label stays hidden even when loading is switched on, as it would be an
  // empty square over the tray picture.
  img_loading->setVisible(on && FLoading);
  if (on) img_loading->raise();
}

// Copies the complete state on each call, so the rules need not say what changed. It writes to
// widgets and therefore belongs on the GUI thread.
void Tfrm_Consumer_768_1366::StateChanged() {
  const TConsumerRules& r = *FRules;
  lbl_DisPlay->setText(r.StatusText);
  lbl_DisPlay2->setText(r.StatusText);
  pnl_T->setText(r.ClosedCaption);
  lbl3->setText(r.PriceCaption);
  lbl2->setText(r.CountCaption);
  Label1->setText(r.BalanceCaption);
  LED_Money->setText(r.MoneyText);
  LED_Number->setText(r.CountText);
  LED_Balance->SetText(r.BalanceText);
  lbl_TableName->setText(r.TableName);
  for (int i = 0; i < kDishPanels; ++i) pnl_Dish[i]->setText(r.DishCaptions[i]);
  lbl_time->setText(r.ClockLabel);
  // The mask may not exist yet. ShowMask calls this method after setting a mode, which gives a new
  // mask its amounts.
  if (FMask) {
    FMask->lbl_PayMoney->setText(r.MaskPayMoney);
    FMask->lbl_Balance->setText(r.MaskBalance);
  }
  edtPassword->setText(QString(r.PinLength, u'*'));
  // Each is changed only when it differs.
  if (r.PinVisible == pnl_PassWord->isHidden()) pnl_PassWord->setVisible(r.PinVisible);
  if (r.PinVisible) pnl_PassWord->raise();
  // The two values are equal exactly when the control is in the wrong state. isHidden is asked,
  // not isVisible, because isVisible is also false while a parent such as pnl_Work is hidden.
  if (r.MoneyAndCountVisible == pnl_MoneyAndCount->isHidden()) {
    pnl_MoneyAndCount->setVisible(r.MoneyAndCountVisible);
  }
  if (r.StatusLabelVisible == lbl_DisPlay->isHidden()) lbl_DisPlay->setVisible(r.StatusLabelVisible);
  if (r.VideoVisible == VideoWindow->isHidden()) VideoWindow->setVisible(r.VideoVisible);
  if (RPL_Working->y() != r.BannerTop) RPL_Working->move(0, r.BannerTop);
}

// The panels' geometry is relative to pnl_Work, which img_BK fills from (0, 0), so it serves
// unchanged as painter coordinates. It is read at each paint and so follows the scaling.
void Tfrm_Consumer_768_1366::DrawBrackets(QPainter& painter) {
  for (const QWidget* panel : {pnl_Video, pnl_Ekto}) {
    const QRect g = panel->geometry();
    DrawCornerFrame(painter, g.left(), g.top(), g.width() + 1, g.height() + 1);
  }
}

// The base class is not called, so its own handling of keys such as Escape does not run.
void Tfrm_Consumer_768_1366::keyPressEvent(QKeyEvent* event) { event->ignore(); }

// A close event starts out accepted, so a close that is not refused here goes ahead.
void Tfrm_Consumer_768_1366::closeEvent(QCloseEvent* event) {
  // A close from the window system (a key or a click of the customer's) is
  // refused. The program's own close is not: the application's quit closes
  // every window first and is cancelled by a window that refuses.
  if (event->spontaneous()) event->ignore();
}

void Tfrm_Consumer_768_1366::reject() {}

// Gives null when hDisplay is empty or holds an object of another class, so callers must test the
// result.
Tfrm_Consumer_768_1366* CurrentCustomerDisplay() {
  return qobject_cast<Tfrm_Consumer_768_1366*>(hDisplay.load());
}

void SetDisplayTrayPicture(const QImage& picture) {
  if (Tfrm_Consumer_768_1366* display = CurrentCustomerDisplay()) display->SetTrayPicture(picture);
}

QSize DisplayTrayPictureSize() {
  const Tfrm_Consumer_768_1366* display = CurrentCustomerDisplay();
  // A default QSize is -1 x -1, for which isEmpty is true.
  return display ? display->TrayPictureSize() : QSize();
}
