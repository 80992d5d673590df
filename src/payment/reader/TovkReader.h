#pragma once
// The counter's card reader over its vendor library. The card's payment
// sector and its key come from the card configuration (Para/CSConfig.occ's
// sector byte, 0 meaning sector 3, and its scrambled key, unscrambled with
// the installation key CardKeyPassPhrase); without a stored key the
// installation key CardDefaultSectorKey opens the sector. A key that is
// needed and missing fails the sector read and the debit with a message
// naming it; reading the physical number needs no key.

#include "payment/reader/CardBase.h"
#include "payment/reader/CardRecord.h"
#include "payment/reader/ReaderLibrary.h"

#include <QByteArray>
#include <QStringView>

#include <memory>
#include <optional>

struct TRunPara;

namespace payment {

// The operator's message line when the reader library cannot be loaded.
inline constexpr QStringView kReaderLibraryMissingText = u"读卡器库无法加载";

class TTovkReader : public TCardBase {
 public:
  // Opens the reader (OpenComport) at once.
  TTovkReader(int port, std::shared_ptr<TCardReaderLibrary> library);
  // Closes the port, then the base writes the message list.
  ~TTovkReader() override;

  bool OpenComport() override;
  void CloseComport() override;
  bool SelectCard() override;
  bool ReadCard(bool physicalOnly) override;
  int Pay(Money amount) override;

 private:
  struct TSectorAccess {
    int sector = 3;
    QByteArray key;
  };
  // The sector and key of the card configuration; none (with a message
  // naming the missing installation key) when no key can be had.
  std::optional<TSectorAccess> SectorAccess();
  // Logs the parameters (the key as asterisks) and hands them to the
  // library.
  bool SetParameters(const TSectorAccess& access);
  // Sets the parameters and reads the card's record into `raw` and
  // `record`; its card number, name, balance and use counter become the
  // reader's. Failures are messages beginning with `errorPrefix`.
  bool ReadRecord(TCustomerCard& raw, TCardRecord& record, const QString& errorPrefix);

  std::shared_ptr<TCardReaderLibrary> FLib;
};

// The reader of the payment thread for device kinds 0 and 2: on the port of
// sReaderPort, over the library sReaderLib names. Null when the library
// cannot be loaded (the main log says why; the thread shows
// kReaderLibraryMissingText and takes no card payments).
std::unique_ptr<TTovkReader> MakeTovkReader(const TRunPara& para);

}  // namespace payment
