#pragma once
// The commands of the program. The start-up creates the main menu and the
// customer display through them; the keyboard and login commands open the
// screens of those names.

#include "shell/DBInit.h"
#include "shell/Role.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// The screens the commands open. The shell builds on nothing above it, so
// the screens of the layers above (the customer display) are handed in by
// the program at start; a screen not handed in is not opened.
struct TCommandForms {
  // The main menu; without one the start-up fails.
  std::function<std::unique_ptr<QWidget>()> mainForm;
  std::function<std::unique_ptr<QWidget>()> customerDisplay;
  std::function<std::unique_ptr<QWidget>()> keyboard;
  // Shows the login dialog and gives its result, counted as true only when
  // the credentials were checked.
  std::function<bool()> login;
};
TCommandForms& CommandForms();

// The application's forms: the first one made is the main form, whose
// closing ends the message loop. The shutdown frees them in its order.
struct TApplicationForms {
  std::unique_ptr<QWidget> mainForm;
  std::unique_ptr<QWidget> customerDisplay;
  std::unique_ptr<QWidget> keyboard;
};
TApplicationForms& ApplicationForms();

// Ends the message loop when the main form is closed (by its window or by
// its own code), whatever other windows are still open.
void EndLoopWithMainForm(QWidget* form);

class TBaseCommand : public TAuthObserverCommand {
 public:
  using TAuthObserverCommand::TAuthObserverCommand;
};

class TfrmMainCommand : public TAuthObserverCommand {
 public:
  using TAuthObserverCommand::TAuthObserverCommand;
  static const TCommandClass& Class();
  const TCommandClass& ClassType() const override { return Class(); }
  // Creates the main menu as the main form; false when no form came.
  bool Execute(int32_t param = 0) override;
};

class TfrmMonitorCommand : public TAuthObserverCommand {
 public:
  using TAuthObserverCommand::TAuthObserverCommand;
  static const TCommandClass& Class();
  const TCommandClass& ClassType() const override { return Class(); }
  // Creates the customer display and keeps its window in Handle.
  bool Execute(int32_t param = 0) override;
  QPointer<QObject> Handle;
};

class TfrmKeyCommand : public TAuthObserverCommand {
 public:
  using TAuthObserverCommand::TAuthObserverCommand;
  static const TCommandClass& Class();
  const TCommandClass& ClassType() const override { return Class(); }
  bool Execute(int32_t param = 0) override;
};

class TUserLoginCommand : public TAuthObserverCommand {
 public:
  using TAuthObserverCommand::TAuthObserverCommand;
  static const TCommandClass& Class();
  const TCommandClass& ClassType() const override { return Class(); }
  // False unless a login dialog is there and its credentials passed.
  bool Execute(int32_t param = 0) override;
};

class TRoleManagerCommand : public TBaseCommand {
 public:
  using TBaseCommand::TBaseCommand;
  static const TCommandClass& Class();
  const TCommandClass& ClassType() const override { return Class(); }
  bool Execute(int32_t = 0) override { return false; }
};

// The module start of the commands: the main command as the root, the
// keyboard, display, login and role commands under it.
void RegisterCommands();
