#pragma once
// The card reader's vendor library (payment/vendor/CardReader.h), loaded
// from the file the setting sReaderLib names. The library keeps the state of
// its ports for the whole process, so every call into it, from whichever
// reader or thread, goes through one lock.

#include "payment/common/VendorLibrary.h"
#include "payment/vendor/CardReader.h"

#include <QString>

#include <memory>

namespace payment {

class TCardReaderLibrary {
 public:
  // Null, with an error line in the main log that names the file or the
  // missing functions, when the library cannot be loaded.
  static std::shared_ptr<TCardReaderLibrary> Load(const QString& setting);

  void GetReadCardPort(int32_t* status, int32_t port);
  void CloseReadCardPort(int32_t port);
  bool ReadIdCard(uint32_t* serial, uint32_t* second, int32_t port);
  bool SetReadPram(int32_t sector, int32_t keyType, const char* key, int32_t port);
  int32_t ReadIcCardMessage(TCustomerCard* card, int32_t port);
  int32_t WriteICCardMessage(const TCustomerCard* card, int32_t port);

 private:
  TCardReaderLibrary() = default;

  TVendorLibrary FLib;
  TGetReadCardPort FGetReadCardPort = nullptr;
  TCloseReadCardPort FCloseReadCardPort = nullptr;
  TReadIdCard FReadIdCard = nullptr;
  TSetReadPram FSetReadPram = nullptr;
  TReadIcCardMessage FReadIcCardMessage = nullptr;
  TWriteICCardMessage FWriteICCardMessage = nullptr;
};

}  // namespace payment
