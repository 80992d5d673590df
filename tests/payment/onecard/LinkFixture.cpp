/*
 * Records the frames a link sends, plays server bytes into its callback, and builds server frames
 * with their three sums. SynchFunc stores the callback that Receive later calls with upper-case
 * hex; until one is stored, Receive drops its bytes. CommandOf and DataOf cut frames at the
 * offsets ServerFrame writes.
 */
#include "LinkFixture.h"

void FakeTransport::SynchFunc(TReceive callback) {
  std::lock_guard guard(lock_);
  callback_ = std::move(callback);
}

void FakeTransport::SetSocket(const QString& a, uint16_t p, int t) {
  address = a;
  port = p;
  timeoutMs = t;
}

bool FakeTransport::OnSend(const QString& hex) {
  {
    std::lock_guard guard(lock_);
    sent_ << hex;
  }
  const bool ok = accept.load();
  // The lock is released by now because the hook may call Receive(), which takes the same
  // non-recursive mutex.
  if (afterSend) afterSend(hex);
  return ok;
}

void FakeTransport::Receive(const QByteArray& bytes) {
  TReceive cb;
  {
    std::lock_guard guard(lock_);
    cb = callback_;
  }
  if (cb) cb(QString::fromLatin1(bytes.toHex().toUpper()));
}

QStringList FakeTransport::Sent() const {
  std::lock_guard guard(lock_);
  return sent_;
}

QStringList FakeTransport::SentOf(int command) const {
  QStringList out;
  for (const QString& hex : Sent()) {
    if (CommandOf(hex) == command) out << hex;
  }
  return out;
}

void FakeTransport::ClearSent() {
  std::lock_guard guard(lock_);
  sent_.clear();
}

// Ten header bytes, then AA, length and 00 come first, so the command is byte 13, hex digit 26.
int CommandOf(const QString& frameHex) { return frameHex.mid(26, 2).toInt(nullptr, 16); }

QByteArray DataOf(const QString& frameHex) {
  const QByteArray frame = QByteArray::fromHex(frameHex.toLatin1());
  return frame.mid(16, frame.size() - 18);
}

QByteArray ServerFrame(int command, const QByteArray& data) {
  QByteArray packet("\xAA", 1);
  // Counts the 00, command, POS number, data and sum. It is one byte, so data may have at most 250
  // bytes.
  packet += static_cast<char>(data.size() + 5);
  packet += '\0';
  packet += static_cast<char>(command);
  packet += QByteArray::fromHex("0001");
  packet += data;
  unsigned sum = 0;
  // Starts at the 00: this sum leaves out AA and the length, while the last one covers the whole
  // packet.
  for (qsizetype i = 2; i < packet.size(); ++i) sum += static_cast<uint8_t>(packet[i]);
  packet += static_cast<char>(sum);
  const int L = static_cast<int>(packet.size()) + 1;
  QByteArray frame("\xAA", 1);
  frame += static_cast<char>(L >> 8);
  frame += static_cast<char>(L & 0xFF);
  frame += QByteArray(6, '\0');
  sum = 0;
  for (char c : frame) sum += static_cast<uint8_t>(c);
  frame += static_cast<char>(sum);
  frame += packet;
  sum = 0;
  for (char c : packet) sum += static_cast<uint8_t>(c);
  frame += static_cast<char>(sum);
  return frame;
}

onecard::TAdapterInfo TestAdapter() {
  return {QStringLiteral("192.168.1.23"), QStringLiteral("0A1B2C3D4E5F"),
          QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0")};
}
