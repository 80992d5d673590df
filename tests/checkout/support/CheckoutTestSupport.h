#pragma once
// What the checkout tests share: a program folder with settings, the
// program's language file and a small catalogue made the run context; a
// view that records what the checkout shows; a prompt player that records
// what it plays; a stand-in customer display that records its messages.

#include "Public/AppRunClass.h"
#include "checkout/CheckoutCore.h"
#include "checkout/CheckoutView.h"
#include "platform/WindowMessages.h"

#include <QTemporaryDir>

#include <QObject>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// Dishes of the catalogue: DishID, name, price, Guid.
struct TTestDish {
  const char* id;
  const char* name;
  const char* price;
  const char* guid;
};

// The program folder of one test (TFilePath points into it while it lives).
class TCheckoutFolder {
 public:
  TCheckoutFolder();
  ~TCheckoutFolder();
  QString Path() const;  // ends with '/'
  QString File(const QString& relative) const { return Path() + relative; }
  void WriteBytes(const QString& relative, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

class CheckoutHome {
 public:
  // `settings` are extra lines of [SYSTEM] ("key=value").
  explicit CheckoutHome(const QStringList& settings = {},
                        const std::vector<TTestDish>& dishes = DefaultDishes());
  ~CheckoutHome();

  static std::vector<TTestDish> DefaultDishes();
  // A folder of prompt files for the given texts.
  void MakePrompts(const QStringList& texts);
  // The skin pictures of the status icons.
  void MakeIcons();
  // The program's own skins and loading animation (resources/).
  void CopyResources();

  TCheckoutFolder home;
  TAppRunClass context;
};

class TRecordingView : public ICheckoutView {
 public:
  void ShowBanner(uint32_t color, const QString& text) override {
    bannerColor = color;
    bannerText = text;
  }
  void ShowMessageLine(const QString& text) override { messageLine = text; }
  void ShowMoney(const QString& text) override { money = text; }
  void ShowCount(const QString& text) override { count = text; }
  void ShowOrder(const TWordLists& l) override { lines = l; }
  void ShowPicture(const QImage& p) override {
    picture = p;
    ++pictures;
  }
  QSize PictureSize() const override { return {906, 556}; }
  void ShowLoading(bool on) override { loading = on; }
  bool ShowIcon(Icon icon, const QString& file) override {
    icons.push_back({icon, file});
    return true;
  }
  void SetInputEnabled(bool enabled) override { inputEnabled = enabled; }
  void SetPayModeButton(const QString& caption, bool visible) override {
    modeCaption = caption;
    modeVisible = visible;
  }
  void ShowFaceInfo(const QString& text) override { faceInfo = text; }
  void ShowOrderHeading(const QString& text) override { heading = text; }
  void DisableOperatorPanel() override { panelDisabled = true; }
  void BringToFront() override {}
  void ShowScreen() override { ++shown; }
  void CloseScreen() override { ++closed; }

  uint32_t bannerColor = 0;
  QString bannerText, messageLine, money, count, modeCaption, faceInfo, heading;
  TWordLists lines;
  QImage picture;
  int pictures = 0;
  bool loading = false, inputEnabled = true, modeVisible = true, panelDisabled = false;
  int shown = 0, closed = 0;
  std::vector<std::pair<Icon, QString>> icons;
};

class TRecordingPlayer : public TPromptPlayer {
 public:
  explicit TRecordingPlayer(std::shared_ptr<QStringList> played) : played_(std::move(played)) {}
  bool Play(const QString& file) override {
    played_->append(file);
    return true;
  }

 private:
  std::shared_ptr<QStringList> played_;
};

// Stands in for the customer display: hDisplay while it lives.
class TDisplayRecorder : public QObject {
 public:
  TDisplayRecorder();
  ~TDisplayRecorder() override;
  struct Message {
    unsigned msg;
    quintptr command;
    QString text;
  };
  std::vector<Message> Messages() const;
  // The texts of one display command, oldest first.
  QStringList Texts(quintptr command) const;
  int Count(quintptr command) const { return Texts(command).size(); }
  void Clear();

 private:
  mutable std::mutex m_;
  std::vector<Message> messages_;
  std::unique_ptr<platform::TMessagePort> port_;
  QObject* before_ = nullptr;
};

// Resets the shared state the way a fresh run has it, so tests do not see
// one another's leftovers.
void ResetCheckoutState();

// The environment of a core for tests: the context, no engine unless given,
// the recording player, no pauses.
TCheckoutEnv TestEnv(CheckoutHome& home, std::shared_ptr<QStringList> played,
                     TEKTO* engine = nullptr);
