#include "platform/WindowMessages.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// One queued send. Its own lock and condition keep the waiting sender apart
// from the registry lock, so that finishing a call never needs the registry.
struct Call {
  std::mutex lock;
  std::condition_variable_any done;
  TWinMessage message;
  bool finished = false;
  TSendResult outcome;

  void Finish(TSendResult result) {
    {
      std::lock_guard guard(lock);
      if (finished) return;
      finished = true;
      outcome = result;
    }
    done.notify_all();
  }
};

// Ends the call as failed when the queued work is dropped unrun (its target
// was destroyed before the event loop reached it).
struct DropGuard {
  explicit DropGuard(std::shared_ptr<Call> c) : call(std::move(c)) {}
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;
  ~DropGuard() { call->Finish({}); }
  std::shared_ptr<Call> call;
};

}  // namespace

struct TMessagePort::State {
  QObject* owner = nullptr;
  TMessageHandler handler;
  std::atomic<bool> closed{false};
  // Calls queued to this port and not yet known to be finished; guarded by
  // the registry lock.
  std::vector<std::weak_ptr<Call>> pending;
};

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<QObject*, std::shared_ptr<TMessagePort::State>> ports;
  std::atomic<bool> down{false};
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

// With the registry lock held.
void ReleaseWaiters(TMessagePort::State& port) {
  for (const auto& weak : port.pending) {
    if (auto call = weak.lock()) call->Finish({});
  }
  port.pending.clear();
}

void Forget(TMessagePort::State& port, const Call* call) {
  auto& list = port.pending;
  std::erase_if(list, [call](const std::weak_ptr<Call>& w) {
    const auto c = w.lock();
    return !c || c.get() == call;
  });
}

}  // namespace

TMessagePort::TMessagePort(QObject* owner, TMessageHandler handler)
    : state_(std::make_shared<State>()) {
  state_->owner = owner;
  state_->handler = std::move(handler);
  Registry& reg = Reg();
  std::lock_guard guard(reg.lock);
  auto& slot = reg.ports[owner];
  if (slot) {
    slot->closed.store(true);
    ReleaseWaiters(*slot);
  }
  slot = state_;
}

TMessagePort::~TMessagePort() { Close(); }

void TMessagePort::Close() {
  Registry& reg = Reg();
  std::lock_guard guard(reg.lock);
  if (state_->closed.exchange(true)) return;
  const auto it = reg.ports.find(state_->owner);
  if (it != reg.ports.end() && it->second == state_) reg.ports.erase(it);
  ReleaseWaiters(*state_);
}

TSendResult SendMessage(QObject* target, unsigned msg, quintptr wParam, qintptr lParam,
                        const QString& text, std::stop_token stop) {
  Registry& reg = Reg();
  std::shared_ptr<TMessagePort::State> port;
  std::shared_ptr<Call> call;
  {
    std::lock_guard guard(reg.lock);
    if (!target || reg.down.load()) return {};
    const auto it = reg.ports.find(target);
    if (it == reg.ports.end() || it->second->closed.load()) return {};
    port = it->second;
    // The owner cannot be destroyed while we hold the registry lock: its
    // port's destructor needs the lock first. So asking for its thread and
    // posting to it are safe here.
    if (target->thread() != QThread::currentThread()) {
      call = std::make_shared<Call>();
      {
        std::lock_guard callGuard(call->lock);
        call->message = TWinMessage{msg, wParam, lParam, text};
      }
      std::erase_if(port->pending, [](const std::weak_ptr<Call>& w) { return w.expired(); });
      port->pending.push_back(call);
      auto guardOnDrop = std::make_shared<DropGuard>(call);
      QMetaObject::invokeMethod(
          target,
          [call, port, guardOnDrop] {
            TWinMessage message;
            {
              std::lock_guard callGuard(call->lock);
              if (call->finished) return;
              message = call->message;
            }
            if (port->closed.load() || Reg().down.load()) {
              call->Finish({});
              return;
            }
            const qintptr result = port->handler(message);
            call->Finish({true, result});
          },
          Qt::QueuedConnection);
    }
  }

  if (!call) {
    // Same thread: the handler runs now, as a direct call. A copy, because
    // the handler may close its own port.
    const TMessageHandler handler = port->handler;
    return {true, handler(TWinMessage{msg, wParam, lParam, text})};
  }

  TSendResult outcome;
  {
    std::unique_lock lock(call->lock);
    call->done.wait(lock, stop, [&] { return call->finished; });
    if (!call->finished) {
      // Stopped: the call stays queued but will not run its handler.
      call->finished = true;
    }
    outcome = call->outcome;
  }
  std::lock_guard guard(reg.lock);
  Forget(*port, call.get());
  return outcome;
}

void ShutdownMessages() {
  Registry& reg = Reg();
  std::lock_guard guard(reg.lock);
  reg.down.store(true);
  for (auto& [owner, port] : reg.ports) ReleaseWaiters(*port);
}

void ResumeMessages() {
  Registry& reg = Reg();
  std::lock_guard guard(reg.lock);
  reg.down.store(false);
}

bool MessagesShutDown() { return Reg().down.load(); }

}  // namespace platform
