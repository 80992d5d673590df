#pragma once
// The program's own DES (FIPS 46-3, ECB, most significant bit first) and the
// text ciphers built on it. Texts are code page 936 bytes unless a routine
// says it works on UTF-8.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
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
