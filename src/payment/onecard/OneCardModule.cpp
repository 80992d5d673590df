/*
 * Keeps one shared link behind a mutex and gives it to its users as shared pointers, so a link
 * taken by a running thread outlives the module's own reference. The start stores the link before
 * the thread slot is added, because the slot's two functions look it up again each time they run.
 * The end goes the other way: slot, payment side, then the link itself.
 */
#include "payment/onecard/OneCardModule.h"

#include "payment/common/PaymentServices.h"
#include "payment/onecard/UploadThread.h"

#include <mutex>

namespace onecard {
namespace {

const QString kThreadName = QStringLiteral("TUPLoadThread");

std::mutex moduleLock;
std::shared_ptr<TOneCardLink> moduleLink;

// The link thread working on one context: attached when made, detached once
// it has stopped and the socket is closed.
class TContextUploadThread final : public TBackgroundThread {
 public:
  TContextUploadThread(std::shared_ptr<TOneCardLink> link, TAppRunClass& context)
      : FLink(std::move(link)), FAttached((FLink->Attach(context), true)), FThread(false, *FLink) {}
  // Joins without asking the loop to stop, so Terminate must come first; otherwise this waits for
  // as long as the loop runs.
  ~TContextUploadThread() override { WaitFor(); }
  void Terminate() override { FThread.Terminate(); }
  void WaitFor() override {
    FThread.WaitFor();
    FLink->Detach();
  }

 private:
  std::shared_ptr<TOneCardLink> FLink;
  // Members are initialised in this order: the comma expression runs Attach here, before FThread's
  // constructor resets the link and connects.
  bool FAttached;
  TUPLoadThread FThread;
};

}  // namespace

void InitOneCardModule() {
  auto link = std::make_shared<TOneCardLink>(std::make_shared<TCardSocket>());
  {
    std::lock_guard guard(moduleLock);
    moduleLink = link;
  }
  payment::PaymentServices().SetOneCard(link);
  AddProgramThread(OneCardThreadSlot());
}

void FinalizeOneCardModule() {
  RemoveProgramThread(kThreadName);
  payment::PaymentServices().SetOneCard(nullptr);
  std::shared_ptr<TOneCardLink> link;
  {
    std::lock_guard guard(moduleLock);
    // Taken out under the lock but closed outside it, so OneCardLink() callers don't wait for the
    // socket.
    link.swap(moduleLink);
  }
  if (link) {
    link->Transport().Close();
    link->Detach();
  }
}

std::shared_ptr<TOneCardLink> OneCardLink() {
  std::lock_guard guard(moduleLock);
  return moduleLink;
}

TThreadSlot OneCardThreadSlot() {
  TThreadSlot slot;
  slot.name = kThreadName;
  slot.startOrder = 4;
  slot.stopOrder = 3;
  slot.condition = [](const TRunPara& para, const TAppRunClass&) {
    return para.bUseYKT && para.iConnSystemFlow == 0 && OneCardLink() != nullptr;
  };
  slot.create = [](TAppRunClass& ctx) -> std::unique_ptr<TBackgroundThread> {
    auto link = OneCardLink();
    // The link may have been withdrawn since the condition was checked.
    if (!link) return nullptr;
    return std::make_unique<TContextUploadThread>(std::move(link), ctx);
  };
  return slot;
}

}  // namespace onecard
