#pragma once
// The customer display on the second, portrait monitor (designed at 768 x
// 1366): one of three full-screen panels (closed, work, adverts). The work
// panel shows the clock, the face camera, the marked tray picture, the dish
// captions, the order's price and count, a sliding status banner and a
// status text; over it come the PIN panel, the QR-code payment window and
// the payment mask.
//
// It is driven only from outside: the checkout, the payment threads and the
// PIN pad send WM_DISPLAYCMD, WM_SHOWPANEL and WM_FACERECOG to its message
// port (hDisplay), and the checkout raises the worker signal
// "ShowLoad.Start" for the loading animation. Its rules live in
// TConsumerRules; this form holds the controls and mirrors them.
//
// It never takes the focus (the operator screen keeps keyboard and scanner),
// and no key or touch closes it.

#include "checkout/display/DisplayRules.h"
#include "platform/WindowMessages.h"
#include "shell/FrmBase.h"

#include <QImage>
#include <QSize>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMovie;
class TImageBox;
class TLEDFontNum;
class TVideoWindow;
class Tfrm_Mask;
class Tfrm_Consumer_768_1366;

// The face capture and matching that live on this form (camera, face
// engine, feature download). The display calls it at the places where that
// work joins the display's own creation, show and destruction.
class IDisplayFacePipeline {
 public:
  virtual ~IDisplayFacePipeline() = default;
  // Show: registers the face jobs with the worker pool, their handles (in
  // decimal) into the list the display cancels at its destruction.
  virtual void RegisterJobs(QStringList& jobHandles) = 0;
  // WM_FACERECOG: the low byte of lParam (0 on, 1 off).
  virtual void FaceRecog(int request) = 0;
  // Destruction, after the jobs were cancelled: the face engine's stop.
  virtual void PostEngineStop() = 0;
  // Destruction, once the mask is gone: the date of the feature download.
  virtual void WriteLastRun() = 0;
  // Destruction, last: the camera (bFaceCamStarted is clear by then).
  virtual void StopCamera() = 0;
};
// Made at the display's creation, where the camera starts and the platform
// client is made; none while the program has no face capture.
using TDisplayFaceFactory =
    std::function<std::unique_ptr<IDisplayFacePipeline>(Tfrm_Consumer_768_1366& display)>;
TDisplayFaceFactory& DisplayFaceFactory();

class Tfrm_Consumer_768_1366 : public TfrmBase, public IConsumerView {
  Q_OBJECT

 public:
  // `timers` drives the display's timers and clock (the tests' own clock);
  // `env` where its texts, folder and JPEG writer come from.
  explicit Tfrm_Consumer_768_1366(ITimerSource& timers = QtTimerSource(),
                                  TConsumerEnv env = ProgramConsumerEnv());
  ~Tfrm_Consumer_768_1366() override;

  TConsumerRules& Rules() { return *FRules; }

  // ---- for the checkout ----
  // The marked (or live) tray picture; shown stretched over the tray area.
  void SetTrayPicture(const QImage& picture);
  QSize TrayPictureSize() const;

  // ---- operations ----
  bool ShowPanel(int kind) { return FRules->ShowPanel(kind); }
  void ShowMask(int mode) override;
  bool ShowAdPicture(const QString& name = {}) { return FRules->ShowAdPicture(name); }
  void ShowQrPay(const QString& kind) override;
  void CloseQrPay() override;
  QString ShowClock(const QDateTime& now) const { return FRules->ShowClock(now); }
  bool SlideBanner(bool down) { return FRules->SlideBanner(down); }
  void ApplyLanguage() { FRules->ApplyLanguage(); }
  void SetTableName(const QString& text) { FRules->SetTableName(text); }

  // ---- for the face capture ----
  Tfrm_Mask* MaskForm() const { return FMask; }
  // The camera frame's size, which the mask's scale follows (640 x 480
  // until the face capture says otherwise).
  void SetCameraFrameSize(const QSize& size);
  double MaskScaleX = 1.0;
  double MaskScaleY = 1.0;
  QStringList JobHandles;

  // ---- controls ----
  QWidget* pnl_Main = nullptr;
  QWidget* pnl_AD = nullptr;
  TImageBox* img_Show = nullptr;
  TImageBox* img_LogoL = nullptr;
  QWidget* pnl_Stop = nullptr;
  TImageBox* img_Stop_bk = nullptr;
  QLabel* pnl_T = nullptr;
  TImageBox* img_stop_header = nullptr;
  TImageBox* img_stop_logo = nullptr;
  TImageBox* img_stop_botton = nullptr;
  QWidget* pnl_Work = nullptr;
  TImageBox* img_BK = nullptr;
  TImageBox* img_Header = nullptr;
  TImageBox* img_Logo = nullptr;
  QLabel* lbl_time = nullptr;
  QWidget* pnl_Video = nullptr;
  TImageBox* img_Face = nullptr;
  TVideoWindow* VideoWindow = nullptr;
  QWidget* pnl_Ekto = nullptr;
  TImageBox* img_EKTO = nullptr;
  QLabel* img_loading = nullptr;
  QWidget* Panel3 = nullptr;
  TImageBox* img_Bottom = nullptr;
  QLabel* lbl_DisPlay = nullptr;
  QWidget* pnl_MoneyAndCount = nullptr;
  QLabel* lbl3 = nullptr;
  QLabel* LED_Money = nullptr;
  QLabel* lbl2 = nullptr;
  QLabel* LED_Number = nullptr;
  QLabel* lbl_1 = nullptr;
  QWidget* pnlDish = nullptr;
  QWidget* RzPanel2 = nullptr;
  TImageBox* img_mid = nullptr;
  std::array<QLabel*, kDishPanels> pnl_Dish{};
  QWidget* RPL_Working = nullptr;
  TImageBox* img_Working = nullptr;
  QLabel* lbl_DisPlay2 = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* Label1 = nullptr;
  TLEDFontNum* LED_Balance = nullptr;
  QLabel* lbl_TableName = nullptr;
  QLabel* label3 = nullptr;
  QWidget* pnl_PassWord = nullptr;
  TImageBox* image2 = nullptr;
  QLabel* label4 = nullptr;
  QLineEdit* edtPassword = nullptr;
  // Present only while the QR-code payment window is shown.
  TImageBox* QrBackdrop = nullptr;
  TImageBox* QrPayForm = nullptr;

  // ---- IConsumerView ----
  void ShowPanelOnly(int kind) override;
  QSize AdvertSize() const override;
  void SetAdvertPicture(const QImage& picture) override;
  void ShowForm() override;
  void CloseForm() override;
  void SetLoading(bool on) override;
  void StateChanged() override;

 protected:
  void FormShow() override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void MakeControls();
  void LoadSkins();
  qintptr WndProc(const platform::TWinMessage& message);
  QRect InForm(const QWidget* control) const;
  void ApplyMaskScale();
  void DrawBrackets(QPainter& painter);

  std::unique_ptr<TConsumerRules> FRules;
  std::unique_ptr<platform::TMessagePort> FPort;
  std::unique_ptr<IDisplayFacePipeline> FFace;
  Tfrm_Mask* FMask = nullptr;
  QMovie* FLoading = nullptr;
  QSize FCameraFrame{640, 480};
};

// The display of this run (hDisplay), or none; GUI thread.
Tfrm_Consumer_768_1366* CurrentCustomerDisplay();
// The checkout's hooks: the tray picture onto the display, and the size it
// is shown at (empty while there is no display).
void SetDisplayTrayPicture(const QImage& picture);
QSize DisplayTrayPictureSize();
