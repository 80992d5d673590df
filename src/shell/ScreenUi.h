#pragma once
// The shell's boxes, splash and dialogs on the screen. Started without a
// screen anyone can see (the offscreen platform), the program cannot wait
// for a person: a message box is then written to stderr and the log and
// answered at once, and the first-run dialog counts as cancelled.

#include "shell/ShellUi.h"

#include <memory>

class TfrmWelcome;
class IDBServerCatalog;

// No person can see this program's screens.
bool RunningHeadless();

class TScreenUi : public IStartupUi {
 public:
  TScreenUi();
  ~TScreenUi() override;

  int MsgBox(const QString& text, const QString& caption, unsigned flags) override;
  std::unique_ptr<IWaitBox> ShowWaitBox(const QString& text) override;
  void ShowSplash() override;
  void ShowProgress(const QString& text, int value) override;
  void SetSplashText(const QString& text) override;
  void RepaintSplash() override;
  void HideSplash() override;
  void FreeSplash() override;
  void ProcessMessages() override;
  void Sleep(int ms) override;
  bool RunDBSetDialog(QString* dataFolder) override;

  TfrmWelcome* Splash() const { return FSplash.get(); }

 private:
  std::unique_ptr<TfrmWelcome> FSplash;
  std::unique_ptr<IDBServerCatalog> FCatalog;
};
