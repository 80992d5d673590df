/*
 * Stands in for the start-up screens by storing what it is told instead of drawing or waiting.
 * Showing, hiding and freeing the splash go into the `events` list inherited from FakeShellUi, so
 * a test can check their order against the boxes and wait boxes. Progress, pauses and counters
 * have their own members, which carry no order relative to `events`.
 */
#pragma once
// The start-up's person, for tests: records the splash's progress and text,
// the pauses and the boxes, and answers the first-run dialog as told.

#include "shell/support/FakeShellUi.h"

#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class FakeStartupUi : public FakeShellUi, public IStartupUi {
 public:
  using FakeShellUi::MsgBox;
  using FakeShellUi::ShowWaitBox;
  // The qualified call is needed: a plain MsgBox here would call itself without end.
  int MsgBox(const QString& text, const QString& caption, unsigned flags) override {
    return FakeShellUi::MsgBox(text, caption, flags);
  }
  std::unique_ptr<IWaitBox> ShowWaitBox(const QString& text) override {
    return FakeShellUi::ShowWaitBox(text);
  }
  void ShowSplash() override { events << QStringLiteral("splash shown"); }
  void ShowProgress(const QString& text, int value) override { progress.emplace_back(value, text); }
  void SetSplashText(const QString& text) override { splashText = text; }
  void RepaintSplash() override {}
  void HideSplash() override { events << QStringLiteral("splash hidden"); }
  void FreeSplash() override { events << QStringLiteral("splash freed"); }
  void ProcessMessages() override { ++messagesProcessed; }
  void Sleep(int ms) override { sleeps.push_back(ms); }
  // The folder is written before the answer is asked for and whatever that answer is, so a refused
  // dialog still fills it. With no `dialogAnswer` set the dialog counts as refused.
  bool RunDBSetDialog(QString* dataFolder) override {
    ++dialogsShown;
    if (dataFolder) *dataFolder = dialogFolder;
    return dialogAnswer ? dialogAnswer() : false;
  }

  // Value first, the reverse of ShowProgress's arguments: ShowProgress("load", 30) is stored as
  // {30, "load"}.
  std::vector<std::pair<int, QString>> progress;
  QString splashText;
  std::vector<int> sleeps;
  int messagesProcessed = 0;
  int dialogsShown = 0;
  std::function<bool()> dialogAnswer;
  QString dialogFolder;
};
