/*
 * Turns tray notices and recognition results into an order on the checkout screen. Both arrive on
 * server threads in OnCallback, which posts jobs to the GUI thread; there the result becomes order
 * lines, UpdateTotals shows the sums and EvaluateState picks the status that SetStatus puts on the
 * banner, the voice and the customer display. While a payment runs, notices and results are set
 * aside and ApplyDeferred replays them when it ends. The flags of the order live in the shared
 * checkout state, which the server threads also read and write. The calls must come in the order
 * FormCreate, FormShow, FormDestroy.
 */
#include "checkout/CheckoutCore.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "Public/PubFunc.h"
#include "checkout/CheckoutHooks.h"
#include "checkout/CheckoutMessages.h"
#include "checkout/CheckoutPayment.h"
#include "checkout/OwnDisplay.h"
#include "checkout/Recognition.h"
#include "datastore/Waress.h"
#include "engine/ConnEKTO.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kResultDelayMs = 50;

}  // namespace

// state_ is a reference to the object CheckoutState() hands out, not a fresh copy, so flags can
// survive from an earlier screen. FormCreate and FormShow therefore put the ones they depend on
// back to their start values.
TCheckoutCore::TCheckoutCore(ICheckoutView& view, TCheckoutEnv env)
    : view_(view), env_(std::move(env)), state_(CheckoutState()) {
  if (env_.pool == nullptr) env_.pool = platform::Workers();
  // One parameter object is held for the whole life of the core, so each decision about run mode,
  // terminal type and displays rests on the same object. Without a context the defaults of
  // TRunPara apply.
  workPara_ = env_.context ? env_.context->Para() : std::make_shared<const TRunPara>();
  multicaseSignal_ = env_.pool->RegisterSignal("Multicase.Start");
  discernSignal_ = env_.pool->RegisterSignal("Discern.Start");
  showLoadSignal_ = env_.pool->RegisterSignal("ShowLoad.Start");
  tmrDelay_ = new QTimer(this);
  // The timer repeats every 3 seconds by default; tmrDelayTimer stops it itself so that it acts
  // once per paid order.
  tmrDelay_->setInterval(3000);
  connect(tmrDelay_, &QTimer::timeout, this, &TCheckoutCore::tmrDelayTimer);
}

TCheckoutCore::~TCheckoutCore() { FormDestroy(); }

QString TCheckoutCore::Text(int table, int number) const {
  return env_.context ? env_.context->GetLagDisplay(table, number) : QString();
}

void TCheckoutCore::SendDisplay(unsigned msg, quintptr command, const QString& text) {
  // The pointer is loaded once, so the null test and the send use the same window even if another
  // thread swaps hDisplay in between.
  QObject* display = hDisplay.load();
  if (display != nullptr) platform::SendMessage(display, msg, command, 0, text);
}

void TCheckoutCore::Pause(int ms) {
  if (env_.pause) {
    env_.pause(ms);
  } else {
    QThread::msleep(static_cast<unsigned long>(ms));
  }
}

// ---- life of the screen ----

