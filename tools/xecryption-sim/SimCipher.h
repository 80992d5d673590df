#pragma once
// The simulated DS face-pay cipher: AES-128-CBC with PKCS#7 padding under the
// 16-byte key and 16-byte initialisation vector, as Base64 without line
// breaks. The real service's cipher is the vendor's; this one stands in for
// it on both sides (the simulated library and the face-pay simulator).

#include <optional>
#include <string>
#include <string_view>

namespace simcipher {

// Nothing for a key or IV that is not 16 bytes.
std::optional<std::string> Encrypt(std::string_view text, std::string_view key, std::string_view iv);
// Nothing for text that is not Base64 of whole blocks, a wrong key (bad
// padding), a plain text that is not UTF-8 or holds a NUL, or a key or IV
// that is not 16 bytes.
std::optional<std::string> Decrypt(std::string_view base64, std::string_view key,
                                   std::string_view iv);

}  // namespace simcipher
