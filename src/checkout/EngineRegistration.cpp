/*
 * Runs the registration as a chain of pool tasks in which a finished step posts its successor.
 * stage_ counts the finished steps and moves only on success, so after a failure ConnectEngine can
 * resume from it. The tasks are posted with this object as owner, which lets the destructor clear
 * them.
 */
#include "checkout/EngineRegistration.h"

#include "Public/LogUtils.h"
#include "engine/ConnEKTO.h"
#include "platform/WorkerPool.h"

#include <exception>

TEngineRegistration::TEngineRegistration(TEKTO* engine, platform::WorkerPool* pool,
                                         QObject* parent)
    : QObject(parent), engine_(engine), pool_(pool) {}

// The queued tasks hold a bare this, so they have to be gone before the members are.
TEngineRegistration::~TEngineRegistration() { pool_->ClearOwner(this); }

void TEngineRegistration::Start(int delayMs) {
  pool_->PostDelayed(this, int64_t{delayMs} * platform::kTicksPerMs, [this] { ConnectEngine(); },
                     platform::RunOn::Gui);
}

void TEngineRegistration::ConnectEngine() {
  if (engine_ == nullptr) return;
  // With 3 steps done this resumes at step 4; with all 8 done it gives 9 and nothing runs.
  const int next = stage_.load() + 1;
  if (next > kSteps) return;
  if (next == kSteps) {
    RunWebSocketStep();
  } else {
    pool_->Post(this, [this, next] { RunHttpStep(next); });
  }
}

void TEngineRegistration::Failed() {
  pool_->PostDelayed(this, int64_t{kRetryMs} * platform::kTicksPerMs, [this] { ConnectEngine(); },
                     platform::RunOn::Gui);
}

void TEngineRegistration::Next(int step, int pauseMs) {
  stage_.store(step);
  const int64_t pause = int64_t{pauseMs} * platform::kTicksPerMs;
  // After step 7 the next is 8, the WebSocket step on the GUI thread; after step 3, step 4 is
  // posted as an HTTP step.
  if (step + 1 == kSteps) {
    pool_->PostDelayed(this, pause, [this] { RunWebSocketStep(); }, platform::RunOn::Gui);
  } else {
    pool_->PostDelayed(this, pause, [this, step] { RunHttpStep(step + 1); });
  }
}

void TEngineRegistration::RunHttpStep(int step) {
  bool ok = false;
  try {
    switch (step) {
      case 1: ok = engine_->DetectRegister(); break;
      case 2: ok = engine_->PlateRegister(); break;
      case 3: ok = engine_->MenuRegister(); break;
      case 4: ok = engine_->Heartbeat(); break;
      case 5: ok = engine_->GetRegion(); break;
      case 6: ok = engine_->EnterMeal(); break;
      case 7: ok = engine_->Getframeshm(); break;
      default: break;
    }
  } catch (...) {
    // The retry is posted first; the pool then reports what went wrong.
    Failed();
    throw;
  }
  if (!ok) {
    Failed();
    return;
  }
  Next(step, step == 7 ? 150 : 50);
}

void TEngineRegistration::RunWebSocketStep() {
  // The engine holds this callback, not the pool, so ClearOwner does not drop it; the QPointer
  // turns null with the object and a late result is ignored.
  QPointer<TEngineRegistration> self(this);
  engine_->WSConn([self](bool connected) {
    if (!self) return;
    if (!connected) {
      self->Failed();
      return;
    }
    self->stage_.store(kSteps);
    WriteLog(LOG_MSG, QStringLiteral("Ekto Start Succ..."));
  });
}
