// The one-card receive path over arbitrary bytes, cut into pieces of the
// size the first byte says: the ring, the frame extraction, the packet
// check, the log masking and every handler, on a context without a
// database and with a PC clock that is never set.
#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/BAWLists.h"
#include "payment/onecard/OneCardLink.h"
#include "platform/SystemClock.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

class NoTransport final : public onecard::ICardTransport {
 public:
  void SynchFunc(TReceive) override {}
  void SetSocket(const QString&, uint16_t, int) override {}
  bool OnSend(const QString&) override { return true; }
  void Close() override {}
};

class NoClock final : public platform::TSystemClock {
 public:
  bool SetLocalTime(const QDateTime&) override { return false; }
  void BroadcastTimeChange() override {}
};

TAppRunClass* context = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir home;
  TFilePath::SetAppPath(home.path());
  SetDebugSink({});
  platform::SetSystemClock(std::make_shared<NoClock>());
  context = new TAppRunClass();
  context->FBAWLists = std::make_shared<TBAWLists>(nullptr);
  AppRunClass = context;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = data[0] % 32 + 1;
  onecard::TOneCardLink::TOptions options;
  options.heartbeatPause = std::chrono::milliseconds(0);
  options.adapters = [](onecard::TAdapterInfo& a) {
    a = {QStringLiteral("10.0.0.2"), QStringLiteral("0A0B0C0D0E0F"), QStringLiteral("10.0.0.1"),
         QStringLiteral("255.255.255.0")};
    return true;
  };
  onecard::TOneCardLink link(std::make_shared<NoTransport>(), options);
  link.Attach(*context);
  link.SendConsumption(QStringLiteral("10002"), Money::FromCents(1234));
  for (size_t at = 1; at < size; at += step) {
    const size_t n = std::min(step, size - at);
    link.OnCardServerData(
        onecard::BytesToHex(QByteArrayView(reinterpret_cast<const char*>(data + at), n)));
  }
  (void)link.Answer();
  return 0;
}
