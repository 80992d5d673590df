#pragma once
// What the back-office tests share: a program folder with a SQLite database,
// the language file, the skin pictures and the run-time context over them, a message box that
// records instead of waiting, and dishes arranged for one day.

#include "Public/AppRunClass.h"
#include "Public/DateTimeUtils.h"
#include "shell/ShellUi.h"

#include "../datastore/DbFixture.h"

#include <QString>
#include <QStringList>

#include <vector>

// Breakfast 1A 06:00-09:30, lunch 2B 10:30-13:30, dinner 3C 16:30-19:30.
QStringList ThreeMealsSql();

class BackOfficeHome {
 public:
  BackOfficeHome();
  ~BackOfficeHome();

  // SYSTEM.INI with these [SYSTEM] lines ("key=value\n"), read into the
  // context.
  void Settings(const QString& lines);
  // The three meals and `count` dishes
  // D001, D002, ... arranged for Friday 2024-03-01's lunch, loaded.
  void ArrangeLunchDishes(int count);
  // Friday 2024-03-01 at noon.
  static TDateTime Friday();

  DbHome home;
  TAppRunClass context;
};

struct TShownBox {
  QString text;
  QString caption;
  unsigned flags = 0;
};

class RecordingUi : public IShellUi {
 public:
  int MsgBox(const QString& text, const QString& caption, unsigned flags) override {
    boxes.push_back({text, caption, flags});
    return 1;
  }
  std::unique_ptr<IWaitBox> ShowWaitBox(const QString&) override { return nullptr; }
  QStringList Texts() const {
    QStringList t;
    for (const TShownBox& b : boxes) t << b.text;
    return t;
  }
  std::vector<TShownBox> boxes;
};

// Saves a grab of the widget as <name>.png in $VELMORA_SCREENSHOT_DIR when
// that is set.
void Snapshot(QWidget* widget, const QString& name);