void TCheckoutCore::FormCreate() {
  const TRunPara& para = *workPara_;
  // Starts as if the operator had cancelled: a tray taken away before the first one is put down
  // then does not bring up status 4 (see ApplyPlate).
  state_.bOperatorCancelled.store(true);
  port_ = std::make_unique<platform::TMessagePort>(
      this, [this](const platform::TWinMessage& m) { return WndProc(m); });
  if (!para.bDoubleScreen) {
    // The operator screen serves as its own customer display.
    ownDisplay_ = true;
    // The display that was registered before is kept and put back by FormDestroy. From here
    // SendDisplay reaches this object, and WndProc passes the commands on to WMDisplayCmd because
    // ownDisplay_ is set.
    replacedDisplay_ = hDisplay.exchange(this);
    view_.ShowOrderHeading(Text(0, 105));
    view_.ShowMoney(QStringLiteral("0.00"));
  }
  state_.SetUnknownDish(false);

  // FacePayModeStart keeps the mode that notify command 13 returns to. The button names the mode
  // that is not in force: in mode 1 it reads 刷卡支付 (pay by card), in mode 0 刷脸支付 (pay by face).
  // Without face payment the mode is fixed at 0 and the button is off.
  if (!para.bUseFace) {
    state_.FacePayMode.store(0);
    state_.FacePayModeStart.store(0);
    view_.SetPayModeButton(QStringLiteral("----"), false);
  } else if (para.imPayType != 0) {
    state_.FacePayMode.store(1);
    state_.FacePayModeStart.store(1);
    view_.SetPayModeButton(QStringLiteral("刷卡支付"), true);
  } else {
    state_.FacePayMode.store(0);
    state_.FacePayModeStart.store(0);
    view_.SetPayModeButton(QStringLiteral("刷脸支付"), true);
  }

  // Payment threads exist only in run mode 0, and only when their factory is set. Each use of
  // payThread_ must therefore allow for null.
  if (para.iRunMode == 0) {
    TCheckoutPayment& payment = CheckoutPayment();
    if (payment.devicePayThread) payThread_ = payment.devicePayThread(this, false);
    if (para.bPayMethod && payment.payCodeThread) payThreadEX_ = payment.payCodeThread(this, false);
  }

  const QString voiceDir = TFilePath::VoicePath() + QStringLiteral("Woman/");
  if (QFileInfo(voiceDir).isDir()) {
    voice_ = std::make_unique<TSTVoice>(
        voiceDir, env_.promptPlayer ? env_.promptPlayer() : nullptr);
  }
  // Published after port_ exists, so a message sent to the window already has its receiver.
  hWorking.store(this);
  state_.bReadyToPay.store(false);
  state_.PayState.store(0);
  state_.YKTRequestTick.store(0);
  view_.ShowFaceInfo(para.bUseFace ? QStringLiteral("刷脸支付: 有") : QStringLiteral("刷脸支付: 无"));
  state_.CheckRates();

  // A payment that ends while the screen is open has its tray notices
  // applied on the GUI thread.
  state_.SetPaymentEndedHandler([this] {
    // The job is owned by this object, so ClearOwner in FormDestroy drops one that has not run
    // yet.
    env_.pool->Post(this, [this] { ApplyDeferred(); }, platform::RunOn::Gui);
  });

  registration_ = std::make_unique<TEngineRegistration>(env_.engine, env_.pool);
  server_ = std::make_unique<TCallbackServer>(
      [this](TCallback kind, const QString& body) { return OnCallback(kind, body); });
  const uint16_t port = env_.notifyPort;
  // The real port has to be in the engine client before FormShow starts the registration. With
  // notifyPort 0 the system picks a port, and only Port() knows which. If the server cannot start,
  // NotifyPort is left as it was.
  if (server_->Start(port) && env_.engine != nullptr) env_.engine->NotifyPort = server_->Port();
}

void TCheckoutCore::FormShow() {
  state_.bCorrecting.store(false);
  state_.bIdChecking.store(false);
  state_.bScreenPaused.store(false);
  state_.bPaid.store(false);
  state_.bPaidHold.store(false);
  // No status code is -1, so the SetStatus(0) below counts as a change and its prompt is played.
  lastShownStatus_ = -1;
  UpdateLocalIcon(true);
  SetStatus(0);
  // Both frame signals lead to the same ShowCameraFrame. The waits are owned by this object and
  // run on the GUI thread, so they end with ClearOwner in FormDestroy.
  jobHandles_.push_back(env_.pool->WaitSignal(
      this, multicaseSignal_, [this](intptr_t) { ShowCameraFrame(); }, platform::RunOn::Gui));
  jobHandles_.push_back(env_.pool->WaitSignal(
      this, discernSignal_, [this](intptr_t) { ShowCameraFrame(); }, platform::RunOn::Gui));
  jobHandles_.push_back(env_.pool->WaitSignal(
      this, showLoadSignal_, [this](intptr_t data) { ShowLoading(data); }, platform::RunOn::Gui));
  registration_->Start(500);
  if (env_.engine) env_.engine->FrameEnabled.store(true);
  SendDisplay(WM_SHOWPANEL, 2);
  if (workPara_->iRunMode == 1) view_.DisableOperatorPanel();
}

