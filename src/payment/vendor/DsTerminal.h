/* The DS payment terminal's library (the file the setting sDsLib names), as
   the program calls it. The terminal reads the card and debits it; the
   program only starts a payment and reads its outcome.

   Money is a 64-bit integer of ten-thousandths of a yuan. Texts are code
   page 936, NUL-terminated. A text the library returns goes into a buffer of
   the caller's, of the size the caller gives; it is NUL-terminated only when
   it fits, so the caller reads it within that size. */
#ifndef VELMORA_VENDOR_DS_TERMINAL_H
#define VELMORA_VENDOR_DS_TERMINAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the terminal on serial port `port` (COM1 is 1). The result is the
   library's; the program keeps it and relies on nothing. */
int32_t DS_OpenPort(int32_t port);
int32_t DS_ClosePort(void);

/* Asks the terminal to take `amount` for the record `recordNo`. 48: the
   terminal took the request; anything else: it did not. */
int32_t DS_SendPay(int64_t amount, const char* recordNo);

/* Non-zero: the terminal has an outcome for the running request. */
int32_t DS_CheckResult(void);

/* The outcome. 68: a completed debit, with the terminal's pay type, the card
   number (into cardNo, cardNoSize bytes), the amount taken and the card's
   balance after it; any other value: no debit. */
int32_t DS_ReadInfo(int32_t* payType, char* cardNo, int32_t cardNoSize, int64_t* amount,
                    int64_t* balanceAfter);

/* Cancels the running request; clears the outcome. Results are the
   library's. */
int32_t DS_SendCancel(void);
int32_t DS_ClearRS(void);

#ifdef __cplusplus
}
#endif

#endif
