#pragma once
// The database-offline lock screen: covers the operator screen while the
// database cannot be reached and counts down on WM_LOCKCOUNTDOWN. The main
// menu opens it on WM_SHOWDBLOCK.

#include "platform/WindowMessages.h"
#include "shell/FrmBase.h"

#include <memory>

class QLabel;
class QPushButton;

// From this countdown value on the operator may leave through the exit
// button; nothing in the program raises it.
constexpr int kLockLimit = 0;

class Tfrm_DBLock : public TfrmBase {
  Q_OBJECT

 public:
  explicit Tfrm_DBLock(QWidget* parent = nullptr);
  ~Tfrm_DBLock() override;

  QLabel* img_bg = nullptr;
  QLabel* img_Header = nullptr;
  QLabel* lbl_Title = nullptr;
  QWidget* pnl_Main = nullptr;
  QLabel* lbl4 = nullptr;
  QPushButton* PngBtn_Exit = nullptr;
  QLabel* lbl_Info = nullptr;

  // The operator left through the exit button.
  bool FExitChosen = false;

  void done(int result) override;

 protected:
  void FormShow() override;

 private:
  qintptr WndProc(const platform::TWinMessage& message);
  void LockCountdown(qintptr value);

  std::unique_ptr<platform::TMessagePort> FPort;
};
