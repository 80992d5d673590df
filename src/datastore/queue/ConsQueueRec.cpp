/*
 * Turns a trade or detail record into its packed bytes and back. Pack and Unpack each walk the
 * fields with a helper that keeps only a running position, so both lists must name the same fields
 * in the same order with the same capacities. Two checks stand beside them: whether a text
 * survives its field, and whether unpacked values look like a written record.
 */
#include "datastore/queue/ConsQueueRec.h"

#include "platform/Gbk.h"

#include <cmath>
#include <cstring>

namespace {

// Field sizes of the layout, in the order the fields follow one another.
constexpr int kKeyCap = kConsQueueKeyCapacity;
constexpr int kPosCodeCap = 16;
constexpr int kCardCap = 30;
constexpr int kWaresCap = 20;
constexpr int kTagCap = 30;
constexpr int kTableCap = 50;
constexpr int kInfoCap = 255;
constexpr int kNoCap = 50;

// Writes the fields one after another into a zeroed 991-byte buffer.
class Packer {
 public:
  Packer() : bytes_(kConsQueueRecSize, '\0') {}

  void Byte(uint8_t v) { bytes_[pos_++] = static_cast<char>(v); }
  void Int32(int32_t v) { Le(static_cast<uint64_t>(static_cast<uint32_t>(v)), 4); }
  void Int64(int64_t v) { Le(static_cast<uint64_t>(v), 8); }
  void Amount(Money m) { Int64(m.Raw()); }
  void Moment(TDateTime t) {
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    Le(bits, 8);
  }
  // The position moves on by the whole capacity, however short the text, so the next field keeps
  // its fixed offset. The constructor's zeros fill the rest: a two-letter POSCode gives the length
  // byte 2, two text bytes and 14 zeros.
  void Text(const QString& text, int capacity) {
    const QByteArray gbk = platform::GbkCut(text, capacity);
    Byte(static_cast<uint8_t>(gbk.size()));
    std::memcpy(bytes_.data() + pos_, gbk.constData(), static_cast<size_t>(gbk.size()));
    pos_ += capacity;
  }

  QByteArray Done() {
    Q_ASSERT(pos_ == kConsQueueRecSize);
    return bytes_;
  }

 private:
  // Lowest byte first whatever the host's byte order: 991 (0x3DF) as an Int32 becomes DF 03 00 00.
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_[pos_++] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  QByteArray bytes_;
  int pos_ = 0;
};

class Unpacker {
 public:
  explicit Unpacker(QByteArrayView bytes) : b_(bytes) {}

  uint8_t Byte() { return static_cast<uint8_t>(b_[pos_++]); }
  int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Le(4))); }
  int64_t Int64() { return static_cast<int64_t>(Le(8)); }
  Money Amount() { return Money::FromRaw(Int64()); }
  TDateTime Moment() {
    const uint64_t bits = Le(8);
    double t;
    std::memcpy(&t, &bits, sizeof t);
    return t;
  }
  QString Text(int capacity) {
    int length = Byte();
    // A damaged length byte, say 200 in a 30-byte field, would otherwise pull in bytes of the
    // fields behind it.
    if (length > capacity) length = capacity;
    const QString text = platform::GbkDecode(b_.sliced(pos_, length));
    pos_ += capacity;
    return text;
  }

  int Pos() const { return pos_; }

 private:
  uint64_t Le(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(b_[pos_++])) << (8 * i);
    return v;
  }

  QByteArrayView b_;
  int pos_ = 0;
};

}  // namespace

QByteArray TConsQueueRec::Pack() const {
  Packer p;
  p.Byte(RecType);
  // This puts the key's length byte at offset 1, which is kConsQueueKeyOffset;
  // TMidData::RewriteKey overwrites the field in the file at that place.
  p.Text(Key, kKeyCap);
  p.Text(POSCode, kPosCodeCap);
  p.Amount(MoneySum);
  p.Amount(MoneyDisCount);
  p.Amount(MoneyPaid);
  p.Amount(MoneyCons);
  p.Amount(MoneyBack);
  p.Byte(PayType);
  p.Moment(ConsTime);
  p.Int32(OperCode);
  p.Text(CardNo, kCardCap);
  p.Text(CardPhysical, kCardCap);
  p.Int32(fktime);
  p.Amount(CardMOld);
  p.Amount(CardMCons);
  p.Amount(CardMNew);
  p.Amount(DetailCount);
  p.Byte(iType);
  p.Text(WaresCode, kWaresCap);
  p.Text(TagCode, kTagCap);
  p.Int32(TagClassCode);
  p.Amount(Count);
  p.Amount(UnitPrice);
  p.Byte(Sign);
  p.Text(tableno, kTableCap);
  p.Text(tablename, kTableCap);
  p.Byte(Upload);
  p.Text(UpInfo, kInfoCap);
  p.Text(LocalNo, kNoCap);
  p.Text(ServerNo, kNoCap);
  p.Text(WxCode, kInfoCap);
  return p.Done();
}

TConsQueueRec TConsQueueRec::Unpack(QByteArrayView bytes) {
  TConsQueueRec r;
  // Unpacker checks no bounds itself, so this test keeps its reads inside the bytes.
  if (bytes.size() != kConsQueueRecSize) return r;
  Unpacker u(bytes);
  r.RecType = u.Byte();
  r.Key = u.Text(kKeyCap);
  r.POSCode = u.Text(kPosCodeCap);
  r.MoneySum = u.Amount();
  r.MoneyDisCount = u.Amount();
  r.MoneyPaid = u.Amount();
  r.MoneyCons = u.Amount();
  r.MoneyBack = u.Amount();
  r.PayType = u.Byte();
  r.ConsTime = u.Moment();
  r.OperCode = u.Int32();
  r.CardNo = u.Text(kCardCap);
  r.CardPhysical = u.Text(kCardCap);
  r.fktime = u.Int32();
  r.CardMOld = u.Amount();
  r.CardMCons = u.Amount();
  r.CardMNew = u.Amount();
  r.DetailCount = u.Amount();
  r.iType = u.Byte();
  r.WaresCode = u.Text(kWaresCap);
  r.TagCode = u.Text(kTagCap);
  r.TagClassCode = u.Int32();
  r.Count = u.Amount();
  r.UnitPrice = u.Amount();
  r.Sign = u.Byte();
  r.tableno = u.Text(kTableCap);
  r.tablename = u.Text(kTableCap);
  r.Upload = u.Byte();
  r.UpInfo = u.Text(kInfoCap);
  r.LocalNo = u.Text(kNoCap);
  r.ServerNo = u.Text(kNoCap);
  r.WxCode = u.Text(kInfoCap);
  // Only the total is checked here: two swapped fields of equal size would still pass.
  Q_ASSERT(u.Pos() == kConsQueueRecSize);
  return r;
}

bool FitsQueueField(QStringView text, int capacity) {
  // Decoding again exposes characters the code page lacks, as they come back changed. Fifteen
  // two-byte characters just fill a 30-byte field; a sixteenth makes 32 and fails.
  const QByteArray gbk = platform::GbkEncode(text);
  return gbk.size() <= capacity && platform::GbkDecode(gbk) == text;
}

bool IsPlausibleQueueRecord(const TConsQueueRec& record) {
  // A zeroed slot passes this test, since kConsRecTrade is 0; its ConsTime of 0 is what rejects it
  // below.
  if (record.RecType != kConsRecTrade && record.RecType != kConsRecDetail) return false;
  // 2958466 is 9999-12-31, the last day a moment can name.
  return std::isfinite(record.ConsTime) && record.ConsTime > 0 && record.ConsTime < 2958466;
}
