#pragma once
// What the shell shows to a person and waits for, as interfaces: the screens
// give the real ones, and tests record what would be shown and answer for
// the person.

#include <QString>

#include <memory>

// An open wait box; it closes when this goes.
class IWaitBox {
 public:
  virtual ~IWaitBox() = default;
};

class IShellUi {
 public:
  virtual ~IShellUi() = default;
  // The message box; flags and answer as the Windows message box has them.
  virtual int MsgBox(const QString& text, const QString& caption, unsigned flags) = 0;
  virtual std::unique_ptr<IWaitBox> ShowWaitBox(const QString& text) = 0;
};

// The start-up's side of it: the splash, the pauses, the first-run dialog.
class IStartupUi : public virtual IShellUi {
 public:
  virtual void ShowSplash() = 0;
  // The splash's bar (0 to 100) and step text.
  virtual void ShowProgress(const QString& text, int value) = 0;
  virtual void SetSplashText(const QString& text) = 0;
  virtual void RepaintSplash() = 0;
  virtual void HideSplash() = 0;
  virtual void FreeSplash() = 0;
  // Handles pending window messages.
  virtual void ProcessMessages() = 0;
  // Waits, keeping the screens responsive.
  virtual void Sleep(int ms) = 0;
  // The first-run database dialog, modal. True when the installer
  // confirmed; `dataFolder` is the folder typed for the database files.
  virtual bool RunDBSetDialog(QString* dataFolder) = 0;
};
