#pragma once
// The start-up driver: creates the run-time context behind the splash,
// takes the program through its start-up steps with a progress value and a
// text for each, makes the main menu and the customer display and puts
// them on their monitors; its destruction shuts the program down.

#include "shell/FormScaling.h"
#include "shell/ShellUi.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

class TAppFactory {
 public:
  // `ui` is where the splash, boxes and dialogs go; `arguments` the command
  // line, the program's name first.
  TAppFactory(IStartupUi& ui, QStringList arguments);
  // The shutdown.
  virtual ~TAppFactory();
  TAppFactory(const TAppFactory&) = delete;
  TAppFactory& operator=(const TAppFactory&) = delete;

  virtual bool ShowStarting();
  virtual bool HideWelcome();
  // No login takes place in this program; the start-up never calls it.
  virtual bool Login() { return true; }
  virtual bool CreateMainForm();
  virtual bool CreateKeyboard();
  virtual bool CreateCustomerScreen();
  virtual bool InitRunState();
  virtual bool InitDatabase();

  // True when the program is ready for its message loop.
  bool Startup();

  // True when the formats had to be set.
  bool CheckDateTimeFormat();
  bool IsFirstRun() const;
  void ShowProgress(const QString& text, int value);
  void WaitStartDelay();
  // The first-run question; false when the installer cancelled.
  bool ShowDBSetDialog();
  void ShowForms();

 protected:
  // The master data from the database; false when the dish arrangement did
  // not load.
  virtual bool LoadDataFromDB();
  // The database of the embedded backend, made from its schema on the
  // first run.
  virtual bool CreateEmbeddedDatabase();
  bool SqlServerProvider() const;

  IStartupUi& FUi;

 private:
  void CleanOldFiles();
  QString LangText(int number) const;

  QStringList FArguments;
  QString FDataFolder;
};

// Shows the form on the monitor: its place is taken relative to the
// monitor, and it is then moved wholly onto it.
void PlaceOnMonitor(QWidget* form, const QRect& monitor);