void TCheckoutCore::FormDestroy() {
  // Both the owner and the destructor may get here; the second call returns at once. ApplyDeferred
  // also reads the flag, so nothing is replayed on a screen that is being taken down.
  if (destroyed_) return;
  destroyed_ = true;
  SendDisplay(WM_SHOWPANEL, 0);
  if (env_.engine) env_.engine->FrameEnabled.store(false);
  // The server goes first, so that no callback posts a job after the jobs
  // are cleared; a handler that runs is finished by then.
  if (server_) server_->Stop();
  // Must come before ClearOwner: a payment that ended after the clearing would otherwise post a
  // new job for an object about to go.
  state_.SetPaymentEndedHandler(nullptr);
  env_.pool->ClearOwner(this);
  jobHandles_.clear();
  recognitionJobs_.clear();
  registration_.reset();
  tmrDelay_->stop();
  QObject* self = this;
  // Cleared only if it still points here, so a screen that has registered itself since then stays
  // registered. The exchange overwrites its first argument on failure, hence the local copy.
  hWorking.compare_exchange_strong(self, nullptr);
  if (port_) port_->Close();
  // The payment threads are stopped only now: one that sends to the screen
  // is released by the closed port.
  if (payThread_) {
    payThread_->Terminate();
    payThread_->WaitFor();
    payThread_.reset();
  }
  if (payThreadEX_) {
    payThreadEX_->Terminate();
    payThreadEX_->WaitFor();
    payThreadEX_.reset();
  }
  // Needs voice_ and the view, so it runs before voice_ is released. Code 6 does not replace
  // LastStatus.
  SetStatus(6);
  voice_.reset();
  if (ownDisplay_) {
    QObject* own = this;
    // The former display comes back only if this object is still the registered one.
    hDisplay.compare_exchange_strong(own, replacedDisplay_);
  }
  port_.reset();
}

// ---- callbacks ----

bool TCheckoutCore::OnCallback(TCallback kind, const QString& body) {
  // Runs on a server thread, so it touches only the shared state, the engine flag and the pool,
  // and leaves the view to posted jobs. The result tells the server whether the request was taken:
  // a tray notice is true on every path, a recognition result is false while the screen is paused
  // or a payment runs.
  const bool paused = state_.bScreenPaused.load();
  if (kind == TCallback::Plate) {
    if (!paused) WriteLog(LOG_MSG, QStringLiteral("Ekto推入推出数据 Rec  - %1").arg(body));
    // PlateNotice: the tray flag follows every notice, also while a payment
    // runs or the screen is paused; what the notice does is decided on the
    // GUI thread.
    if (body.isEmpty()) return true;
    const std::optional<QString> status = ReadPlateStatus(body);
    if (!status) return true;
    // Status "0" means a tray was put down, any other readable status that none is there. The flag
    // is set here at once, so it can be ahead of the notices still queued for the GUI thread.
    state_.bPlateOn.store(*status == u"0");
    if (paused) return true;
    env_.pool->Post(this, [this, s = *status] { PlateChanged(s); }, platform::RunOn::Gui);
    return true;
  }
  if (paused) return false;
  if (state_.Paying()) {
    // Kept aside: a result for a new tray that came during the payment is
    // applied once the payment ends.
    env_.pool->Post(this, [this, body] { DeferResult(body); }, platform::RunOn::Gui);
    return false;
  }
  // Frames stay off until the tray goes, the order is cancelled or the paid display ends; each of
  // those turns them on again.
  if (env_.engine) env_.engine->FrameEnabled.store(false);
  const QString text = CleanDiscernBody(body);
  state_.SetRecognition(text);
  WriteLog(LOG_MSG, QStringLiteral("Ekto识别数据 Rec  - %1").arg(text));
  env_.pool->Post(this, [this, text] { AcceptResult(text); }, platform::RunOn::Gui);
  return true;
}

void TCheckoutCore::AcceptResult(const QString& text) {
  // The 50 ms wait of the engine's result, counted from its arrival; a tray
  // notice in between drops it (ResetOrder).
  const platform::JobHandle job = env_.pool->PostDelayed(
      this, kResultDelayMs * platform::kTicksPerMs, [this, text] { ProcessRecognition(text); },
      platform::RunOn::Gui);
  // The handle is kept so that ResetOrder can clear a result that has not been processed yet.
  recognitionJobs_.push_back(job);
}

void TCheckoutCore::DeferResult(const QString& body) {
  // Without a new tray noted, the result belongs to the tray being paid and is discarded. A later
  // result replaces an earlier one, so the newest counts.
  if (pendingDown_) pendingResult_ = body;
  // The payment may have ended after the server thread posted this job, with the end handler
  // already through; the result would then wait for the next notice.
  if (!state_.Paying()) ApplyDeferred();
}

