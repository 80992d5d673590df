/*
 * Drives the card reader through its library: it opens or searches for the port, reads the card's
 * serial and payment record, and debits the card by writing the changed record back. ReadCard and
 * Pay share ReadRecord, which fetches the sector key, sets the parameters and checks the record
 * before the reader's own figures change. Pay reads the card afresh and does not rely on an
 * earlier ReadCard. Outcomes are told by the return value, with details in the message list.
 */
#include "payment/reader/TovkReader.h"

#include "Public/AppRunClass.h"
#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "platform/Gbk.h"

#include <QtEndian>

#include <cstring>

namespace payment {

namespace {

constexpr int32_t kRecordDone = 3;
constexpr int kLastSearchedPort = 15;

bool PortUsable(int32_t status) { return status == 0 || status == 1 || status == 22; }

bool BigFront() { return AppRunClass ? AppRunClass->Para()->bBigFront : TRunPara{}.bBigFront; }

}  // namespace

TTovkReader::TTovkReader(int port, std::shared_ptr<TCardReaderLibrary> library)
    : TCardBase(port), FLib(std::move(library)) {
  // The result is not passed on; a port that failed to open shows only in the messages. In a
  // constructor this virtual call runs this class's version, not one of a class derived from it.
  OpenComport();
}

// The members still exist while the destructor's body runs, so FLib can be called here.
TTovkReader::~TTovkReader() { CloseComport(); }

bool TTovkReader::OpenComport() {
  bool opened = false;
  // A search that succeeds stores its port, so a later call opens just that one. A search that
  // finds none leaves 0, and the next call searches again.
  if (FComPort != 0) {
    // -1 is not among the usable codes, so a status the library leaves untouched counts as not
    // opened.
    int32_t status = -1;
    FLib->GetReadCardPort(&status, FComPort);
    opened = PortUsable(status);
  } else {
    // Every port that answers becomes the port, so the last one wins.
    for (int port = 0; port <= kLastSearchedPort; ++port) {
      int32_t status = -1;
      FLib->GetReadCardPort(&status, port);
      if (PortUsable(status)) {
        // If ports 3 and 7 both answer, FComPort ends as 7.
        FComPort = port;
        opened = true;
      }
    }
  }
  if (opened) {
    AddMsg(QStringLiteral("OpenComport Success - Comport is COM%1.").arg(FComPort), 0);
  } else {
    AddMsg(QStringLiteral("OpenComport Error - Comport is COM%1.").arg(FComPort), 2);
  }
  return opened;
}

void TTovkReader::CloseComport() { FLib->CloseReadCardPort(FComPort); }

bool TTovkReader::SelectCard() {
  uint32_t serial = 0;
  uint32_t second = 0;
  // A failed read adds no message; a serial of 0 does. Both clear PhysicalNo, so an earlier card's
  // number cannot linger.
  if (FLib->ReadIdCard(&serial, &second, FComPort)) {
    if (serial != 0) {
      FPhysicalNo = QString::number(serial);
      AddMsg(QStringLiteral("SelectCard Success - CSN is %1.").arg(FPhysicalNo), 0);
      return true;
    }
    AddMsg(QStringLiteral("SelectCard Error - CSN is 0."), 2);
  }
  FPhysicalNo.clear();
  return false;
}

std::optional<TTovkReader::TSectorAccess> TTovkReader::SectorAccess() {
  TSectorAccess access;
  QByteArray stored;
  if (AppRunClass) {
    access.sector = AppRunClass->CSConfig.Sector();
    stored = AppRunClass->CSConfig.CardKeyText();
  }
  if (access.sector == 0) access.sector = 3;
  const auto missing = [this](QStringView key) {
    AddMsg(QStringLiteral("SetReadParam Error - the installation key %1 is missing.").arg(key), 2);
  };
  QString key;
  if (!stored.trimmed().isEmpty()) {
    // Without the pass phrase the scrambler would fall back to another key
    // and hand the card a wrong one.
    const auto phrase = InstallKey(kKeyCardPassPhrase, u"TTovkReader");
    if (!phrase) {
      missing(kKeyCardPassPhrase);
      return std::nullopt;
    }
    key = UnscrambleText(platform::GbkDecode(stored), *phrase);
  }
  // Reached with a blank stored key and also with one that unscrambles to an empty text.
  if (key.isEmpty()) {
    const auto fallback = InstallKey(kKeyCardDefaultSector, u"TTovkReader");
    if (!fallback) {
      missing(kKeyCardDefaultSector);
      return std::nullopt;
    }
    key = *fallback;
  }
  access.key = platform::GbkEncode(key);
  return access;
}

bool TTovkReader::SetParameters(const TSectorAccess& access) {
  AddMsg(QStringLiteral("SetReadParam Sec:%1 PassType:%2 Pass:%3 ComPort:%4")
             .arg(access.sector)
             .arg(0)
             .arg(QString(access.key.size(), u'*'))
             .arg(FComPort),
         0);
  if (!FLib->SetReadPram(access.sector, 0, access.key.constData(), FComPort)) {
    AddMsg(QStringLiteral("SetReadParam Error."), 2);
    return false;
  }
  AddMsg(QStringLiteral("SetReadParam Success."), 0);
  return true;
}

bool TTovkReader::ReadCard(bool physicalOnly) {
  uint32_t serial = 0;
  uint32_t second = 0;
  // Callers must go by the result: a failure here leaves the earlier PhysicalNo in place, whereas
  // SelectCard clears it.
  if (!FLib->ReadIdCard(&serial, &second, FComPort)) {
    AddMsg(QStringLiteral("ReadPhysical Error."), 2);
    return false;
  }
  AddMsg(QStringLiteral("ReadPhysical Success."), 0);
  if (serial == 0) {
    AddMsg(QStringLiteral("ReadPhysical Error - CSN is 0."), 2);
    return false;
  }
  // With bBigFront the byte the reader delivers first is the most
  // significant one.
  const uint32_t value = BigFront() ? qFromBigEndian(serial) : serial;
  // On a little-endian machine the serial 0x01020304 becomes 0x04030201 with bBigFront, so the
  // number reads 67305985 instead of 16909060.
  FPhysicalNo = QString::number(value);
  // PhysicalNo is already set here and stays set even if reading the sector fails below.
  if (physicalOnly) return true;

  TCustomerCard raw;
  TCardRecord record;
  if (!ReadRecord(raw, record, QString())) return false;
  AddMsg(QStringLiteral("ReadCardData Success."), 0);
  return true;
}

bool TTovkReader::ReadRecord(TCustomerCard& raw, TCardRecord& record, const QString& errorPrefix) {
  const auto access = SectorAccess();
  if (!access || !SetParameters(*access)) return false;
  // Zeroed first, so that a field the library does not fill decodes as 0 or an empty text rather
  // than as leftover memory.
  std::memset(&raw, 0, sizeof raw);
  if (FLib->ReadIcCardMessage(&raw, FComPort) != kRecordDone) {
    AddMsg(errorPrefix + QStringLiteral("ReadCardData Error."), 2);
    return false;
  }
  QString why;
  if (!DecodeCardRecord(raw, record, why)) {
    AddMsg(errorPrefix + QStringLiteral("ReadCardData Error - %1.").arg(why), 2);
    return false;
  }
  FCardNo = record.CardNo;
  FName = record.Name;
  FBalance = Money::FromCents(record.Balance);
  FTimes = record.Times;
  return true;
}

int TTovkReader::Pay(Money amount) {
  if (amount < Money()) {
    // A negative debit would credit the card.
    AddMsg(QStringLiteral("Payment Error - The Amount [%1] is Invalid.").arg(amount.Format2()), 2);
    return kPayNotRead;
  }
  TCustomerCard raw;
  TCardRecord record;
  if (!ReadRecord(raw, record, QStringLiteral("Payment Error - "))) return kPayNotRead;
  // The lost state is judged here and not in ReadRecord, so ReadCard still delivers the figures of
  // a lost card.
  if (record.State == kCardStateLost) {
    AddMsg(QStringLiteral("Payment Error - The Card Has been Losted."), 2);
    return kPayCardLost;
  }
  // ReadRecord has just refreshed FBalance from the card. An amount equal to the balance passes
  // and leaves 0.
  if (amount > FBalance) {
    AddMsg(QStringLiteral("Payment Error - The Card Balance [%1] is Insufficient to Pay [%2].")
               .arg(FBalance.Format2(), amount.Format2()),
           2);
    return kPayBalanceTooLow;
  }

  // The new figures go into the record first; the reader's own follow only
  // once the card holds them, so a failed write leaves them as read.
  const Money after = FBalance - amount;
  const int64_t amountFen = amount.ToCents();
  const QDate today = Now().date();
  // With a day total of 1200 fen and a day count of 2, a payment of 800 fen on the same day gives
  // 2000 and 3; on another day it gives 800 and 1.
  const bool sameDay = record.LastMonth == today.month() && record.LastDay == today.day();
  // The sums are made in 64 bits, so a counter already at INT32_MAX shows up as too large instead
  // of overflowing.
  const int64_t times = int64_t{record.Times} + 1;
  const int64_t dayTotal = sameDay ? record.DayTotal + amountFen : amountFen;
  const int64_t dayCount = sameDay ? int64_t{record.DayCount} + 1 : 1;
  if (times > INT32_MAX || dayTotal > INT32_MAX || dayCount > INT32_MAX) {
    AddMsg(QStringLiteral("Payment Error - ReadCardData Error - the card's counters are full."), 2);
    // Nothing has been written at this point, so the card keeps its old record.
    return kPayNotRead;
  }
  // Only these six fields change; the rest of the record goes back as it was read. The balance
  // check above keeps the new balance between 0 and the one read, so it fits in 32 bits.
  raw.Balance = static_cast<int32_t>(after.ToCents());
  raw.Times = static_cast<int32_t>(times);
  raw.LastMonth = today.month();
  raw.LastDay = today.day();
  raw.DayTotal = static_cast<int32_t>(dayTotal);
  raw.DayCount = static_cast<int32_t>(dayCount);
  if (FLib->WriteICCardMessage(&raw, FComPort) != kRecordDone) {
    AddMsg(QStringLiteral("Payment Error - WriteCardData Error."), 2);
    return kPayWriteFailed;
  }
  FBalance = after;
  FTimes = raw.Times;
  AddMsg(QStringLiteral("Payment Successful."), 0);
  return kPayDone;
}

std::unique_ptr<TTovkReader> MakeTovkReader(const TRunPara& para) {
  auto library = TCardReaderLibrary::Load(para.sReaderLib);
  // The reader's constructor already calls into the library, so a null one has to be turned away
  // before it.
  if (!library) return nullptr;
  return std::make_unique<TTovkReader>(SerialPortNumber(para.sReaderPort), std::move(library));
}

}  // namespace payment
