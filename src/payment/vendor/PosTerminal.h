/* The Tovk POS terminal's library (the file the setting sPosLib names), as
   the program calls it. Requests and replies are small JSON texts in UTF-16,
   NUL-terminated; every reply carries "status" (9000: done).

   The reply goes into the caller's buffer of replySize UTF-16 units; it is
   NUL-terminated only when it fits, so the caller reads it within that size.
   The functions' results are the library's: the caller reads the outcome from
   the reply. */
#ifndef VELMORA_VENDOR_POS_TERMINAL_H
#define VELMORA_VENDOR_POS_TERMINAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens serial port `port` (COM1 is 1); non-zero: opened. */
int32_t POS_OpenPort(uint8_t port);
int32_t POS_ClosePort(void);

/* {"no":n,"pay":cents} or, with the card's PIN,
   {"no":n,"pay":cents,"bpass":true,"lpass":"<PIN>","spass":<PIN length>}. */
int32_t POS_PayRequest(const uint16_t* request, uint16_t* reply, int32_t replySize);
/* {"no":n}; a reply with status 9000 also carries "card", "name", "pay" (the
   amount taken, in cents) and "balance" (after it, in cents). */
int32_t POS_PayQuery(const uint16_t* request, uint16_t* reply, int32_t replySize);
/* {"no":n} */
int32_t POS_PayCancel(const uint16_t* request, uint16_t* reply, int32_t replySize);

#ifdef __cplusplus
}
#endif

#endif
