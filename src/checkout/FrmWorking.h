#pragma once
// The checkout screen "营业": the camera picture of the tray with its marks,
// the status banner, the order and its total, the numeric pad and the
// operator's buttons. Its rules live in TCheckoutCore; the screen shows what
// the core asks and passes the buttons on.

#include "checkout/CheckoutCore.h"
#include "shell/FrmBase.h"

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QMovie;
class QPushButton;

class TfrmWorking : public TfrmBase, public ICheckoutView {
  Q_OBJECT

 public:
  // FormCreate runs here; `env` as TCheckoutCore takes it.
  explicit TfrmWorking(TCheckoutEnv env, QWidget* parent = nullptr);
  // FormDestroy runs first, while every element still exists.
  ~TfrmWorking() override;

  TCheckoutCore& Core() { return *core_; }

  // Elements, named as on the screen.
  QLabel* img_bg = nullptr;
  QLabel* img_Header = nullptr;
  QLabel* lbl_Title = nullptr;
  QLabel* img_EKTO = nullptr;
  QLabel* img_loading = nullptr;
  QLabel* pnl_StateDisPlay = nullptr;
  QLabel* lbl_msg = nullptr;
  QLabel* LED_Money = nullptr;
  QLabel* LED_Number = nullptr;
  QLabel* lbl_MoneyCaption = nullptr;
  QLabel* lbl_NumberCaption = nullptr;
  QLineEdit* edt_inPut = nullptr;
  QPushButton* BtnNum[10] = {};
  QPushButton* PngBtn_Point = nullptr;
  QPushButton* BtnNum_Clear = nullptr;
  QPushButton* BtnNum_Ok = nullptr;
  QPushButton* PngBtn_rg = nullptr;
  QPushButton* PngBtn_Cancel = nullptr;
  QPushButton* PngBtn_Exit = nullptr;
  QPushButton* btnAct_W_Rec = nullptr;
  QPushButton* PngBtn_Change = nullptr;
  QLabel* img_VEXA = nullptr;
  QLabel* img_YKT = nullptr;
  QLabel* img_Local = nullptr;
  QLabel* img_tips = nullptr;
  QLabel* lbl_tips = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label4 = nullptr;
  QListWidget* lst_Order = nullptr;
  QWidget* pnl_Operator = nullptr;

  // ---- ICheckoutView ----
  void ShowBanner(uint32_t color, const QString& text) override;
  void ShowMessageLine(const QString& text) override;
  void ShowMoney(const QString& money) override;
  void ShowCount(const QString& count) override;
  void ShowOrder(const TWordLists& lines) override;
  void ShowPicture(const QImage& picture) override;
  QSize PictureSize() const override;
  void ShowLoading(bool on) override;
  bool ShowIcon(Icon icon, const QString& file) override;
  void SetInputEnabled(bool enabled) override;
  void SetPayModeButton(const QString& caption, bool visible) override;
  void ShowFaceInfo(const QString& text) override;
  void ShowOrderHeading(const QString& text) override;
  void DisableOperatorPanel() override;
  void BringToFront() override;
  void ShowScreen() override;
  void CloseScreen() override;

 public slots:
  // Closing the window leaves the screen as the exit button does, through
  // its guards: a payment under way is never cut off.
  void reject() override;

 protected:
  void FormShow() override;
  // Escape leaves nothing: an operator's stray key must not close the
  // checkout.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void MakeControls();
  QString BannerText_;
  QMovie* loading_ = nullptr;
  bool closing_ = false;
  std::unique_ptr<TCheckoutCore> core_;
};

// Opens the checkout screen modally over the main menu and frees it when it
// closes (the main menu's "结算").
void OpenCheckoutScreen(QWidget* menu);
