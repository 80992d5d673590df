#pragma once
// The checkout screen's rules, without widgets: the engine callbacks and the
// tray notices, the order built from recognition results, the status banner
// with its prompts, the window messages of the payment threads and the
// customer display, and the life of the screen (made, shown, freed). The
// screen (TfrmWorking) owns one and shows what it asks through
// ICheckoutView; everything runs on the GUI thread except the callback
// entries, which hand their work to it.
//
// The core is the checkout's window (hWorking) and, when the operator screen
// is its own customer display, hDisplay as well.

#include "checkout/CallbackServer.h"
#include "checkout/CheckoutState.h"
#include "checkout/CheckoutView.h"
#include "checkout/EngineRegistration.h"
#include "checkout/StatusBanner.h"

#include "Public/RunPara.h"
#include "platform/WindowMessages.h"
#include "platform/WorkerPool.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TAppRunClass;
class TEKTO;
class TDevicePayThread;
class TPayCodeThread;

struct TCheckoutEnv {
  TAppRunClass* context = nullptr;  // settings, texts, catalogue
  TEKTO* engine = nullptr;          // none: no registration, no pictures
  platform::WorkerPool* pool = nullptr;
  // Where the engine posts; 0 takes any free port, which is written back
  // into the engine client's NotifyPort before the registration.
  uint16_t notifyPort = 0;
  // Plays the prompts; none: the prompts are not heard.
  std::function<std::unique_ptr<TPromptPlayer>()> promptPlayer;
  // The pauses the cancel makes (200 ms); tests count them.
  std::function<void(int ms)> pause;
};

class TCheckoutCore : public QObject {
  Q_OBJECT

 public:
  TCheckoutCore(ICheckoutView& view, TCheckoutEnv env);
  // FormDestroy.
  ~TCheckoutCore() override;

  // ---- life of the screen ----
  void FormCreate();
  void FormShow();
  void FormDestroy();  // idempotent
  bool Listening() const { return server_ && server_->Port() != 0; }
  uint16_t ServerPort() const { return server_ ? server_->Port() : 0; }
  int EngineStage() const { return registration_ ? registration_->EngineStage() : 0; }

  // ---- the engine's callbacks (server threads) ----
  bool OnCallback(TCallback kind, const QString& body);

  // ---- jobs on the GUI thread ----
  void PlateChanged(const QString& status);
  void ProcessRecognition(const QString& text);
  void ShowCameraFrame();
  void ShowLoading(intptr_t data);

  // ---- order ----
  void UpdateTotals();
  bool ResetOrder();
  void ClearOrder();
  void SendBasketText();

  // ---- status ----
  bool SetStatus(int code);
  bool EvaluateState();
  int LastShownStatus() const { return lastShownStatus_; }

  // ---- operator actions ----
  void Act_ListClear();
  void PngBtn_CancelClick();
  void CancelOrder();
  void Act_W_Exit();

  // ---- window messages ----
  qintptr WndProc(const platform::TWinMessage& message);
  void WMWorkNotify(quintptr command, qintptr number, const QString& text);
  void WMSuspend(quintptr command);
  void WMDisplayCmd(quintptr command, const QString& text);
  void UpdateLocalIcon(bool force);
  void tmrDelayTimer();
  bool DelayRunning() const { return tmrDelay_->isActive(); }

  const TRunPara& WorkPara() const { return *workPara_; }
  TDevicePayThread* PayThread() const { return payThread_.get(); }
  TPayCodeThread* PayThreadEX() const { return payThreadEX_.get(); }

 private:
  QString Text(int table, int number) const;
  void SendDisplay(unsigned msg, quintptr command, const QString& text = {});
  void ApplyPlate(const QString& status);
  void AcceptResult(const QString& text);
  void DeferResult(const QString& text);
  void ApplyDeferred();
  void ShowIconFile(ICheckoutView::Icon icon, const QString& name, QString& last);
  void Pause(int ms);
  void CancelTerminalWaits(bool dsInCardModeOnly);

  ICheckoutView& view_;
  TCheckoutEnv env_;
  TCheckoutState& state_;
  std::shared_ptr<const TRunPara> workPara_;
  std::unique_ptr<TCallbackServer> server_;
  std::unique_ptr<TEngineRegistration> registration_;
  std::unique_ptr<platform::TMessagePort> port_;
  std::unique_ptr<TSTVoice> voice_;
  std::unique_ptr<TDevicePayThread> payThread_;
  std::unique_ptr<TPayCodeThread> payThreadEX_;
  QTimer* tmrDelay_ = nullptr;

  std::mutex displayLock_;  // DisplayLock
  std::vector<platform::JobHandle> jobHandles_;
  std::vector<platform::JobHandle> recognitionJobs_;
  int multicaseSignal_ = 0, discernSignal_ = 0, showLoadSignal_ = 0;
  int lastShownStatus_ = -1;
  bool ownDisplay_ = false;
  QObject* replacedDisplay_ = nullptr;
  bool destroyed_ = false;
  QString lastServerIcon_, lastVexaIcon_;
  int lastLocalState_ = -1;

  // Tray notices and results that came while a payment ran (GUI thread):
  // a tray taken away, then one put down, then its newest result.
  bool pendingAway_ = false;
  bool pendingDown_ = false;
  QString pendingResult_;
};
