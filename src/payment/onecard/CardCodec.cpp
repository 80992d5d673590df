/*
 * Builds and reads the byte messages of the card link, in two layers: a packet with command,
 * position number and data, and a frame around it with its own length and sums. Going out,
 * MakeCmdPacket puts data bytes into a packet and WrapFrame puts that into a frame. Coming in,
 * CheckPacket tests the frame, CheckCardFrame the packet, and MinPacketLength tells how long a
 * command's packet must be. These tests belong before ReadConsumptionAnswer, TimeText and CardAt,
 * which read fixed offsets without checking the length. Byte order differs from field to field, so
 * each field names its own.
 */
#include "payment/onecard/CardCodec.h"

#include "Public/Ciphers.h"
#include "Public/DateTimeUtils.h"
#include "datastore/TradeRecords.h"
#include "platform/Gbk.h"

#include <QStringList>

namespace onecard {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Adds the bytes from `from` to `to`, both included, modulo 256. A range that ends before it
// starts gives 0.
uint8_t Sum8(QByteArrayView bytes, qsizetype from, qsizetype to) {
  unsigned sum = 0;
  for (qsizetype i = from; i <= to; ++i) sum += static_cast<uint8_t>(bytes[i]);
  return static_cast<uint8_t>(sum);
}

uint8_t At(QByteArrayView bytes, qsizetype i) { return static_cast<uint8_t>(bytes[i]); }

// Writes only the lowest `bytes` bytes of the value; higher ones are dropped, as in PutLE.
void PutBE(QByteArray& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutLE(QByteArray& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t BE32(QByteArrayView p, qsizetype at) {
  return (uint32_t{At(p, at)} << 24) | (uint32_t{At(p, at + 1)} << 16) |
         (uint32_t{At(p, at + 2)} << 8) | At(p, at + 3);
}

uint32_t LE32(QByteArrayView p, qsizetype at) {
  return (uint32_t{At(p, at + 3)} << 24) | (uint32_t{At(p, at + 2)} << 16) |
         (uint32_t{At(p, at + 1)} << 8) | At(p, at);
}

// Money in whole cents, the fraction cut off, as the server's fields take it.
uint64_t TruncatedCents(Money m) { return static_cast<uint64_t>(m.Raw() / 100); }

// A card number field of an upload: the record's number, 0 when it is not
// one.
uint64_t CardNumberOf(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  return ok ? static_cast<uint64_t>(v) : 0;
}

// Six plain binary bytes: 2024 becomes 24, which is 0x18. TimeText reads the other form, where the
// hex digits are the decimal ones.
void PutTime(QByteArray& out, TDateTime t) {
  const TDateParts d = DecodeDateTime(t);
  out.append(static_cast<char>(d.year % 100));
  for (int v : {d.month, d.day, d.hour, d.minute, d.second}) out.append(static_cast<char>(v));
}

// The check byte covers the first 28 bytes, so both upload layouts must be exactly that long when
// they get here. UploadData comes to 1+6+3+3+3+5+1+2+4 and UploadDataEx to 1+6+4+3+14. A field
// that changes its width needs the zero filling adjusted.
void FinishUpload(QByteArray& data, const TTRecItem& rec) {
  data.append(static_cast<char>(Crc8(data.constData(), 28)));
  PutBE(data, static_cast<uint64_t>(rec.Code), 2);
}

// Writes the hex of bytes[from, to) into out, "**" for the positions marked.
void AppendHex(QString& out, QByteArrayView bytes, qsizetype from, qsizetype to,
               const std::vector<bool>& masked) {
  for (qsizetype i = from; i < to; ++i) {
    if (masked[static_cast<size_t>(i)]) {
      out += QStringLiteral("**");
    } else {
      const auto b = At(bytes, i);
      out += QLatin1Char(kDigits[b >> 4]);
      out += QLatin1Char(kDigits[b & 15]);
    }
  }
}

// Packet offsets of the card key in a key delivery.
constexpr int kKeyFrom = 7;
// Included in the range, so the key is the six bytes 7 to 12.
constexpr int kKeyTo = 12;
constexpr uint8_t kKeyCommand = 12;

}  // namespace

QString BytesToHex(QByteArrayView bytes) {
  QString out(bytes.size() * 2, Qt::Uninitialized);
  QChar* d = out.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = At(bytes, i);
    d[2 * i] = QLatin1Char(kDigits[b >> 4]);
    d[2 * i + 1] = QLatin1Char(kDigits[b & 15]);
  }
  return out;
}

// A pair with a character that is no hex digit becomes a 0 byte and an odd last digit is dropped:
// "1G2A3" gives 00 2A.
QByteArray HexTextToBytes(QStringView hex) {
  QByteArray out(hex.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < out.size(); ++i) {
    const int hi = HexValue(hex[2 * i].unicode());
    const int lo = HexValue(hex[2 * i + 1].unicode());
    out[i] = static_cast<char>(hi < 0 || lo < 0 ? 0 : (hi << 4) | lo);
  }
  return out;
}

// A frame is AA, the length L in two bytes, six zeros, the sum of these nine bytes, the payload
// and the payload's sum. L counts the payload and its sum, so a payload of 10 bytes gives L = 11
// and a frame of 21. The upper limit keeps L within its two bytes. A refused payload returns 0 and
// leaves the frame empty.
int WrapFrame(QByteArrayView payload, QByteArray& frame) {
  frame.clear();
  if (payload.isEmpty() || payload.size() > 0xFFFE) return 0;
  const auto L = static_cast<uint64_t>(payload.size() + 1);
  frame.reserve(payload.size() + 11);
  frame.append(static_cast<char>(0xAA));
  PutBE(frame, L, 2);
  frame.append(6, '\0');
  frame.append(static_cast<char>(Sum8(frame, 0, 8)));
  frame.append(payload.data(), payload.size());
  frame.append(static_cast<char>(Sum8(payload, 0, payload.size() - 1)));
  return static_cast<int>(frame.size());
}

bool MakeCmdPacket(uint8_t command, uint16_t pos, QByteArrayView data, QString& hex,
                   QByteArray& frame) {
  hex.clear();
  frame.clear();
  if (data.isEmpty() || data.size() > 250) return false;
  QByteArray packet;
  packet.reserve(data.size() + 7);
  packet.append(static_cast<char>(0xAA));
  // The length byte is the index of the last data byte: one data byte lies at index 6, and 1 + 5
  // is 6. The limit of 250 keeps it within a byte.
  packet.append(static_cast<char>(data.size() + 5));
  packet.append('\0');
  packet.append(static_cast<char>(command));
  PutBE(packet, pos, 2);
  packet.append(data.data(), data.size());
  // The sum leaves out the AA and the length byte, and CheckCardFrame counts it the same way.
  packet.append(static_cast<char>(Sum8(packet, 2, packet.size() - 1)));
  if (WrapFrame(packet, frame) == 0) return false;
  hex = BytesToHex(frame);
  return true;
}

// The frame must be exactly L + 10 bytes, ten for the header and L for the payload with its sum.
// Trailing bytes make it fail, so the caller has to cut the frame out first.
bool CheckPacket(QByteArrayView frame) {
  const qsizetype n = frame.size();
  if (n < 10 || At(frame, 0) != 0xAA) return false;
  const qsizetype L = (qsizetype{At(frame, 1)} << 8) | At(frame, 2);
  if (L + 10 != n) return false;
  // A frame of 10 bytes has no payload; its sum is that of nothing.
  const uint8_t sum = n > 11 ? Sum8(frame, 10, n - 2) : 0;
  return At(frame, n - 1) == sum;
}

// The packet may be followed by further bytes, which are ignored. With a length byte of 6 the sum
// of bytes 2 to 6 must stand at byte 7, so 8 bytes are needed.
bool CheckCardFrame(QByteArrayView packet) {
  if (packet.size() < 3 || At(packet, 0) != 0xAA) return false;
  const qsizetype last = At(packet, 1);
  if (last < 2 || last + 2 > packet.size()) return false;
  return At(packet, last + 1) == Sum8(packet, 2, last);
}

uint16_t PosNumber(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? static_cast<uint16_t>(v) : 0;
}

std::optional<std::array<uint8_t, 4>> DottedAddress(QStringView text) {
  const QList<QStringView> parts = text.split(u'.');
  if (parts.size() != 4) return std::nullopt;
  std::array<uint8_t, 4> out{};
  for (int i = 0; i < 4; ++i) {
    const QStringView p = parts[i];
    if (p.isEmpty() || p.size() > 3) return std::nullopt;
    // Tested by hand because toInt would also take a sign or blanks. Leading zeros stay decimal:
    // "010" is 10.
    for (QChar c : p) {
      if (c < u'0' || c > u'9') return std::nullopt;
    }
    const int v = p.toInt();
    if (v > 255) return std::nullopt;
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  return out;
}

std::optional<QByteArray> SignInData(const TAdapterInfo& adapter, uint16_t serverPort,
                                     const QString& serverIp) {
  const auto ip = DottedAddress(adapter.ip);
  const auto mask = DottedAddress(adapter.mask);
  const auto gateway = DottedAddress(adapter.gateway);
  const auto server = DottedAddress(serverIp);
  if (!ip || !mask || !gateway || !server) return std::nullopt;
  QByteArray data("\x22\x11\x22", 3);
  // The address may be empty, or longer than six bytes on some kinds of interface. It is cut or
  // filled with zeros, so that the port behind it keeps its place.
  QByteArray mac = HexTextToBytes(adapter.mac).left(6);
  mac.append(6 - mac.size(), '\0');
  data.append(mac);
  PutBE(data, serverPort, 2);
  for (const auto& a : {*ip, *mask, *gateway, *server}) {
    data.append(reinterpret_cast<const char*>(a.data()), 4);
  }
  data.append(4, '\0');
  return data;
}

// The two numbers run in opposite byte orders: card 0x01020304 is written 04 03 02 01, while 1250
// cents are written 00 00 04 E2.
QByteArray ConsumptionData(uint32_t card, uint32_t cents) {
  QByteArray data(1, '\x11');
  PutLE(data, card, 4);
  PutBE(data, cents, 4);
  return data;
}

QByteArray UploadData(const TTRecItem& rec) {
  QByteArray data(1, '\x01');
  PutTime(data, rec.ConsTime);
  PutBE(data, CardNumberOf(rec.CardNo), 3);
  PutBE(data, TruncatedCents(rec.CardMCons), 3);
  PutBE(data, TruncatedCents(rec.CardMNew), 3);
  data.append(5, '\0');
  // The detail count rounded up, times two.
  const int64_t raw = rec.DetailCount.Raw();
  // The division cuts the fraction off and a remainder adds one: 2.5 gives 2, then 3, and the byte
  // is 6.
  int64_t lines = raw / Money::kScale;
  if (raw % Money::kScale > 0) ++lines;
  data.append(static_cast<char>((lines * 2) & 0xFF));
  PutBE(data, static_cast<uint64_t>(rec.fktime), 2);
  data.append(4, '\0');
  FinishUpload(data, rec);
  return data;
}

// Differs from UploadData in carrying the card number in four bytes, lowest first, and in having
// no balance, detail count or fktime; zeros take up the room. The last zero comes after the check
// byte and the code, outside the checked part.
QByteArray UploadDataEx(const TTRecItem& rec) {
  QByteArray data(1, '\x11');
  PutTime(data, rec.ConsTime);
  PutLE(data, CardNumberOf(rec.CardNo), 4);
  PutBE(data, TruncatedCents(rec.CardMCons), 3);
  data.append(14, '\0');
  FinishUpload(data, rec);
  data.append('\0');
  return data;
}

uint8_t UploadCommand(const TTRecItem& rec) { return rec.Sign != 0 ? 125 : 225; }

// Gives no value instead of 0 for bad text, so a wrong card number cannot pass for card 0. The
// limit is tested after each digit, which keeps the 64-bit product from overflowing: 4294967295
// passes, 4294967296 does not.
std::optional<uint32_t> ChargeableCard(QStringView text) {
  if (text.isEmpty() || text.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c.unicode() - u'0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The result is a length, not an index: command 4 reads up to byte 19, the sum follows at 20, so
// 21 bytes are needed. A command not listed gives 0, which sets no minimum.
int MinPacketLength(uint8_t command, QByteArrayView packet) {
  // The last byte a handler reads, plus the packet sum behind it.
  switch (command) {
    case 4:
      return 21;  // kdj at bytes 18, 19
    case 6:
    case 8:
      return 8;  // the sub-code; the cards follow as the length allows
    case 10:
    case 28:
      return 7;
    case 12:
      // The key and its sector only in a key delivery.
      return packet.size() > 6 && At(packet, 6) == 0x22 ? 15 : 8;
    case 14:
      return 13;  // six time bytes from byte 6
    case 16:
      return 20;  // code, account, two amounts; the name may be empty
    case 124:
    case 224:
      return 10;  // the record code at bytes 7, 8
    default:
      return 0;
  }
}

// Needs the 20 bytes that MinPacketLength gives for command 16, and a packet that passed
// CheckCardFrame, so that the length byte points inside it. idVer decides which of the two amounts
// comes first and how the name is decoded.
payment::TIDRecAccount ReadConsumptionAnswer(QByteArrayView p, int idVer) {
  payment::TIDRecAccount a;
  a.Code = At(p, 6);
  a.Account = QString::number(LE32(p, 7));
  const qsizetype last = At(p, 1);  // the last data byte
  const Money first = Money::FromCents(BE32(p, 11));
  const Money second = Money::FromCents(BE32(p, 15));
  if (idVer != 0) {
    a.Amount = first;
    a.Balance = second;
    if (last >= 19) {
      // Bytes 19 to 34 are the 16 the name may have: a length byte of 40 is held to 34, and one of
      // 20 gives two bytes.
      const QByteArrayView name = p.sliced(19, std::min<qsizetype>(last, 34) - 19 + 1);
      // At most 16 bytes, never half of a double-byte character.
      a.Name = platform::GbkDecode(name.first(platform::GbkFitLength(name, 16)));
    }
  } else {
    a.Balance = first;
    a.Amount = second;
    if (last >= 19) a.Name = QString::fromLatin1(p.sliced(19, last - 19 + 1));
  }
  return a;
}

// Each byte's two hex digits are taken as decimal digits, so 0x24 reads as 24 and no conversion is
// needed.
QString TimeText(QByteArrayView p) {
  auto two = [&](int at) { return BytesToHex(p.sliced(at, 1)); };
  return QStringLiteral("20%1-%2-%3 %4:%5:%6")
      .arg(two(6), two(7), two(8), two(9), two(10), two(11));
}

uint32_t CardAt(QByteArrayView packet, int at, bool littleEndian) {
  return littleEndian ? LE32(packet, at) : BE32(packet, at);
}

// A key may be split over two reads, so the frames are followed from the start of `before`, the
// bytes that came earlier. Only the hex of `piece` is returned.
QString MaskedPieceHex(QByteArrayView before, QByteArrayView piece) {
  QByteArray all;
  all.reserve(before.size() + piece.size());
  all.append(before.data(), before.size());
  all.append(piece.data(), piece.size());
  const qsizetype n = all.size();
  std::vector<bool> masked(static_cast<size_t>(n), false);
  // The frames as the ring gives them out: bytes before an AA are dropped,
  // a frame is L + 10 bytes long, one too long for the protocol (byte 1) + 2.
  qsizetype i = 0;
  while (i < n) {
    if (At(all, i) != 0xAA) {
      ++i;
      continue;
    }
    // At most two bytes are left, too few for the length; key bytes start 17 bytes into a frame,
    // so none is among them.
    if (i + 3 > n) break;
    qsizetype length = ((qsizetype{At(all, i + 1)} << 8) | At(all, i + 2)) + 10;
    // 268 is the longest frame MakeCmdPacket makes: 250 data bytes, 7 of the packet and 11 of the
    // frame. Beyond it, byte 1 is read as the length byte of a bare packet.
    if (length > 268) {
      length = qsizetype{At(all, i + 1)} + 2;
    } else if (i + 13 < n && At(all, i + 13) == kKeyCommand) {
      // The packet starts 10 bytes into the frame, so its command is at 13 and the key at 17 to
      // 22. The bound n matters when the piece ends inside the key.
      for (qsizetype k = i + 10 + kKeyFrom; k <= i + 10 + kKeyTo && k < n; ++k) {
        masked[static_cast<size_t>(k)] = true;
      }
    }
    // The length is at least 2 in either case, so the walk always moves on.
    i += length;
  }
  QString out;
  out.reserve(piece.size() * 2);
  AppendHex(out, all, before.size(), n, masked);
  return out;
}

QString MaskedPacketHex(QByteArrayView packet) {
  std::vector<bool> masked(static_cast<size_t>(packet.size()), false);
  // Here the packet comes without its frame, so the offsets count from its own start. The key's
  // place is hidden for command 12 whatever the sub-code, and a short packet is masked as far as
  // it reaches.
  if (packet.size() > 3 && At(packet, 3) == kKeyCommand) {
    for (qsizetype k = kKeyFrom; k <= kKeyTo && k < packet.size(); ++k) {
      masked[static_cast<size_t>(k)] = true;
    }
  }
  QString out;
  out.reserve(packet.size() * 2);
  AppendHex(out, packet, 0, packet.size(), masked);
  return out;
}

}  // namespace onecard