void TCheckoutCore::ApplyDeferred() {
  // Called at the end of a payment, by a late DeferResult and before each new notice. If another
  // payment has started by then, everything stays pending for its end.
  if (state_.Paying() || destroyed_) return;
  if (pendingDown_) {
    // A tray lifted and another put down during the payment: a new customer,
    // whose tray is applied with its newest result.
    const QString result = pendingResult_;
    pendingAway_ = pendingDown_ = false;
    pendingResult_.clear();
    // The paid flags must fall before ApplyPlate: its ResetOrder calls EvaluateState, which
    // returns early for a paid order and would not show the status of the new one. The timer stops
    // too, as it belongs to the previous customer.
    state_.bPaid.store(false);
    state_.bPaidHold.store(false);
    tmrDelay_->stop();
    ApplyPlate(QStringLiteral("0"));
    if (!result.isEmpty()) {
      if (env_.engine) env_.engine->FrameEnabled.store(false);
      const QString text = CleanDiscernBody(result);
      state_.SetRecognition(text);
      WriteLog(LOG_MSG, QStringLiteral("Ekto识别数据 Rec  - %1").arg(text));
      // Must follow ApplyPlate, whose ResetOrder clears the queued recognition jobs and would take
      // this one with them.
      AcceptResult(text);
    }
  } else if (pendingAway_) {
    pendingAway_ = false;
    // A paid order ends by tmrDelay, which its commit's evaluation starts
    // once the tray has gone; the evaluation here does the same for a paid
    // state still held.
    if (state_.bPaid.load()) {
      EvaluateState();
    } else if (!tmrDelay_->isActive()) {
      // Neither paid nor counting down: the payment ended without success, so the lifted tray is
      // handled like any other.
      ApplyPlate(QStringLiteral("1"));
    }
  }
}

void TCheckoutCore::PlateChanged(const QString& status) {
  if (state_.Paying()) {
    // Nothing changes the order being paid; the notice waits for the end.
    if (status == u"1") {
      // Traced: "1" sets away, a following "0" sets down, and a further "1" takes down back,
      // leaving an empty place. A "0" with no "1" before it is a repeat for the tray being paid
      // and is ignored. Each step drops the stored result, which belonged to an earlier tray.
      pendingAway_ = true;
      pendingDown_ = false;
      pendingResult_.clear();
    } else if (status == u"0" && pendingAway_) {
      pendingDown_ = true;
      pendingResult_.clear();
    }
    return;
  }
  // Older notices are applied first, so that this one acts on the state they leave behind.
  ApplyDeferred();
  ApplyPlate(status);
}

void TCheckoutCore::ApplyPlate(const QString& status) {
  if (status == u"0") {
    // "0" starts a new order: the cancel mark is lifted, the old order and its waiting results go,
    // and the loading sign shows until ProcessRecognition hides it.
    state_.bOperatorCancelled.store(false);
    SendDisplay(WM_DISPLAYCMD, 15);
    ResetOrder();
    env_.pool->Signal(showLoadSignal_, 1);
    return;
  }
  if (status != u"1") return;
  if (env_.engine) env_.engine->FrameEnabled.store(true);
  env_.pool->Signal(showLoadSignal_, 0);
  if (workPara_->iRunMode == 1) {
    Act_ListClear();
    SetStatus(0);
  } else if (state_.bCorrecting.load()) {
    // The correction finishes first.
  } else if (state_.bPaid.load()) {
    state_.bReadyToPay.store(false);
    // bPlateOn is the live value from the server thread. When a newer tray is already down, the
    // paid flags are left alone here.
    if (!state_.bPlateOn.load()) {
      state_.bPaid.store(false);
      state_.bPaidHold.store(false);
    }
    SendDisplay(WM_DISPLAYCMD, 15);
    ResetOrder();
    state_.bOperatorCancelled.store(false);
  } else {
    // A tray lifted after the cancel button just clears the order; without that cancel, status 4
    // is shown. The mark serves for one removal and is then reset.
    const bool cancelled = state_.bOperatorCancelled.load();
    Act_ListClear();
    ResetOrder();
    if (!cancelled) SetStatus(4);
    state_.bOperatorCancelled.store(false);
  }
}

// ---- the result ----

