// xecryption-sim: the DS face-pay service's cipher library, simulated with
// the cipher of SimCipher.h (the face-pay simulator deciphers with the same).
// The mode arguments are recorded and otherwise ignored. See README.md.

#include "../dsterminal-sim/SimKit.h"
#include "SimCipher.h"

#pragma GCC visibility push(default)
#include "../dsterminal-sim/SimControl.h"
#include "payment/vendor/DsCipher.h"
#pragma GCC visibility pop

#include <cstring>
#include <string>

namespace {

using simkit::json;

// Successful calls only. Run changes both counters while holding the lock from Enter().
int encrypted = 0;
int decrypted = 0;

// Built on first use, so it does not depend on the initialisation order of other globals, and
// shared by both cipher calls and SimControl.
simkit::TSim& Sim() {
  static simkit::TSim sim(
      "xecryption-sim",
      {{"fail_encrypt", false}, {"fail_decrypt", false}, {"delay_ms", 0}},
      [] { encrypted = decrypted = 0; },
      [] { return json{{"encrypted", encrypted}, {"decrypted", decrypted}}; });
  return sim;
}

// A null pointer counts as empty: a null text is still enciphered, whereas a null key or vector
// has length 0 and makes the cipher fail.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

int32_t Run(bool encrypt, const char* text, const char* key, int32_t m1, int32_t m2, int32_t m3,
            const char* iv, int32_t m4, char* out, int32_t outSize) {
  int64_t delay = 0;
  {
    // The lock is held just long enough to read the delay. Sleeping under it would block other
    // calls, SimControl's included if it takes the same lock.
    auto lock = Sim().Enter();
    delay = Sim().Get<int64_t>("delay_ms");
  }
  simkit::SleepMs(delay);
  auto lock = Sim().Enter();
  // Read after the sleep, so a setting changed during the delay still applies to this call. A
  // forced failure leaves result empty and then takes the same path as a real one, such as a
  // 15-byte key.
  const bool fail = Sim().Get<bool>(encrypt ? "fail_encrypt" : "fail_decrypt");
  std::optional<std::string> result;
  if (!fail) {
    result = encrypt ? simcipher::Encrypt(Text(text), Text(key), Text(iv))
                     : simcipher::Decrypt(Text(text), Text(key), Text(iv));
  }
  (encrypt ? encrypted : decrypted) += result ? 1 : 0;
  const int32_t length = result ? simkit::CopyOut(*result, out, outSize) : 0;
  // On failure the caller gets 0 and an empty string instead of stale buffer contents; a null or
  // zero-sized buffer is left alone.
  if (!result && out != nullptr && outSize > 0) out[0] = '\0';
  // Lengths only: the key and the vector are the installation's secrets.
  Sim().Record({{"fn", encrypt ? "_EncryptString" : "_DecryptString"},
                {"text_length", Text(text).size()},
                {"key_length", Text(key).size()},
                {"iv_length", Text(iv).size()},
                {"modes", {m1, m2, m3, m4}},
                {"out_size", outSize},
                {"result", length}});
  return length;
}

}  // namespace

int32_t _EncryptString(const char* text, const char* key, int32_t mode1, int32_t mode2,
                       int32_t mode3, const char* iv, int32_t mode4, char* out, int32_t outSize) {
  return Run(true, text, key, mode1, mode2, mode3, iv, mode4, out, outSize);
}

int32_t _DecryptString(const char* text, const char* key, int32_t mode1, int32_t mode2,
                       int32_t mode3, const char* iv, int32_t mode4, char* out, int32_t outSize) {
  return Run(false, text, key, mode1, mode2, mode3, iv, mode4, out, outSize);
}

int32_t SimControl(const char* command, char* out, int32_t outSize) {
  return Sim().Control(command, out, outSize);
}
