#pragma once
// The program's own DES (FIPS 46-3, ECB, most significant bit first) and the
// text ciphers built on it. Texts are code page 936 bytes unless a routine
// says it works on UTF-8.

#include <QByteArray>
#include <QString>

#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>

namespace des {

using Block = std::array<uint8_t, 8>;

class KeySchedule {
 public:
  explicit KeySchedule(const uint8_t key[8]);
  Block Encrypt(const Block& in) const;
  Block Decrypt(const Block& in) const;

 private:
  uint64_t Crypt(uint64_t block, bool decrypt) const;
  std::array<uint64_t, 16> subkeys_{};
};

}  // namespace des

class EDesNullChar : public std::runtime_error {
 public:
  EDesNullChar() : std::runtime_error("Error: the last char is NULL char.") {}
};

// Zero-padded DES over bytes; throws EDesNullChar for data ending in a zero
// byte. The key is completed with zero bytes to 8.
QByteArray DESEncryptStr(const QByteArray& text, const QByteArray& key);
// Ignores a partial last block; drops every zero byte at the end.
QByteArray DESDecryptStr(const QByteArray& cipher, const QByteArray& key);

QByteArray AddPKCS5Padding(const QByteArray& data, bool noPadding = false);
QByteArray RemovePKCS5Padding(const QByteArray& data, bool noPadding = false);

// Three-key triple DES (EDE, ECB, PKCS#5) over the UTF-8 text, as Base64
// without line breaks. Empty for an empty text or a key under 24 characters.
QString Encrypt3DES(const QString& text, const QString& key);
// The inverse; empty for an empty text, a short key, or input that is not
// Base64 or does not decipher to properly padded UTF-8.
QString Decrypt3DES(const QString& text, const QString& key);

// ---- digests and checksums ----

// MD5 of the text's code page 936 bytes as 32 hex digits.
QString MD5Hex(const QString& text, bool upper);
// The 32 lower-case hex digits of MD5Hex; grouped, digits 1-8, 9-12, 13-16,
// 17-20 and 21-28 joined by "-" (digits 29-32 dropped), the form of the dish
// identifiers the recognition engine already knows. Empty for an empty text.
QString MD5GuidText(const QString& text, bool grouped);
// SHA-1 of the code page 936 bytes of first followed by second, as 40
// lower-case hex digits.
QString SHA1OfPair(const QString& first, const QString& second);
// CRC-8/MAXIM (reflected polynomial 0x8C, initial value 0, no final XOR).
uint8_t Crc8(const void* buffer, size_t length);

// ---- the keyed text scrambler ----
// Texts are scrambled as code page 936 bytes. The key's characters are used
// in turn; an empty key means the first character of the installation's
// default scrambler key. Without that key (or, when decoding needs it, the
// fallback key) the result is empty and an error is logged.

// Draws the scrambler's leading byte; tests give their own.
using TRandomByte = std::function<uint8_t()>;

// A random leading byte, then one byte per text byte, as upper-case hex.
// Empty when the text is blank.
QString ScrambleText(const QString& text, const QString& key, const TRandomByte& random = {});
// The inverse. Input that is not all hex pairs is decoded by XorWithKey with
// the installation's fallback key instead. Empty when the text is blank.
QString UnscrambleText(const QString& text, const QString& key);
// Each byte XOR the next key byte, plus one; a byte that is the complement of
// its key byte gives the key byte plus one.
QByteArray XorWithKey(const QByteArray& text, const QByteArray& key);

// ---- the RFID tag cipher ----
// The tag identifiers in the database are an 8-byte block cipher of the tag
// code under a 16-byte installation key. The cipher is replaceable, so a
// vendor's can stand in for the default two-key triple DES (EDE).
class TTagBlockCipher {
 public:
  virtual ~TTagBlockCipher() = default;
  virtual void pDes08E_T(uint8_t output[8], const uint8_t input[8],
                         const uint8_t key[16]) const = 0;
};

class TTripleDesTagCipher final : public TTagBlockCipher {
 public:
  // E(k1), D(k2), E(k1) with k1 the first and k2 the second 8 key bytes.
  void pDes08E_T(uint8_t output[8], const uint8_t input[8], const uint8_t key[16]) const override;
};

// An empty pointer puts the default cipher back.
void SetTagBlockCipher(std::shared_ptr<const TTagBlockCipher> cipher);
std::shared_ptr<const TTagBlockCipher> TagBlockCipher();
void pDes08E_T(uint8_t output[8], const uint8_t input[8], const uint8_t key[16]);

// Tag codes come from readers, so these check what they are given: -1 (or
// an empty result) for an odd number of digits, a non-hex digit, or more
// than the buffer holds.

// The bytes of the hex digits into the buffer; the count, or -1.
int HexToBytes(QStringView hex, std::span<uint8_t> buffer);
QString BytesToHexUpper(std::span<const uint8_t> bytes);
// Enciphers the first `length` bytes of data, completed with zero bytes to
// whole blocks of 8, block by block into output. The enciphered length, or
// -1 when length is negative or beyond the data or the output.
int EncryptBlocksMac(std::span<uint8_t> output, int length, std::span<const uint8_t> data,
                     const uint8_t key[16]);
// The tag cipher of `dataLength` bytes (at most 16) of the data under the key
// (at most 32 hex digits each), as upper-case hex; empty on invalid input or
// an empty key.
QString CalcMac(const QString& dataHex, const QString& keyHex, int dataLength);
