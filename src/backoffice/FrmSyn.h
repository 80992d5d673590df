#pragma once
// The time synchronisation screen: sets the PC's clock to the database
// server's on request. The main menu's entry to it is disabled; the screen
// is there for whoever enables it.

#include "backoffice/TimeSync.h"
#include "shell/FrmBase.h"

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class TPngButton;

class Tfrm_Syn : public TfrmBase {
  Q_OBJECT

 public:
  explicit Tfrm_Syn(TTimeSync sync = TTimeSync(), QWidget* parent = nullptr);

  void Act_SynExecute();
  void Act_SynUpdate();
  void Act_Close();
  bool Running() const { return FSync.Running(); }

  TPngButton* PngBtn_Exit = nullptr;
  QProgressBar* rzprgrsbr_T = nullptr;
  QProgressBar* rzprgrsbr_D = nullptr;
  QLabel* lbl_T = nullptr;
  QLabel* lbl_D = nullptr;
  QLabel* lbl_Info = nullptr;
  QPushButton* PngBtn_Syn = nullptr;
  QAction* Act_Syn = nullptr;

 protected:
  void FormShow() override;

 private:
  void MakeControls();

  TTimeSync FSync;
};