void TCheckoutCore::ProcessRecognition(const QString& text) {
  if (text.isEmpty()) return;
  if (state_.Paying()) {
    // Claimed between its arrival and now: the order being paid stays.
    WriteLog(LOG_MSG, QStringLiteral("Ekto识别数据 dropped: a payment runs"));
    return;
  }
  // Hides the loading sign on each way out from here on, be it an early return, the normal end or
  // an exception.
  struct HideLoading {
    platform::WorkerPool* pool;
    int signal;
    ~HideLoading() { pool->Signal(signal, 0); }
  } hide{env_.pool, showLoadSignal_};
  try {
    QImage picture;
    if (env_.engine) {
      env_.engine->FrameEnabled.store(false);
      // The copy is deep and taken under the lock, so the rest works on a picture that the frame
      // writer can no longer change. Without an engine the picture stays null and the size passed
      // on is 0 by 0.
      std::lock_guard guard(env_.engine->FrameLock);
      picture = env_.engine->FrameBitmap.copy();
    }
    const double threshold = workPara_->fRecScore;
    const TRecognition result = ReadRecognition(text, picture.width(), picture.height(), threshold);
    if (!result.readable) return;

    TWordLists lines;
    bool unknown = false;
    // Each region gives either a line or the unknown mark. With three regions of which two are
    // found in the catalogue, two lines are added and unknown is true, so EvaluateState later
    // shows 41. A region that was recognised but has no catalogue entry counts as unknown too.
    for (const TRegion& region : result.regions) {
      std::optional<TwareItem> dish;
      if (region.recognised && env_.context && env_.context->FWaress)
        dish = env_.context->FWaress->Find(region.foodUuid, Twaress::kByGuid);
      if (dish) {
        lines.push_back(RecognisedLine(*dish, region.foodUuid));
      } else {
        unknown = true;
      }
    }
    if (!state_.AddLines(lines, unknown)) return;
    if (!lines.empty()) {
      // A new line ends a held paid display.
      tmrDelay_->stop();
      state_.bPaidHold.store(false);
    }

    const QString overlay = CleanJsonText(OverlayDocument(result));
    const TCheckoutHooks& hooks = CheckoutHooks();
    if (!picture.isNull() && hooks.drawDishLabels) hooks.drawDishLabels(overlay, picture);
    if (!picture.isNull()) {
      const QSize size = view_.PictureSize();
      QImage shown = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
      view_.ShowPicture(shown);
      // An empty folder setting saves nothing: a relative name would land in
      // whatever folder the program was started from.
      if (workPara_->bSavePhoto && !workPara_->sDishPhotoPath.isEmpty()) {
        // The time down to the millisecond is the file name, which keeps the photos of successive
        // trays apart.
        const QString file = QDir(workPara_->sDishPhotoPath)
                                 .filePath(QDateTime::currentDateTime().toString(
                                     QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz")) +
                                           QStringLiteral(".jpg"));
        // Written from a copy on a worker: the disk never holds up the GUI.
        env_.pool->Post(env_.pool, [shown, file] {
          if (!shown.save(file, "JPG"))
            WriteLog(LOG_WARN, QStringLiteral("Working: the tray photo %1 was not saved").arg(file));
        });
      }
      if (hooks.setTrayPicture && hooks.trayPictureSize) {
        const QSize displaySize = hooks.trayPictureSize();
        if (!displaySize.isEmpty())
          hooks.setTrayPicture(picture.scaled(displaySize, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB32));
      }
    }
    // The totals go first: in a run mode other than 0, EvaluateState marks the order paid, and
    // UpdateTotals then no longer sends the sum to the customer display.
    UpdateTotals();
    EvaluateState();
    if (state_.UnknownDish() && state_.FacePayMode.load() == 1 && payThread_)
      payThread_->FaceRecogOff();
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("ProcessRecognition: %1").arg(QString::fromLocal8Bit(e.what())));
  }
}

void TCheckoutCore::ShowCameraFrame() {
  if (state_.bScreenPaused.load() || env_.engine == nullptr) return;
  QImage picture;
  {
    // displayLock_ is taken before FrameLock. Both end with the block, so the drawing below does
    // not hold up whoever writes the frames.
    std::lock_guard display(displayLock_);
    std::lock_guard frame(env_.engine->FrameLock);
    picture = env_.engine->FrameBitmap.copy();
  }
  if (picture.isNull()) return;
  view_.ShowPicture(picture);
  const TCheckoutHooks& hooks = CheckoutHooks();
  if (hooks.setTrayPicture) hooks.setTrayPicture(picture);
}

void TCheckoutCore::ShowLoading(intptr_t data) {
  if (state_.bScreenPaused.load()) return;
  // Values other than 0 and 1 leave the sign as it is.
  if (data == 0) view_.ShowLoading(false);
  if (data == 1) view_.ShowLoading(true);
}

// ---- order ----

