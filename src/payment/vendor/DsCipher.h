/* The DS face-pay service's cipher library (the file the setting
   sDsCipherLib names). The service takes its requests, and gives the payload
   of its replies, enciphered with the installation's key and initialisation
   vector; which cipher that is, is the library's.

   Both functions take the text (UTF-8, NUL-terminated), the key, three mode
   arguments, the initialisation vector and a fourth mode argument (the
   program passes 0 for each mode), and write the result, NUL-terminated,
   into `out` (outSize bytes with the NUL). The result is the length of the
   whole result text without the NUL: 0 means failure (a text that does not
   decipher, a wrong key); a value of outSize or more means the result did
   not fit, and the call is to be repeated with a larger buffer. */
#ifndef VELMORA_VENDOR_DS_CIPHER_H
#define VELMORA_VENDOR_DS_CIPHER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t _EncryptString(const char* text, const char* key, int32_t mode1, int32_t mode2,
                       int32_t mode3, const char* iv, int32_t mode4, char* out, int32_t outSize);
int32_t _DecryptString(const char* text, const char* key, int32_t mode1, int32_t mode2,
                       int32_t mode3, const char* iv, int32_t mode4, char* out, int32_t outSize);

#ifdef __cplusplus
}
#endif

#endif
