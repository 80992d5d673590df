/*
 * Gathers the program's ciphers, digests and checksums. A DES core of bit tables and a key
 * schedule serves the zero-padded text routines, the triple DES used for stored settings and the
 * default tag cipher. Apart from it stand the MD5, SHA-1 and CRC-8 helpers and a keyed text
 * scrambler with its own chaining. The tag routines fetch a replaceable block cipher under a lock
 * and build CalcMac on it. Texts are turned into GBK bytes before they are hashed or scrambled,
 * while triple DES takes its text as UTF-8.
 */
#include "Public/Ciphers.h"

#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "platform/Gbk.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <mutex>
#include <optional>

namespace des {

namespace {

// Tables of FIPS 46-3; entries are bit positions counted from 1 at the most
// significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Undoes kIP: that table brings bit 58 to place 1, and entry 58 here takes it back from place 1.
constexpr uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                             38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                             36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                             34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by repeating the edge bits of each group of four; the first six are 32, 1,
// 2, 3, 4, 5.
constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Leaves out bits 8, 16 and so on to 64, the lowest bit of each key byte. Keys that differ only
// there give the same subkeys.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of a key half, so both halves are back where they began after
// round 16.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Indexed by box, row and column; each entry is a four-bit result.
constexpr uint8_t kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Picks bits of `in` (width `inBits`, bit 1 = most significant) into a value
// of as many bits as the table has entries.
template <size_t N>
uint64_t Permute(uint64_t in, int inBits, const uint8_t (&table)[N]) {
  uint64_t out = 0;
  for (size_t i = 0; i < N; ++i) {
    // Entries must lie between 1 and inBits, or the shift count is out of range. With 64 input
    // bits, entry 58 shifts right by 6.
    out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
  }
  return out;
}

uint32_t Feistel(uint32_t r, uint64_t subkey) {
  const uint64_t x = Permute(r, 32, kE) ^ subkey;
  uint32_t s = 0;
  for (int box = 0; box < 8; ++box) {
    // Box 0 takes the top six of the 48 bits (shift 42) and box 7 the lowest six (shift 0).
    const unsigned six = static_cast<unsigned>((x >> (42 - 6 * box)) & 0x3F);
    // The outer two bits give the row and the inner four the column. For 101101 that is row 3,
    // column 6, which in box 0 holds 1.
    const unsigned row = ((six & 0x20) >> 4) | (six & 1);
    const unsigned col = (six >> 1) & 0xF;
    s = (s << 4) | kS[box][row][col];
  }
  return static_cast<uint32_t>(Permute(s, 32, kP));
}

// The first byte becomes the most significant, which is the bit order the tables count in. The
// caller must supply eight bytes.
uint64_t Load(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

KeySchedule::KeySchedule(const uint8_t key[8]) {
  const uint64_t cd = Permute(Load(key), 64, kPC1);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
  uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      // Rotates within 28 bits: the top bit comes round to the bottom and the mask drops what
      // moved past the edge.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    subkeys_[round] = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2);
  }
}

uint64_t KeySchedule::Crypt(uint64_t block, bool decrypt) const {
  const uint64_t ip = Permute(block, 64, kIP);
  uint32_t l = static_cast<uint32_t>(ip >> 32);
  uint32_t r = static_cast<uint32_t>(ip);
  for (int round = 0; round < 16; ++round) {
    // Decryption is the same sixteen rounds with the subkeys taken from last to first.
    const uint32_t next = l ^ Feistel(r, subkeys_[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  // The halves go in swapped, r first. This undoes the exchange of the last round and lets the
  // same routine reverse itself.
  return Permute((static_cast<uint64_t>(r) << 32) | l, 64, kFP);
}

// The reverse of Load, filled from the last byte to the first.
static Block Store(uint64_t v) {
  Block b{};
  for (int i = 7; i >= 0; --i) {
    b[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return b;
}

Block KeySchedule::Encrypt(const Block& in) const { return Store(Crypt(Load(in.data()), false)); }
Block KeySchedule::Decrypt(const Block& in) const { return Store(Crypt(Load(in.data()), true)); }

}  // namespace des

namespace {

des::KeySchedule ScheduleOf(const QByteArray& key) {
  // A key shorter than eight bytes is filled up with zeros, and bytes after the eighth are
  // ignored.
  uint8_t k[8] = {};
  for (int i = 0; i < 8 && i < key.size(); ++i) k[i] = static_cast<uint8_t>(key[i]);
  return des::KeySchedule(k);
}

// Each block is worked on its own, with no chaining, so equal blocks give equal results. A tail
// shorter than eight bytes is dropped: 20 bytes in give 16 out. Callers that encrypt must pad
// first.
QByteArray RunBlocks(const QByteArray& data, const des::KeySchedule& ks, bool decrypt) {
  QByteArray out;
  out.reserve(data.size() / 8 * 8);
  for (qsizetype at = 0; at + 8 <= data.size(); at += 8) {
    des::Block in{};
    for (int i = 0; i < 8; ++i) in[static_cast<size_t>(i)] = static_cast<uint8_t>(data[at + i]);
    const des::Block o = decrypt ? ks.Decrypt(in) : ks.Encrypt(in);
    out.append(reinterpret_cast<const char*>(o.data()), 8);
  }
  return out;
}

// The three 8-character parts of a triple-DES key, as bytes.
QByteArray KeyPart(const QString& key, int part) {
  // Cuts by characters, not bytes. Eight Chinese characters become 16 GBK bytes, of which
  // ScheduleOf uses the first eight.
  return platform::GbkEncode(QStringView(key).mid(part * 8, 8));
}

}  // namespace

QByteArray DESEncryptStr(const QByteArray& text, const QByteArray& key) {
  // DESDecryptStr strips trailing zeros and could not tell such a byte from padding, so the text
  // would not come back whole.
  if (!text.isEmpty() && text.back() == '\0') throw EDesNullChar();
  QByteArray padded = text;
  // Five bytes get three zeros; a length that is already a multiple of eight gets none.
  if (padded.size() % 8 != 0) padded.append(8 - padded.size() % 8, '\0');
  return RunBlocks(padded, ScheduleOf(key), false);
}

QByteArray DESDecryptStr(const QByteArray& cipher, const QByteArray& key) {
  QByteArray plain = RunBlocks(cipher, ScheduleOf(key), true);
  while (!plain.isEmpty() && plain.back() == '\0') plain.chop(1);
  return plain;
}

QByteArray AddPKCS5Padding(const QByteArray& data, bool noPadding) {
  if (noPadding) return data;
  // Always 1 to 8, so a full last block is followed by a whole block of padding: 13 bytes get
  // three bytes of value 3, and 16 bytes get eight of value 8.
  const int n = 8 - static_cast<int>(data.size() % 8);
  return data + QByteArray(n, static_cast<char>(n));
}

QByteArray RemovePKCS5Padding(const QByteArray& data, bool noPadding) {
  if (noPadding || data.isEmpty()) return data;
  const int n = static_cast<uint8_t>(data.back());
  // A count that reaches the whole length or more gives an empty result, so left() never gets a
  // negative length.
  return n >= data.size() ? QByteArray() : data.left(data.size() - n);
}

// Straight EDE over whole blocks. The text routines above strip zero bytes
// between the stages, which only differs when a middle result ends in a
// whole zero block (one chance in 2^64); this is the standard cipher.
QString Encrypt3DES(const QString& text, const QString& key) {
  // The key is measured in characters. A shorter key gives an empty text, the same answer as for
  // an empty input.
  if (text.isEmpty() || key.size() < 24) return {};
  const QByteArray data = AddPKCS5Padding(text.toUtf8());
  QByteArray out = RunBlocks(data, ScheduleOf(KeyPart(key, 0)), false);
  // The middle stage decrypts. With three equal key parts it cancels the first stage, and the
  // result is that of single DES.
  out = RunBlocks(out, ScheduleOf(KeyPart(key, 1)), true);
  out = RunBlocks(out, ScheduleOf(KeyPart(key, 2)), false);
  return QString::fromLatin1(out.toBase64());
}

QString Decrypt3DES(const QString& text, const QString& key) {
  if (text.isEmpty() || key.size() < 24) return {};
  const auto decoded =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Refuses broken base64 and partial blocks. It also ensures at least eight bytes, which the
  // reads from the end below rely on.
  if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % 8 != 0) return {};
  // Undoes the stages of Encrypt3DES from the last to the first, so the key parts run 2, 1, 0 and
  // the middle stage encrypts.
  QByteArray data = RunBlocks(decoded.decoded, ScheduleOf(KeyPart(key, 2)), true);
  data = RunBlocks(data, ScheduleOf(KeyPart(key, 1)), false);
  data = RunBlocks(data, ScheduleOf(KeyPart(key, 0)), true);
  // A wrong key or a foreign text shows as broken padding; such a value is
  // unreadable, not a setting.
  const int pad = static_cast<uint8_t>(data.back());
  if (pad < 1 || pad > 8) return {};
  // Every padding byte must repeat the count: a last byte of 3 needs two more 3s before it.
  for (int i = 1; i <= pad; ++i) {
    if (static_cast<uint8_t>(data[data.size() - i]) != pad) return {};
  }
  data.chop(pad);
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The decoding happens as the result is turned into a QString, so hasError() tells something
  // only after this line.
  QString plain = utf8.decode(data);
  if (utf8.hasError()) return {};
  return plain;
}

// ---- digests and checksums ----

QString MD5Hex(const QString& text, bool upper) {
  // The digest covers GBK bytes. For plain ASCII it equals the digest of the UTF-8 text; for
  // Chinese it does not.
  const QByteArray hex =
      QCryptographicHash::hash(platform::GbkEncode(text), QCryptographicHash::Md5).toHex();
  return QString::fromLatin1(upper ? hex.toUpper() : hex);
}

QString MD5GuidText(const QString& text, bool grouped) {
  // An empty text stays empty and does not become the digest of nothing.
  if (text.isEmpty()) return {};
  const QString hex = MD5Hex(text, false);
  if (!grouped) return hex;
  return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) +
         u'-' + hex.mid(20, 8);
}

// Gives the digest of both GBK texts joined, first then second, so the order of the arguments
// matters.
QString SHA1OfPair(const QString& first, const QString& second) {
  QCryptographicHash sha(QCryptographicHash::Sha1);
  sha.addData(platform::GbkEncode(first));
  sha.addData(platform::GbkEncode(second));
  return QString::fromLatin1(sha.result().toHex());
}

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    // Works from the lowest bit up. Index 1 runs through 8C, 46, 23, 9D, C2, 61 and BC to 5E, so
    // table[1] is 0x5E.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0x8C : c >> 1;
    table[i] = static_cast<uint8_t>(c);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

}  // namespace

uint8_t Crc8(const void* buffer, size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint8_t crc = 0;
  // Starts from 0, so an empty buffer gives 0, and the single byte 1 gives table[1], 0x5E.
  for (size_t i = 0; i < length; ++i) crc = kCrc8Table[p[i] ^ crc];
  return crc;
}

// ---- the keyed text scrambler ----

namespace {

// The key bytes to scramble with; nothing when the caller gave no key and
// the installation has no default key.
std::optional<QByteArray> ScramblerKey(const QByteArray& key, QStringView user) {
  if (!key.isEmpty()) return key;
  const auto fallback = InstallKey(kKeyScrambleDefault, user);
  if (!fallback) return std::nullopt;
  // Only the first character of the installation's key is used; a key given by the caller is used
  // whole.
  return platform::GbkEncode(QStringView(*fallback).first(1));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a text that is nothing but hex pairs.
std::optional<QByteArray> HexPairs(const QByteArray& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  QByteArray bytes;
  bytes.reserve(text.size() / 2);
  for (qsizetype i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.append(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

}  // namespace

// Writes a starting byte and then one byte for each GBK byte, each mixed with the one before it,
// so the same text scrambles differently under another start. The hex text has two digits more
// than twice the number of GBK bytes. UnscrambleText reverses it with the same key.
QString ScrambleText(const QString& text, const QString& key, const TRandomByte& random) {
  if (text.trimmed().isEmpty()) return {};
  const auto k = ScramblerKey(platform::GbkEncode(key), u"ScrambleText");
  if (!k) return {};
  const QByteArray plain = platform::GbkEncode(text);
  // A caller that supplies its own random source can make the output repeatable.
  unsigned a = random ? random() : static_cast<uint8_t>(QRandomGenerator::global()->bounded(256));
  QByteArray out;
  out.reserve(1 + plain.size());
  out.append(static_cast<char>(a));
  for (qsizetype i = 0; i < plain.size(); ++i) {
    const unsigned b = static_cast<uint8_t>(plain[i]);
    const unsigned ki = static_cast<uint8_t>((*k)[i % k->size()]);
    // With start 10, text byte 65 and key byte 3, the sum 75 xor 3 is 72, so "A" becomes 0A48. The
    // new value is carried into the next step.
    a = ((a + b) % 255) ^ ki;
    out.append(static_cast<char>(a));
  }
  return QString::fromLatin1(out.toHex().toUpper());
}

QString UnscrambleText(const QString& text, const QString& key) {
  if (text.trimmed().isEmpty()) return {};
  const QByteArray input = platform::GbkEncode(text);
  const auto pairs = HexPairs(input);
  // A text that is not made of hex pairs cannot come from ScrambleText. It goes through XorWithKey
  // under a separate installation key, and the caller's key plays no part.
  if (!pairs || pairs->isEmpty()) {
    const auto fallback = InstallKey(kKeyScrambleFallback, u"UnscrambleText");
    if (!fallback) return {};
    return platform::GbkDecode(XorWithKey(input, platform::GbkEncode(*fallback)));
  }
  const auto k = ScramblerKey(platform::GbkEncode(key), u"UnscrambleText");
  if (!k) return {};
  unsigned a = static_cast<uint8_t>((*pairs)[0]);
  QByteArray plain;
  plain.reserve(pairs->size() - 1);
  for (qsizetype i = 1; i < pairs->size(); ++i) {
    const unsigned b = static_cast<uint8_t>((*pairs)[i]);
    // The key index is one behind, because byte 0 is the start value and used no key byte.
    const unsigned c = b ^ static_cast<uint8_t>((*k)[(i - 1) % k->size()]);
    // Takes the previous byte off again and adds 255 where the sum had wrapped. With 200 before
    // and text byte 100, the sum was 300 % 255 = 45, and 45 - 200 + 255 gives 100.
    plain.append(static_cast<char>(c > a ? c - a : c - a + 255));
    // The chain runs on the scrambled byte as read, not on the decoded one.
    a = b;
  }
  return platform::GbkDecode(plain);
}

QByteArray XorWithKey(const QByteArray& text, const QByteArray& key) {
  const auto k = ScramblerKey(key, u"XorWithKey");
  if (!k) return {};
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const uint8_t ki = static_cast<uint8_t>((*k)[i % k->size()]);
    // A byte that is the complement of the key byte would give 255, which the added one wraps to
    // 0, so the key byte stands in for it. With key byte 0x41, 0x42 becomes 0x04 and 0xBE becomes
    // 0x42.
    const uint8_t x = c == static_cast<uint8_t>(~ki) ? ki : static_cast<uint8_t>(c ^ ki);
    out.append(static_cast<char>(static_cast<uint8_t>(x + 1)));
  }
  return out;
}

// ---- the RFID tag cipher ----

void TTripleDesTagCipher::pDes08E_T(uint8_t output[8], const uint8_t input[8],
                                    const uint8_t key[16]) const {
  const des::KeySchedule k1(key);
  const des::KeySchedule k2(key + 8);
  des::Block block{};
  std::copy(input, input + 8, block.begin());
  // Triple DES with two keys: the first eight key bytes serve the outer stages and the last eight
  // the middle one. The work is done on a copy, so output and input may be the same array.
  block = k1.Encrypt(k2.Decrypt(k1.Encrypt(block)));
  std::copy(block.begin(), block.end(), output);
}

namespace {

std::mutex& TagCipherLock() {
  static std::mutex lock;
  return lock;
}

// The slot for the cipher in use; callers hold TagCipherLock while they touch the reference.
std::shared_ptr<const TTagBlockCipher>& CurrentTagCipher() {
  static std::shared_ptr<const TTagBlockCipher> cipher;
  return cipher;
}

}  // namespace

void SetTagBlockCipher(std::shared_ptr<const TTagBlockCipher> cipher) {
  std::lock_guard guard(TagCipherLock());
  // A null pointer brings the default back, since the next TagBlockCipher call fills an empty
  // slot.
  CurrentTagCipher() = std::move(cipher);
}

std::shared_ptr<const TTagBlockCipher> TagBlockCipher() {
  std::lock_guard guard(TagCipherLock());
  auto& cipher = CurrentTagCipher();
  if (!cipher) cipher = std::make_shared<const TTripleDesTagCipher>();
  // The returned copy keeps the cipher alive for its user, even if another is set meanwhile.
  return cipher;
}

void pDes08E_T(uint8_t output[8], const uint8_t input[8], const uint8_t key[16]) {
  TagBlockCipher()->pDes08E_T(output, input, key);
}

// Returns the number of bytes written, or -1 for an odd length, a buffer that is too small or a
// character that is no hex digit. In the last case the bytes before it have already been written.
int HexToBytes(QStringView hex, std::span<uint8_t> buffer) {
  if (hex.size() % 2 != 0 || static_cast<size_t>(hex.size() / 2) > buffer.size()) return -1;
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    const QChar hi = hex[i];
    const QChar lo = hex[i + 1];
    // Tested before the cast, which would cut U+0130 down to 0x30 and take it for the digit 0.
    const int h = hi.unicode() < 128 ? HexDigit(static_cast<char>(hi.unicode())) : -1;
    const int l = lo.unicode() < 128 ? HexDigit(static_cast<char>(lo.unicode())) : -1;
    if (h < 0 || l < 0) return -1;
    buffer[static_cast<size_t>(i / 2)] = static_cast<uint8_t>(h * 16 + l);
  }
  return static_cast<int>(hex.size() / 2);
}

QString BytesToHexUpper(std::span<const uint8_t> bytes) {
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
          .toHex()
          .toUpper());
}

int EncryptBlocksMac(std::span<uint8_t> output, int length, std::span<const uint8_t> data,
                     const uint8_t key[16]) {
  if (length < 0 || static_cast<size_t>(length) > data.size()) return -1;
  // Rounds up to whole blocks: 13 becomes 16, 8 stays 8 and 0 stays 0.
  const size_t padded = (static_cast<size_t>(length) + 7) / 8 * 8;
  if (padded > output.size()) return -1;
  // Fetched once, so all blocks go through the same cipher even if it is replaced during the loop.
  const auto cipher = TagBlockCipher();
  for (size_t at = 0; at < padded; at += 8) {
    // Starts as zeros, which fill up a short last block. Blocks are not chained, so output block n
    // depends only on data block n and the key.
    uint8_t block[8] = {};
    for (size_t i = 0; i < 8 && at + i < static_cast<size_t>(length); ++i) block[i] = data[at + i];
    cipher->pDes08E_T(output.data() + at, block, key);
  }
  return static_cast<int>(padded);
}

QString CalcMac(const QString& dataHex, const QString& keyHex, int dataLength) {
  // Both arrays hold 16 bytes, so at most 32 hex digits fit in each; shorter data or a shorter key
  // is filled up with zeros.
  uint8_t data[16] = {};
  uint8_t key[16] = {};
  if (keyHex.isEmpty()) {
    WriteLog(LOG_ERROR, QStringLiteral(" CalcMac: no tag cipher key given (TagCipherKey)"));
    return {};
  }
  if (HexToBytes(dataHex, data) < 0 || HexToBytes(keyHex, key) < 0 || dataLength < 0 ||
      dataLength > 16) {
    // Logs the counts of digits and the length, not the data or the key.
    WriteLog(LOG_ERROR, QStringLiteral(" CalcMac: invalid tag data or key (%1 data digits, %2 "
                                       "key digits, length %3)")
                            .arg(dataHex.size())
                            .arg(keyHex.size())
                            .arg(dataLength));
    return {};
  }
  uint8_t out[16] = {};
  // The length decides the size of the result, not the number of data digits: 5 gives one block
  // and 16 digits, 9 gives two blocks and 32, and 0 gives an empty text.
  const int n = EncryptBlocksMac(out, dataLength, data, key);
  if (n < 0) return {};
  return BytesToHexUpper(std::span<const uint8_t>(out, static_cast<size_t>(n)));
}
