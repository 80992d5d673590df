/*
 * Binds the six functions of the card reader library by name and forwards calls to them. Load is
 * the way to get an object, and it hands one out only after the library accepted the whole list of
 * names, so the forwarding methods use their pointers without a null check. The lock covers a
 * single call; keeping SetReadPram ahead of the ReadIcCardMessage that depends on it is up to the
 * caller.
 */
#include "payment/reader/ReaderLibrary.h"

#include "Public/LogUtils.h"

#include <mutex>

namespace payment {

namespace {

// Built on first use, which C++ makes thread-safe, so no start-up order between source files
// matters.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::shared_ptr<TCardReaderLibrary> TCardReaderLibrary::Load(const QString& setting) {
  // Plain new, because make_shared cannot reach the private constructor.
  std::shared_ptr<TCardReaderLibrary> lib(new TCardReaderLibrary);
  if (!lib->FLib.Load(setting, {"GetReadCardPort", "CloseReadCardPort", "ReadIdCard", "SetReadPram",
                                "ReadIcCardMessage", "WriteICCardMessage"})) {
    WriteLog(LOG_ERROR, QStringLiteral(" TTovkReader: the card reader library (sReaderLib) is not "
                                       "usable: %1")
                            .arg(lib->FLib.Error()));
    return nullptr;
  }
  lib->FGetReadCardPort = lib->FLib.Function<TGetReadCardPort>("GetReadCardPort");
  lib->FCloseReadCardPort = lib->FLib.Function<TCloseReadCardPort>("CloseReadCardPort");
  lib->FReadIdCard = lib->FLib.Function<TReadIdCard>("ReadIdCard");
  lib->FSetReadPram = lib->FLib.Function<TSetReadPram>("SetReadPram");
  lib->FReadIcCardMessage = lib->FLib.Function<TReadIcCardMessage>("ReadIcCardMessage");
  lib->FWriteICCardMessage = lib->FLib.Function<TWriteICCardMessage>("WriteICCardMessage");
  return lib;
}

void TCardReaderLibrary::GetReadCardPort(int32_t* status, int32_t port) {
  // The mutex is not recursive: a forwarding method that called another one under its guard would
  // deadlock.
  std::lock_guard guard(LibraryLock());
  FGetReadCardPort(status, port);
}

void TCardReaderLibrary::CloseReadCardPort(int32_t port) {
  std::lock_guard guard(LibraryLock());
  FCloseReadCardPort(port);
}

bool TCardReaderLibrary::ReadIdCard(uint32_t* serial, uint32_t* second, int32_t port) {
  std::lock_guard guard(LibraryLock());
  return FReadIdCard(serial, second, port) != 0;
}

bool TCardReaderLibrary::SetReadPram(int32_t sector, int32_t keyType, const char* key,
                                     int32_t port) {
  std::lock_guard guard(LibraryLock());
  return FSetReadPram(sector, keyType, key, port) != 0;
}

int32_t TCardReaderLibrary::ReadIcCardMessage(TCustomerCard* card, int32_t port) {
  std::lock_guard guard(LibraryLock());
  return FReadIcCardMessage(card, port);
}

int32_t TCardReaderLibrary::WriteICCardMessage(const TCustomerCard* card, int32_t port) {
  std::lock_guard guard(LibraryLock());
  return FWriteICCardMessage(card, port);
}

}  // namespace payment
