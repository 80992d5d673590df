#pragma once
// The main menu, the program's main form. It starts the recognition engine
// program and waits until the engine's detection service is enabled before
// the operator may open the checkout; it serves the engine the dish menu on
// "/getmenu" when dish collection is on, keeps the catalogue and the dish
// arrangement in step with the database every 30 seconds, and opens the
// database-offline lock screen on WM_SHOWDBLOCK.

#include "platform/WindowMessages.h"
#include "shell/FrmBase.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTimer;
class TContextMenu;
class TEngineStarter;
class TMenuServer;
class TPngButton;
class TSyncThread;
class Tfrm_DBLock;

// The screens the menu buttons open, handed in by the layers that build
// them; each opens its screen modally and frees it. A screen that is not
// there keeps its button disabled, with a hint that says so.
struct TMainMenuScreens {
  std::function<void(QWidget* menu)> checkout;  // TfrmWorking
  std::function<void(QWidget* menu)> settings;  // TfrmSysSet
  std::function<void(QWidget* menu)> summary;   // TfrmSum
  std::function<void(QWidget* menu)> dishes;    // TfrmDish
  std::function<void(QWidget* menu)> timeSync;  // Tfrm_Syn
};
TMainMenuScreens& MainMenuScreens();

class TfrmMain : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  // Cancels the engine jobs and waits for one that runs, stops the re-sync
  // thread and the menu server; clears hMain.
  ~TfrmMain() override;

  QLabel* img_bg = nullptr;
  QLabel* img_Header = nullptr;
  QLabel* img_Logo = nullptr;
  QLabel* lbl_1 = nullptr;
  QLabel* lbl_2 = nullptr;  // the line above the version
  QLabel* lbl_Ver = nullptr;
  QLabel* lbl_Other = nullptr;
  QWidget* RPl_1 = nullptr;
  QWidget* RPl_2 = nullptr;
  TPngButton* PngBtn_Work = nullptr;
  TPngButton* PngBtn_SYS = nullptr;
  TPngButton* PngBtn_Sum = nullptr;
  TPngButton* PngBtn_Default = nullptr;
  TPngButton* PngBtn_Comm = nullptr;
  TPngButton* PngBtn_PassWord = nullptr;
  TPngButton* PngBtn_Help = nullptr;
  TPngButton* PngBtn_Exit = nullptr;

  QAction* Act_Work = nullptr;
  QAction* Act_SYS = nullptr;
  QAction* Act_Sum = nullptr;
  QAction* Act_Default = nullptr;
  QAction* Act_Comm = nullptr;
  QAction* Act_PassWord = nullptr;
  QAction* Act_Help = nullptr;
  QAction* Act_Exit = nullptr;

  bool FEngineStarted() const;
  bool FEngineReady() const;
  // The launch's failure code, or the engine's process once started.
  int64_t FShellResult() const;
  TEngineStarter& Engine() { return *FEngine; }
  // The "/getmenu" server, or none when dish collection is off.
  TMenuServer* MenuServer() { return FMenuServer.get(); }
  TSyncThread* SyncThread() { return FSyncThread.get(); }

  void ApplyLanguage();
  // The enabling rules of the actions, evaluated on the GUI thread.
  void UpdateActions();

 protected:
  void FormShow() override;

 private:
  void MakeControls();
  void MakeActions();
  void Act_WorkExecute();
  void Act_DefaultExecute();
  void Act_HelpExecute();
  void Act_ExitExecute();
  void OpenScreen(const std::function<void(QWidget*)>& screen);
  qintptr WndProc(const platform::TWinMessage& message);
  void WMShowDBLock();

  std::unique_ptr<TEngineStarter> FEngine;
  std::unique_ptr<TContextMenu> FMenu;
  std::unique_ptr<TMenuServer> FMenuServer;
  std::unique_ptr<TSyncThread> FSyncThread;
  std::unique_ptr<platform::TMessagePort> FPort;
  QPointer<Tfrm_DBLock> FDBLock;
  QTimer* FIdle = nullptr;
  bool FEngineStartPosted = false;
};
