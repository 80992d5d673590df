#pragma once
// The splash screen: shown before every other screen while the program
// starts, with the step it is at, a progress bar and the version.

#include "shell/FrmBase.h"

class QLabel;
class QProgressBar;

class TfrmWelcome : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmWelcome(QWidget* parent = nullptr);

  // The step text, painted at once: the GUI thread keeps working after it.
  void SetInfo(const QString& text);

  QLabel* img_bg = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* img_background = nullptr;
  QProgressBar* rzprgrsts_init = nullptr;
  QLabel* lbl_Ver = nullptr;
  QLabel* lbl_Info = nullptr;
  QLabel* lbl_Title = nullptr;

 protected:
  void FormShow() override;
};
