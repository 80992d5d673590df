/* The card reader's vendor library, as this program calls it. The library is
 * loaded at run time from the file the setting sReaderLib names; these are
 * the functions it must export, with C linkage.
 *
 * Ports are the reader's serial port numbers (COM3 is 3). Texts are
 * NUL-terminated code-page-936 bytes. A card record is a plain struct that
 * the caller allocates and clears before each call; the library fills or
 * reads it in place and keeps no pointer into it after the call returns.
 * Booleans are 0 (false) or any other value (true). The library's functions
 * may be called from any thread, one call at a time. */
#ifndef VELMORA_PAYMENT_VENDOR_CARDREADER_H
#define VELMORA_PAYMENT_VENDOR_CARDREADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the card holds in its payment sector. Money is in fen. */
typedef struct TCustomerCard {
  char CardNo[32];        /* the card number */
  char Name[32];          /* the card holder's name */
  char Text2[32];         /* the library's; not read by the program */
  int32_t Balance;        /* balance in fen; written back by a charge */
  int32_t Times;          /* use counter; a charge adds one */
  int32_t DayTotal;       /* total charged on the day of the last payment, fen */
  int32_t DayCount;       /* payments on that day */
  int32_t LastMonth;      /* month (1-12) of the last payment */
  int32_t LastDay;        /* day of month (1-31) of the last payment */
  int32_t State;          /* card state; 51: the card was reported lost */
  uint8_t Bytes1[13];     /* the library's; kept as read */
  char Text3[32];         /* the library's */
  uint8_t Bytes2[12];     /* the library's */
  char Text4[32];         /* the library's */
  uint8_t Bytes3[11];     /* the library's */
} TCustomerCard;

/* Opens the reader on a port; the port is usable when *status is 0, 1 or 22. */
typedef void (*TGetReadCardPort)(int32_t* status, int32_t port);
/* Closes the port. */
typedef void (*TCloseReadCardPort)(int32_t port);
/* Whether a card is present, with its 32-bit serial as the reader delivers
 * it (0: none) and a second value the program does not use. */
typedef int32_t (*TReadIdCard)(uint32_t* serial, uint32_t* second, int32_t port);
/* Sets the sector, the key type (0) and the sector key (12 hex digits) of
 * the following reads and writes; true when the parameters are accepted. */
typedef int32_t (*TSetReadPram)(int32_t sector, int32_t keyType, const char* key, int32_t port);
/* Reads the card's record into *card; 3 when it was filled. */
typedef int32_t (*TReadIcCardMessage)(TCustomerCard* card, int32_t port);
/* Writes the record's figures to the card; 3 when the card holds them. */
typedef int32_t (*TWriteICCardMessage)(const TCustomerCard* card, int32_t port);

void GetReadCardPort(int32_t* status, int32_t port);
void CloseReadCardPort(int32_t port);
int32_t ReadIdCard(uint32_t* serial, uint32_t* second, int32_t port);
int32_t SetReadPram(int32_t sector, int32_t keyType, const char* key, int32_t port);
int32_t ReadIcCardMessage(TCustomerCard* card, int32_t port);
int32_t WriteICCardMessage(const TCustomerCard* card, int32_t port);

#ifdef __cplusplus
}
#endif

#endif