void TCheckoutCore::UpdateTotals() {
  const TWordLists lines = state_.WorkLists();
  const Money total = state_.TotalMoney();
  const Money quantity = state_.TotalQuantity();
  SendBasketText();
  view_.ShowOrder(lines);
  view_.ShowCount(quantity.FormatShort());
  view_.ShowMoney(total.Format2());
  // While an order is paid or held as paid, the customer display keeps its amount. The basket text
  // and the operator's own figures are refreshed regardless.
  if (!state_.bPaid.load() && !state_.bPaidHold.load() && hDisplay.load() != nullptr) {
    // The first field once carried the address of the lines; the display
    // reads none of it.
    SendDisplay(WM_DISPLAYCMD, 1,
                QStringLiteral("0|%1|%2|0").arg(total.Format2(), quantity.FormatShort()));
  }
}

void TCheckoutCore::SendBasketText() {
  SendDisplay(WM_DISPLAYCMD, 16, BasketText(state_.WorkLists()));
}

void TCheckoutCore::ClearOrder() { state_.ClearOrder(); }

void TCheckoutCore::CancelTerminalWaits(bool dsInCardModeOnly) {
  const TCheckoutPayment& payment = CheckoutPayment();
  const bool cardMode = state_.FacePayMode.load() == 0;
  // For type 1 the wait is skipped in just one case: face mode with dsInCardModeOnly set. Type 3
  // ignores the flag.
  if (workPara_->iTypeIndex == 1 && (cardMode || !dsInCardModeOnly)) {
    if (auto ds = payment.DSPos()) ds->CancelWait();
  }
  if (workPara_->iTypeIndex == 3) {
    if (auto pos = payment.TovkPos()) pos->CancelWait();
  }
}

bool TCheckoutCore::ResetOrder() {
  // Returns false, with the order untouched, while a payment runs; state_.ResetOrder below can
  // refuse as well. CancelOrder relies on the result to fall back to clearing by hand.
  if (state_.Paying()) return false;
  try {
    CancelTerminalWaits(true);
    if (payThread_) payThread_->FaceRecogOff();
    FaceAccountID.Clear();
    state_.PayState.store(0);
    // What waits on the old order goes with it.
    for (platform::JobHandle job : recognitionJobs_) env_.pool->Clear(job);
    recognitionJobs_.clear();
    if (!state_.ResetOrder()) return false;
    UpdateTotals();
    EvaluateState();
    return true;
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("ResetOrder: %1").arg(QString::fromLocal8Bit(e.what())));
    return false;
  }
}

// ---- status ----

bool TCheckoutCore::SetStatus(int code) {
  // Code 6 is not remembered, so WMSuspend can bring back the status from before the pause. For
  // example, 40, then a pause, then a resume shows 40 again.
  if (code != 6) state_.LastStatus.store(code);
  const bool changed = code != lastShownStatus_;
  lastShownStatus_ = code;
  const TStatusRow row = StatusRow(code);
  const QString text = Text(0, row.text);
  view_.ShowBanner(row.color, text);
  if (!row.known) UpdateTotals();
  // Only the prompt depends on the change: a repeated code redraws the banner and is sent to the
  // display again, but is not spoken twice.
  if (changed && voice_) voice_->Play(text);
  // The fields are show flag, colour and text. With a separate customer screen the text comes from
  // table 1, otherwise from table 0 like the operator's banner.
  SendDisplay(WM_DISPLAYCMD, 0,
              QStringLiteral("%1|%2|%3")
                  .arg(row.showFlag)
                  .arg(row.color)
                  .arg(workPara_->bDoubleScreen ? Text(1, row.text) : text));
  return true;
}

bool TCheckoutCore::EvaluateState() {
  // Paid wins over the lines. While the tray is still there nothing more happens; once it has
  // gone, the flags fall and the timer gives the paid display its last 3 seconds.
  if (state_.bPaid.load()) {
    state_.bReadyToPay.store(false);
    if (!state_.bPlateOn.load()) {
      state_.bPaid.store(false);
      state_.bPaidHold.store(false);
      tmrDelay_->start();
    }
    return true;
  }
  const bool unknown = state_.UnknownDish();
  if (state_.WorkLists().empty()) {
    state_.bReadyToPay.store(false);
    // An empty order can still have an unknown dish, when no region of the tray gave a line; that
    // shows 41 instead of the idle status 0.
    SetStatus(unknown ? 41 : 0);
    return true;
  }
  state_.bReadyToPay.store(true);
  if (unknown) {
    SetStatus(41);
  } else if (workPara_->iRunMode != 0) {
    // Outside run mode 0 there is no payment step: a complete order counts as paid at once, so the
    // next evaluation takes the paid branch above.
    state_.bPaid.store(true);
    state_.bPaidHold.store(true);
    SetStatus(43);
  } else {
    // 40 is shown in face mode, 1 in card mode.
    SetStatus(state_.FacePayMode.load() == 1 ? 40 : 1);
  }
  return true;
}

