#pragma once
// A person in front of the shell's boxes, for tests: records every box and
// wait box in order and answers with IDOK.

#include "shell/ShellUi.h"

#include <QStringList>

#include <memory>

class FakeShellUi : public virtual IShellUi {
 public:
  struct Box {
    QString text;
    QString caption;
    unsigned flags;
  };
  int MsgBox(const QString& text, const QString& caption, unsigned flags) override {
    boxes.push_back({text, caption, flags});
    events << QStringLiteral("box ") + text;
    return 1;
  }
  std::unique_ptr<IWaitBox> ShowWaitBox(const QString& text) override {
    events << QStringLiteral("wait ") + text;
    return std::make_unique<Wait>(this, text);
  }
  QStringList BoxTexts() const {
    QStringList t;
    for (const Box& b : boxes) t << b.text;
    return t;
  }

  std::vector<Box> boxes;
  // Boxes and wait boxes, as "box <text>", "wait <text>", "closed <text>".
  QStringList events;

 private:
  struct Wait : IWaitBox {
    Wait(FakeShellUi* ui, QString text) : ui_(ui), text_(std::move(text)) {}
    ~Wait() override { ui_->events << QStringLiteral("closed ") + text_; }
    FakeShellUi* ui_;
    QString text_;
  };
};
