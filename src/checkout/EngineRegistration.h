#pragma once
// The checkout's registration with the recognition engine, in eight steps:
// detect, plate and menu registration, hello, region, meal page, frame shared
// memory, WebSocket. A step runs only once the one before it succeeded; the
// HTTP steps run on a worker thread and the WebSocket step on the GUI thread,
// ending on its result, so the GUI never waits for the engine. A failed step
// is tried again one second later, from that step, for as long as the
// registration lives.

#include <QObject>
#include <QPointer>

#include <atomic>

class TEKTO;
namespace platform {
class WorkerPool;
}

class TEngineRegistration : public QObject {
  Q_OBJECT

 public:
  // Lives on the GUI thread; `engine` may be none (nothing happens).
  TEngineRegistration(TEKTO* engine, platform::WorkerPool* pool, QObject* parent = nullptr);
  // Drops the pending steps and waits for one that runs (at most the
  // engine's time-outs).
  ~TEngineRegistration() override;

  // Runs the steps from the first one not done yet, after `delayMs`.
  void Start(int delayMs);
  // How many steps have succeeded, 0..8.
  int EngineStage() const { return stage_.load(); }

  static constexpr int kSteps = 8;
  static constexpr int kRetryMs = 1000;

 private:
  void ConnectEngine();            // GUI thread
  void RunHttpStep(int step);      // worker
  void RunWebSocketStep();         // GUI thread
  void Next(int step, int pauseMs);
  void Failed();

  TEKTO* engine_;
  platform::WorkerPool* pool_;
  std::atomic<int> stage_{0};
};
