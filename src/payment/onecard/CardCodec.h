#pragma once
// The one-card server's byte formats: the frame around every message, the
// command packet inside it, the hex text the link hands frames over in, the
// data of every message the terminal sends, and the readers of what the
// server sends.
//
// Frame: AA, L (BE16, payload length + 1), six zero bytes, the 8-bit sum of
// bytes 0..8, the payload, the 8-bit sum of the payload.
// Packet (the payload): AA, n + 5, 0, command, POS number (BE16), n data
// bytes, the 8-bit sum of bytes 2..5+n. Byte k of a command is byte k of its
// packet; byte 6 is the first data byte.

#include "payment/common/PaymentServices.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

struct TTRecItem;

namespace onecard {

// Two upper-case hex digits per byte.
QString BytesToHex(QByteArrayView bytes);
// Pair by pair; a pair that is not hex gives 0, an odd last digit is left
// out.
QByteArray HexTextToBytes(QStringView hex);

// Builds the packet of a command and wraps it into a frame. False for empty
// data or data too long for the packet's length byte.
bool MakeCmdPacket(uint8_t command, uint16_t pos, QByteArrayView data, QString& hex,
                   QByteArray& frame);
// The frame around a payload; its length, 0 (and no frame) for an empty
// payload.
int WrapFrame(QByteArrayView payload, QByteArray& frame);
// At least 10 bytes, AA first, L + 10 equal to the length and the last byte
// equal to the payload sum (the header sum is not looked at).
bool CheckPacket(QByteArrayView frame);
// AA first, the packet as long as its byte 1 says (byte 1 + 2 bytes), and
// byte (byte 1) + 1 equal to the sum of bytes 2..(byte 1).
bool CheckCardFrame(QByteArrayView packet);

// The POS number of a setting or record: its integer (0 when it is not
// one), cut to 16 bits.
uint16_t PosNumber(const QString& text);
// A dotted text of four decimal numbers 0..255.
std::optional<std::array<uint8_t, 4>> DottedAddress(QStringView text);

// ---- what the terminal sends (data after the POS number) ----

// The local network adapter as the sign-in reports it.
struct TAdapterInfo {
  QString ip;
  QString mac;  // hex digits of the hardware address
  QString gateway;
  QString mask;
};

// 31 bytes: 22 11 22, the hardware address, the server port BE16, the local
// address, mask and gateway and the server address (four bytes each), four
// zero bytes. Nothing when one of the four addresses is not dotted.
std::optional<QByteArray> SignInData(const TAdapterInfo& adapter, uint16_t serverPort,
                                     const QString& serverIp);
// 9 bytes: 11, the card number LE32, the amount in cents BE32.
QByteArray ConsumptionData(uint32_t card, uint32_t cents);
// 31 bytes, the upload of a card trade (device kinds other than 2).
QByteArray UploadData(const TTRecItem& rec);
// 32 bytes, the upload of a card trade of device kind 2.
QByteArray UploadDataEx(const TTRecItem& rec);
// Command 125 for a signed trade, 225 for one that is not.
uint8_t UploadCommand(const TTRecItem& rec);

// A card number the server can charge: decimal digits only, at most
// 4294967295.
std::optional<uint32_t> ChargeableCard(QStringView text);

// ---- what the server sends ----

// The shortest packet each received command can be handled from; 0 for a
// command the terminal ignores.
int MinPacketLength(uint8_t command, QByteArrayView packet);
// The consumption answer (command 16) in the layout of `idVer`.
payment::TIDRecAccount ReadConsumptionAnswer(QByteArrayView packet, int idVer);
// The time of command 14 as "20YY-MM-DD hh:mm:ss", its packed-decimal bytes
// written as two hex digits each.
QString TimeText(QByteArrayView packet);
// A card number of a card-list block: four bytes at `at`, LE or BE.
uint32_t CardAt(QByteArrayView packet, int at, bool littleEndian);

// ---- log texts: the card key never reaches the log ----

// The hex text of a received piece with every key byte of a key delivery
// (command 12, packet bytes 7..12) written "**". `before` are the bytes
// still waiting in the ring, which the piece continues, so a key frame cut
// into pieces is masked in each.
QString MaskedPieceHex(QByteArrayView before, QByteArrayView piece);
// The hex text of a packet, masked the same way.
QString MaskedPacketHex(QByteArrayView packet);

}  // namespace onecard