// ---- operator actions ----

void TCheckoutCore::Act_ListClear() {
  const TRunPara& para = *workPara_;
  if (para.iRunMode == 1) {
    CancelOrder();
    return;
  }
  // While a QR payment is pending, the clear does nothing at all.
  if (state_.bQrPending.load()) return;
  TDevicePayThread* thread = payThread_.get();
  const bool paying = state_.Paying();
  if (para.iTypeIndex == 1) {
    // The thread is halted around the cancel and started again below, whether or not the order was
    // cleared.
    if (thread) {
      thread->CancelRequested.store(true);
      thread->StopWork();
    }
    // A cancel while a payment runs keeps the payment and the order, as
    // backing out of the cancel warning does.
    if (!paying) {
      CancelOrder();
      if (thread) thread->FaceRecogOff();
      // The mode has to be read before command 13 is sent, because that command can switch it back
      // to the start mode.
      if (state_.FacePayMode.load() == 0) {
        if (auto ds = CheckoutPayment().DSPos()) ds->CancelWait();
      }
      platform::SendMessage(this, WM_WORKNOTIFY, 13);
      SendDisplay(WM_DISPLAYCMD, 15);
    }
    if (thread) {
      thread->CancelRequested.store(false);
      thread->StartWork();
    }
    view_.BringToFront();
    return;
  }
  if (paying) return;
  if (thread) thread->FaceRecogOff();
  // Type 3 is told to stop waiting only while it waits for a PIN.
  if (para.iTypeIndex == 3 && state_.bPosWaitPin.load()) {
    if (auto pos = CheckoutPayment().TovkPos()) pos->CancelWait();
  }
  platform::SendMessage(this, WM_WORKNOTIFY, 13);
  SendDisplay(WM_DISPLAYCMD, 15);
  if (thread) {
    thread->StopWork();
    thread->CancelRequested.store(true);
  }
  // A paid order is not cancelled here; it ends through the paid display and its timer.
  if (!state_.bPaidHold.load() && !state_.bPaid.load()) {
    CancelOrder();
    if (thread) thread->CancelRequested.store(false);
  }
  if (thread) thread->StartWork();
}

void TCheckoutCore::PngBtn_CancelClick() {
  Act_ListClear();
  // Set after the clearing, so that lifting the tray afterwards does not show status 4.
  state_.bOperatorCancelled.store(true);
}

void TCheckoutCore::CancelOrder() {
  WriteLog(LOG_MSG, QStringLiteral("取消操作"));
  platform::SendMessage(this, WM_WORKNOTIFY, 6, 0);
  // Without an injected pause this sleeps on the calling thread, so the GUI stands still for 200
  // ms.
  Pause(200);
  if (env_.engine) env_.engine->FrameEnabled.store(true);
  state_.SetUnknownDish(false);
  // The flags fall before ResetOrder, since the EvaluateState inside it would otherwise treat the
  // order as paid and start the timer.
  state_.bPaid.store(false);
  state_.bPaidHold.store(false);
  state_.bReadyToPay.store(false);
  state_.PayState.store(0);
  // A claimed payment keeps its own copy of the lines and ends itself.
  if (!ResetOrder()) {
    ClearOrder();
    UpdateTotals();
    EvaluateState();
  }
  platform::SendMessage(this, WM_WORKNOTIFY, 8, 0, QString());
}

void TCheckoutCore::Act_W_Exit() {
  const TRunPara& para = *workPara_;
  if (para.iTypeIndex == 1) {
    if (state_.FacePayMode.load() == 1) {
      if (payThread_) payThread_->FaceRecogOff();
    } else if (auto ds = CheckoutPayment().DSPos()) {
      ds->CancelWait();
    }
  } else if (para.iTypeIndex == 3) {
    if (auto pos = CheckoutPayment().TovkPos()) pos->CancelWait();
  }
  if (bUseVexa.load() && payThread_) payThread_->FaceRecogOff();
  // The screen stays open while an order is being paid or its paid display is held. WMDisplayCmd
  // relies on this check when the display is told to close.
  if (state_.bPaid.load() || state_.bPaidHold.load() || state_.Paying()) return;
  platform::SendMessage(this, WM_WORKNOTIFY, 6, 0);
  ResetOrder();
  view_.CloseScreen();
}

// ---- window messages ----

