#pragma once
// The packed form of one trade or detail record in the record-queue files:
// 991 bytes without padding, integers little-endian, money as a 64-bit count
// of ten-thousandths, moments as the day-count double, and each text as one
// length byte followed by its code page 936 bytes in a field of fixed size.
// The checkout packs records, the record writer unpacks them; the files keep
// these bytes for as long as the queue lives, across runs and program
// versions, so the layout never changes.

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

constexpr int kConsQueueRecSize = 991;
constexpr uint8_t kConsRecTrade = 0;
constexpr uint8_t kConsRecDetail = 1;

// Where the trade key sits inside a record: the writer stores a drawn key
// there before the trade goes to the database.
constexpr int kConsQueueKeyOffset = 1;
constexpr int kConsQueueKeyCapacity = 30;

// One record as the program handles it. Which fields a record carries
// depends on RecType; the others are packed as they stand and ignored by
// readers.
struct TConsQueueRec {
  uint8_t RecType = kConsRecTrade;
  QString Key;
  QString POSCode;
  Money MoneySum;
  Money MoneyDisCount;
  Money MoneyPaid;
  Money MoneyCons;
  Money MoneyBack;
  uint8_t PayType = 0;
  TDateTime ConsTime = 0;
  int32_t OperCode = 0;
  QString CardNo;
  QString CardPhysical;
  int32_t fktime = 0;
  Money CardMOld;
  Money CardMCons;
  Money CardMNew;
  Money DetailCount;
  uint8_t iType = 0;
  QString WaresCode;
  QString TagCode;
  int32_t TagClassCode = 0;
  Money Count;
  Money UnitPrice;
  uint8_t Sign = 0;
  QString tableno;
  QString tablename;
  uint8_t Upload = 0;
  QString UpInfo;
  QString LocalNo;
  QString ServerNo;
  QString WxCode;

  // Exactly kConsQueueRecSize bytes; each text is cut to its field at a
  // character boundary.
  QByteArray Pack() const;
  // Reads every field of a kConsQueueRecSize-byte record (anything else
  // gives an empty record). A length byte beyond its field's size is taken
  // as the field's size.
  static TConsQueueRec Unpack(QByteArrayView bytes);

  bool operator==(const TConsQueueRec&) const = default;
};

// The text comes back from a field of `capacity` bytes exactly as it went
// in: every character is in code page 936 and all of its bytes fit.
bool FitsQueueField(QStringView text, int capacity);

// A slot that holds a record someone wrote, rather than the zeros of a slot
// never written or the remains of an append cut short: a known record type
// and a trade time that is a real moment. A zeroed slot fails this, so it is
// never taken for a trade.
bool IsPlausibleQueueRecord(const TConsQueueRec& record);
