#include "payment/pinpad/AskPassword.h"

#include "payment/pinpad/FrmPassword.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>
#include <memory>
#include <mutex>

namespace payment {

namespace {

constexpr unsigned kAskPinMessage = platform::WM_USER + 0x300;

// One request: its pad, and whether its asker stopped waiting.
struct TPinCall {
  std::mutex lock;
  bool stopped = false;
  QPointer<TfrmPassword> pad;  // touched on the GUI thread only
  QString pin;
};

// The GUI thread's end: a receiver that lives on the application's thread
// for the rest of the run and shows the pads asked for.
class TPinPadHost : public QObject {
 public:
  TPinPadHost() : FPort(this, [this](const platform::TWinMessage& m) { return Show(m.wParam); }) {}

  quintptr Register(std::shared_ptr<TPinCall> call) {
    std::lock_guard guard(FLock);
    const quintptr id = ++FLastId;
    FCalls[id] = std::move(call);
    return id;
  }
  void Forget(quintptr id) {
    std::lock_guard guard(FLock);
    FCalls.erase(id);
  }
  // From the asker's stop callback, on whichever thread stopped it.
  void Stop(const std::shared_ptr<TPinCall>& call) {
    {
      std::lock_guard guard(call->lock);
      call->stopped = true;
    }
    QMetaObject::invokeMethod(
        this,
        [call] {
          if (call->pad) call->pad->reject();
        },
        Qt::QueuedConnection);
  }

 private:
  qintptr Show(quintptr id) {
    std::shared_ptr<TPinCall> call;
    {
      std::lock_guard guard(FLock);
      const auto it = FCalls.find(id);
      if (it != FCalls.end()) call = it->second;
    }
    if (!call || FShowing) return 0;
    std::unique_ptr<TfrmPassword> pad;
    {
      std::lock_guard guard(call->lock);
      if (call->stopped) return 0;
      pad = std::make_unique<TfrmPassword>();
      call->pad = pad.get();
    }
    FShowing = true;
    const int result = pad->exec();
    FShowing = false;
    if (result != QDialog::Accepted) return 0;
    std::lock_guard guard(call->lock);
    call->pin = pad->PinText();
    return 1;
  }

  platform::TMessagePort FPort;
  std::mutex FLock;
  std::map<quintptr, std::shared_ptr<TPinCall>> FCalls;
  quintptr FLastId = 0;
  bool FShowing = false;  // GUI thread only
};

TPinPadHost* Host() {
  static TPinPadHost* host = [] {
    auto* made = new TPinPadHost;
    made->moveToThread(QCoreApplication::instance()->thread());
    return made;
  }();
  return host;
}

}  // namespace

TPinAnswer AskPassword(std::stop_token stop) {
  TPinAnswer answer;
  if (stop.stop_requested() || QCoreApplication::instance() == nullptr) return answer;
  TPinPadHost* host = Host();
  auto call = std::make_shared<TPinCall>();
  const quintptr id = host->Register(call);
  platform::TSendResult sent;
  {
    std::stop_callback onStop(stop, [host, call] { host->Stop(call); });
    sent = platform::SendMessage(host, kAskPinMessage, id, 0, {}, stop);
  }
  host->Forget(id);
  if (sent.delivered && sent.result == 1 && !stop.stop_requested()) {
    std::lock_guard guard(call->lock);
    answer.PinCancelled = false;
    answer.Pin = call->pin;
  }
  return answer;
}

}  // namespace payment
