/*
 * Turns text into one line of Base64 over AES-128-CBC ciphertext and back, using OpenSSL. Both
 * directions share Run; Encrypt encodes its output, while Decrypt checks the Base64 strictly
 * before deciphering and the plain text afterwards. Failures come back as an empty optional
 * without a reason, and no state is kept between calls.
 */
#include "SimCipher.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace simcipher {
namespace {

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> Run(bool encrypt, std::string_view in, std::string_view key,
                               std::string_view iv) {
  // OpenSSL takes bare pointers and reads 16 bytes from each, so a shorter key or vector would be
  // read past its end.
  if (key.size() != 16 || iv.size() != 16) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                reinterpret_cast<const unsigned char*>(key.data()),
                                reinterpret_cast<const unsigned char*>(iv.data()),
                                encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Padding adds 1 to 16 bytes: 5 bytes of text become 16, and 16 become 32. The 32 spare bytes
  // cover that.
  std::vector<unsigned char> out(in.size() + 32);
  int n = 0, tail = 0;
  // The final step writes behind the n bytes already produced. When deciphering it also checks the
  // padding, which is where a wrong key usually fails.
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n + tail));
}

bool Utf8WithoutNul(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    size_t extra = 0;
    unsigned min = 0;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0) extra = 1, min = 0x80;
    else if ((c & 0xF0) == 0xE0) extra = 2, min = 0x800;
    else if ((c & 0xF8) == 0xF0) extra = 3, min = 0x10000;
    else return false;
    // A sequence cut off by the end of the text fails here, before the loop reads its missing
    // bytes.
    if (i + extra >= s.size()) return false;
    // The mask keeps the lead byte's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F, so
    // cp goes 0x2, 0x82, 0x20AC.
    unsigned cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), surrogates and
    // values beyond Unicode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> Encrypt(std::string_view text, std::string_view key,
                                   std::string_view iv) {
  const auto sealed = Run(true, text, key, iv);
  if (!sealed) return std::nullopt;
  // The extra byte holds the NUL that EVP_EncodeBlock appends but does not count: 16 bytes need 24
  // characters plus one.
  std::string b64(4 * ((sealed->size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(sealed->data()),
                                static_cast<int>(sealed->size()));
  b64.resize(static_cast<size_t>(n));
  return b64;
}

std::optional<std::string> Decrypt(std::string_view base64, std::string_view key,
                                   std::string_view iv) {
  if (base64.empty() || base64.size() % 4 != 0) return std::nullopt;
  const size_t padAt = base64.find('=');
  // Padding may stand only in the last two places, with nothing but '=' after it, so "AB=C" is
  // refused.
  if (padAt != std::string_view::npos &&
      (padAt < base64.size() - 2 || base64.find_first_not_of('=', padAt) != std::string_view::npos))
    return std::nullopt;
  for (char c : base64.substr(0, padAt)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  std::string raw(base64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: 24 characters ending in "==" return 18, and
  // taking off 2 leaves one 16-byte block.
  size_t pad = 0;
  if (base64.back() == '=') ++pad;
  if (base64.size() >= 2 && base64[base64.size() - 2] == '=') ++pad;
  raw.resize(static_cast<size_t>(n) - pad);
  if (raw.empty() || raw.size() % 16 != 0) return std::nullopt;
  auto plain = Run(false, raw, key, iv);
  // A wrong key can still produce valid padding by chance; this check catches most such garbage.
  if (!plain || !Utf8WithoutNul(*plain)) return std::nullopt;
  return plain;
}

}  // namespace simcipher