qintptr TCheckoutCore::WndProc(const platform::TWinMessage& message) {
  switch (message.msg) {
    case WM_WORKNOTIFY: WMWorkNotify(message.wParam, message.lParam, message.text); break;
    case WM_WORKSUSPEND: WMSuspend(message.wParam); break;
    case WM_DISPLAYCMD:
      // Display commands count only when this screen is its own customer display; otherwise they
      // are ignored.
      if (ownDisplay_) WMDisplayCmd(message.wParam, message.text);
      break;
    default: break;
  }
  return 0;
}

void TCheckoutCore::WMWorkNotify(quintptr command, qintptr number, const QString& text) {
  switch (command) {
    // Only the low byte of the number is used as the status code.
    case 0: SetStatus(static_cast<uint8_t>(number)); break;
    case 8: view_.ShowMessageLine(text); break;
    case 10: view_.SetInputEnabled(false); break;
    case 11: view_.SetInputEnabled(true); break;
    case 12: FaceAccountID.Set(text); break;
    case 13: {
      // Goes back to the start mode and does nothing if it is already in force. Started in 1 and
      // now in 0, the mode becomes 1 and the button reads 刷卡支付.
      const uint8_t mode = state_.FacePayMode.load();
      if (mode == state_.FacePayModeStart.load()) break;
      const uint8_t other = mode == 0 ? 1 : 0;
      state_.FacePayMode.store(other);
      view_.SetPayModeButton(other == 0 ? QStringLiteral("刷脸支付") : QStringLiteral("刷卡支付"),
                             workPara_->bUseFace);
      break;
    }
    case 53:
      ShowIconFile(ICheckoutView::Icon::OneCard,
                   bYKTOffline.load() ? QStringLiteral("ServerErr.png") : QStringLiteral("Server.png"),
                   lastServerIcon_);
      if (bUseVexa.load()) {
        ShowIconFile(ICheckoutView::Icon::FacePass,
                     bVexaOffline.load() ? QStringLiteral("WxErr.png") : QStringLiteral("Wx.png"),
                     lastVexaIcon_);
      }
      break;
    default: break;
  }
}

void TCheckoutCore::ShowIconFile(ICheckoutView::Icon icon, const QString& name, QString& last) {
  const QString file = TFilePath::SystemPngPath() + name;
  if (file == last || !QFileInfo(file).isFile()) return;
  // The name is remembered only after the view has shown the icon, so a missing or refused file is
  // tried again at the next command 53.
  if (view_.ShowIcon(icon, file)) last = file;
}

void TCheckoutCore::UpdateLocalIcon(bool force) {
  const int ok = bLocalDBOK.load() ? 1 : 0;
  // lastLocalState_ starts at -1, which matches neither state, so the first call draws the icon
  // even without force.
  if (!force && ok == lastLocalState_) return;
  lastLocalState_ = ok;
  const QString file =
      TFilePath::SystemPngPath() + (ok ? QStringLiteral("Local.png") : QStringLiteral("LocalErr.png"));
  if (QFileInfo(file).isFile()) view_.ShowIcon(ICheckoutView::Icon::Local, file);
}

void TCheckoutCore::WMSuspend(quintptr command) {
  if (command == 0) {
    state_.bScreenPaused.store(true);
    SetStatus(6);
  } else {
    state_.bScreenPaused.store(false);
    SetStatus(state_.LastStatus.load());
  }
}

void TCheckoutCore::WMDisplayCmd(quintptr command, const QString& text) {
  const TOwnDisplayAction action = ReadOwnDisplayCommand(command, text);
  switch (action.kind) {
    case TOwnDisplayAction::Kind::Money: view_.ShowMoney(action.money); break;
    case TOwnDisplayAction::Kind::Show: view_.ShowScreen(); break;
    // Closing goes through the exit's guards, so a payment is never cut off.
    case TOwnDisplayAction::Kind::Close: Act_W_Exit(); break;
    case TOwnDisplayAction::Kind::None: break;
  }
}

void TCheckoutCore::tmrDelayTimer() {
  // Both flags fall first: UpdateTotals sends the sum to the customer display again only when
  // neither is set, and EvaluateState would otherwise take the paid branch.
  state_.bPaidHold.store(false);
  state_.bPaid.store(false);
  UpdateTotals();
  SendDisplay(WM_DISPLAYCMD, 2, QStringLiteral("  |0.00"));
  SendDisplay(WM_DISPLAYCMD, 15);
  EvaluateState();
  if (env_.engine) env_.engine->FrameEnabled.store(true);
  // The timer repeats, so without this stop the reset would run again every 3 seconds.
  tmrDelay_->stop();
}
