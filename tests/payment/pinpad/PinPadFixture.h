/*
 * Points the process-wide hDisplay and AppRunClass at objects the fixture owns, so that code under
 * test finds a display and a loaded language. The display registers itself when the fixture is
 * constructed; SetUp then copies a language file into the test home, loads it and publishes the
 * context. Display commands go into a list under a mutex, and tests read them back as copies.
 * TearDown and the display's destructor set the two pointers back to null.
 */
#pragma once
// What the PIN pad tests share: a program folder with a language file, and
// a customer display that records the commands it is sent.

#include "Public/AppRunClass.h"
#include "checkout/CheckoutMessages.h"
#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The customer display's side of WM_DISPLAYCMD.
class RecordingDisplay {
 public:
  RecordingDisplay()
      : port_(&owner_, [this](const platform::TWinMessage& m) {
          if (m.msg == WM_DISPLAYCMD) {
            std::lock_guard guard(lock_);
            commands_.emplace_back(static_cast<int>(m.wParam), m.text);
          }
          return qintptr{0};
        }) {
    hDisplay.store(&owner_);
  }
  ~RecordingDisplay() { hDisplay.store(nullptr); }

  std::vector<std::pair<int, QString>> Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
  }
  void Clear() {
    std::lock_guard guard(lock_);
    commands_.clear();
  }

 private:
  // Declared before port_, whose constructor takes its address.
  QObject owner_;
  platform::TMessagePort port_;
  mutable std::mutex lock_;
  std::vector<std::pair<int, QString>> commands_;
};

class PinPadTest : public testing::Test {
 protected:
  void SetUp() override {
    UseLanguageFile(TestSourceDir() + QStringLiteral("/../resources/Language/CHS.ini"));
    AppRunClass = &context_;
  }
  void TearDown() override { AppRunClass = nullptr; }
  void UseLanguageFile(const QString& file) {
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    home_.WriteBytes(QStringLiteral("Language/CHS.ini"), in.readAll());
    ASSERT_TRUE(context_.LoadLanguage());
  }

  TestHome home_;
  TAppRunClass context_;
  RecordingDisplay display_;
};
