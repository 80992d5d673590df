/*
 * Runs a worker thread that repeats a synchronization pass once a period has gone by since the
 * last one ended. Execute waits in short steps, so it notices a pause or a stop between passes,
 * while SyncOnce runs a pass to its end. The owner's thread and the worker share the atomic pause
 * flag and pass counter, and a stop request travels through the jthread's token. After
 * construction lastSync_ belongs to the worker alone and needs no lock.
 */
#include "shell/menu/SyncThread.h"

#include "Public/LogUtils.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/BAWLists.h"
#include "datastore/Waress.h"
#include "shell/menu/MenuServer.h"
#include "shell/menu/MenuSource.h"

#include <QString>

namespace {

constexpr std::chrono::milliseconds kIdleStep{500};
constexpr std::chrono::milliseconds kAfterPass{100};

QString Counts(int updated, int added, int deleted) {
  return QStringLiteral("更新[%1] 添加[%2] 删除[%3]").arg(updated).arg(added).arg(deleted);
}

}  // namespace

TSyncThread::TSyncThread(bool paused, std::shared_ptr<Twaress> waress,
                         std::shared_ptr<TArrangeDishs> arrange, std::chrono::milliseconds period,
                         std::shared_ptr<TBAWLists> cards)
    : waress_(std::move(waress)),
      arrange_(std::move(arrange)),
      cards_(std::move(cards)),
      period_(period),
      paused_(paused),
      lastSync_(std::chrono::steady_clock::now()) {
  // Started in the body, when the other members are ready for Execute to read.
  thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

TSyncThread::~TSyncThread() {
  Terminate();
  WaitFor();
}

void TSyncThread::Terminate() {
  // This alone ends a wait in Sleep, which hands the token to wake_. A notification would not, as
  // the predicate there stays false.
  thread_.request_stop();
  wake_.notify_all();
}

void TSyncThread::WaitFor() {
  // A thread joining itself would deadlock or throw, so a call from the worker returns at once. So
  // does a second call after the join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Does not interrupt a running pass. lastSync_ is left alone, so a pass that fell due during a
// pause starts soon after resuming.
void TSyncThread::SetPaused(bool paused) { paused_.store(paused); }

bool TSyncThread::Sleep(std::stop_token stop, std::chrono::milliseconds time) {
  std::unique_lock lock(waitLock_);
  // The constant false predicate makes spurious wake-ups go back to waiting.
  wake_.wait_for(lock, stop, time, [] { return false; });
  return !stop.stop_requested();
}

void TSyncThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (paused_.load()) {
      if (!Sleep(stop, kIdleStep)) break;
      continue;
    }
    const auto due = lastSync_ + period_;
    const auto now = std::chrono::steady_clock::now();
    if (now < due) {
      // Never longer than the idle step, so that a pause takes effect soon.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
      // The cast drops fractions, so 0.4 ms left would become a wait of zero and the loop would
      // spin; the extra millisecond prevents that. With 1200 ms left the waits are 500, 500 and
      // about 201 ms.
      if (!Sleep(stop, std::min(left + std::chrono::milliseconds(1), kIdleStep))) break;
      continue;
    }
    SyncOnce();
    if (!Sleep(stop, kAfterPass)) break;
  }
}

void TSyncThread::SyncOnce() {
  bSyncBusy.store(true);
  try {
    // A step that fails ends the pass without counts, as if it had not run;
    // the next pass comes a period later.
    int updated = 0, added = 0, deleted = 0;
    bool passed = true;
    if (waress_) {
      WriteLog(LOG_MSG, QStringLiteral("*** Twaress synchronize begin ..."));
      // A step reports failure through passed, which starts as true; the later steps run only
      // while it stays true.
      waress_->CheckSync(updated, added, deleted, &passed);
      if (passed) {
        WriteLog(LOG_MSG, QStringLiteral("*** Twaress synchronize end ...") +
                              Counts(updated, added, deleted));
      }
    }
    if (passed && arrange_) {
      WriteLog(LOG_MSG, QStringLiteral("*** TArrangeDishs synchronize begin ..."));
      arrange_->CheckSync(updated, added, deleted, &passed);
      if (passed) {
        WriteLog(LOG_MSG, QStringLiteral("*** TArrangeDishs synchronize end ...") +
                              Counts(updated, added, deleted));
      }
    }
    // Card lists that did not load at the start are tried again; offline
    // card payments wait for them.
    if (passed && cards_ && !cards_->Loaded()) {
      WriteLog(LOG_MSG, QStringLiteral(" FBAWLists.LoadFromDB"));
      if (!cards_->LoadFromDB()) {
        WriteLog(LOG_ERROR, QStringLiteral(" FBAWLists.LoadFromDB 失败：黑白名单仍未加载"));
      }
    }
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("TSyncThread: ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    WriteLog(LOG_ERROR, QStringLiteral("TSyncThread: unknown exception"));
  }
  // Called after failed passes too, while bSyncBusy is still set.
  MenuDataChanged();
  bSyncBusy.store(false);
  // Taken at the end, so a pass of 5 s with a 30 s period puts about 35 s between two starts.
  lastSync_ = std::chrono::steady_clock::now();
  // Counted last: whoever sees the new count knows that this pass has already cleared bSyncBusy.
  passes_.fetch_add(1);
}
