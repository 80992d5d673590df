/*
 * Checks the ring buffer at three levels: the TMemoryRingBuffer object, the static
 * TCustomRingBuffer functions working on a bare TRingBufferRec, and TMRingBuffer, which cuts
 * protocol frames out of the byte stream. The buffer tests use runs of consecutive byte values, so
 * a lost, repeated or misplaced byte shows up in the comparison. A random run then holds the
 * static functions against a std::deque. The frame tests put bytes in and check what GetPacket
 * hands out, drops or leaves waiting.
 */
#include "payment/onecard/RingBuffer.h"

#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "support/TestHome.h"

#include <deque>
#include <random>
#include <vector>

namespace onecard {
namespace {

// Values count up from `from` and wrap after 255.
std::vector<uint8_t> Seq(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
  return v;
}

// Shrinks the result to the count Read reports, so a short read appears as a wrong length and not
// as trailing zeros.
std::vector<uint8_t> ReadAll(TMemoryRingBuffer& ring) {
  std::vector<uint8_t> out(ring.Used());
  out.resize(ring.Read(out.data(), out.size()));
  return out;
}

// After 30 in and 20 out, ten bytes are left at offsets 20 to 29. The 80 new ones fill 30 to 99
// and go on at 0 to 9, so 90 of 100 are used and the last 20 no longer fit. Growing has to put the
// two pieces back in order.
TEST(RingBuffer, WrappedBufferGrowsAndKeepsItsOrder) {
  TMemoryRingBuffer ring;
  const auto a = Seq(30, 0), b = Seq(80, 100), c = Seq(20, 200);
  ASSERT_EQ(ring.Write(a.data(), a.size()), 30u);
  std::vector<uint8_t> first(20);
  ASSERT_EQ(ring.Read(first.data(), 20), 20u);
  ASSERT_EQ(ring.Write(b.data(), b.size()), 80u);  // now wraps
  EXPECT_EQ(ring.Capacity(), 100u);
  ASSERT_EQ(ring.Write(c.data(), c.size()), 20u);  // 10 free: grows while wrapped
  EXPECT_EQ(ring.Capacity(), 220u);
  std::vector<uint8_t> expected(a.begin() + 20, a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(ReadAll(ring), expected);
  EXPECT_EQ(ring.Used(), 0u);
}

// The count is that of the write which did not fit, the size the capacity before it: 60 + 2 * 100
// = 260.
TEST(RingBuffer, GrowthIsCountPlusTwiceTheSize) {
  TMemoryRingBuffer ring;
  const auto a = Seq(50, 0), b = Seq(60, 50);
  ring.Write(a.data(), a.size());
  ring.Write(b.data(), b.size());
  EXPECT_EQ(ring.Capacity(), 260u);
  EXPECT_EQ(ring.Used(), 110u);
}

// The ten bytes left (80 to 89) sit at the end of the storage; of the 40 new ones ten fit behind
// them and 30 wrap to the front. A peek must join both pieces yet leave Used at 50.
TEST(RingBuffer, PeekAcrossTheWrapEqualsTheFollowingRead) {
  TMemoryRingBuffer ring;
  ring.AutoGrow = false;
  const auto a = Seq(90, 0), b = Seq(40, 90);
  ring.Write(a.data(), a.size());
  std::vector<uint8_t> drop(80);
  ring.Read(drop.data(), 80);
  ASSERT_EQ(ring.Write(b.data(), b.size()), 40u);
  std::vector<uint8_t> peeked(50), read(50);
  ASSERT_EQ(ring.Peek(peeked.data(), 50), 50u);
  EXPECT_EQ(ring.Used(), 50u);
  ASSERT_EQ(ring.Read(read.data(), 50), 50u);
  EXPECT_EQ(peeked, read);
  EXPECT_EQ(read, Seq(50, 80));
}

TEST(RingBuffer, WithoutGrowthOnlyWhatFitsIsWritten) {
  TMemoryRingBuffer ring;
  ring.AutoGrow = false;
  const auto a = Seq(120, 0);
  EXPECT_EQ(ring.Write(a.data(), a.size()), 100u);
  EXPECT_EQ(ring.Write(a.data(), 1), 0u);
  EXPECT_EQ(ReadAll(ring), Seq(100, 0));
}

// The target is a single byte although four are asked for, which works only because an empty ring
// copies nothing.
TEST(RingBuffer, ReadOfNothingChangesNothing) {
  TMemoryRingBuffer ring;
  uint8_t byte = 0xEE;
  EXPECT_EQ(ring.Read(&byte, 4), 0u);  // empty
  const auto a = Seq(5, 1);
  ring.Write(a.data(), a.size());
  EXPECT_EQ(ring.Read(&byte, 0), 0u);  // max 0
  EXPECT_EQ(byte, 0xEE);
  EXPECT_EQ(ReadAll(ring), a);
}

// The ring is full after the second write: 2 to 7, then 0 to 3 across the wrap. Size 0 is refused
// and leaves 10. Size 7 keeps the seven oldest bytes and lays them out from the start, so Head is
// 0 and Tail 6: Tail is the index of the last byte, not one past it. Both are -1 when the ring is
// empty.
TEST(RingBuffer, ResizeKeepsTheOldestBytesThatFit) {
  TRingBufferRec rec;
  ASSERT_EQ(TCustomRingBuffer::InitBuf(rec, 10), 10u);
  const auto a = Seq(8, 0);
  TCustomRingBuffer::WriteBuf(rec, a.data(), false, 8);
  std::vector<uint8_t> two(2);
  TCustomRingBuffer::ReadBuf(rec, two.data(), false, 2);
  TCustomRingBuffer::WriteBuf(rec, a.data(), false, 4);  // wraps: 2..7, 0..3
  EXPECT_EQ(TCustomRingBuffer::ResizeBuf(rec, 0), 10u);
  EXPECT_EQ(TCustomRingBuffer::ResizeBuf(rec, 7), 7u);
  EXPECT_EQ(rec.Head, 0);
  EXPECT_EQ(rec.Tail, 6);
  std::vector<uint8_t> out(7);
  ASSERT_EQ(TCustomRingBuffer::ReadBuf(rec, out.data(), false, 7), 7u);
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(rec.Head, -1);
  EXPECT_EQ(rec.Tail, -1);
  TCustomRingBuffer::FreeBuf(rec);
  EXPECT_EQ(rec.Size, 0u);
}

// Random writes, reads, peeks and resizes against a deque of the same
// bytes; the record's invariants hold after every step.
TEST(RingBuffer, BehavesLikeADeque) {
  // The fixed seed repeats the same sequence in every run, so a failing step can be reproduced.
  std::mt19937 random(20240506);
  for (int run = 0; run < 20; ++run) {
    TRingBufferRec rec;
    TCustomRingBuffer::InitBuf(rec, 1 + random() % 64);
    std::deque<uint8_t> model;
    uint8_t next = 0;
    for (int step = 0; step < 2000; ++step) {
      const int op = static_cast<int>(random() % 4);
      const size_t n = random() % 80;
      if (op == 0) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = next++;
        const bool grow = random() % 2 == 0;
        const size_t free = rec.Size - model.size();
        const size_t written = TCustomRingBuffer::WriteBuf(rec, bytes.data(), grow, n);
        // With growth all n bytes go in; without it the free space is the limit, so 50 bytes into
        // 30 free give 30.
        const size_t expected = grow && n >= free && n > 0 ? n : std::min(n, free);
        ASSERT_EQ(written, expected) << "step " << step;
        model.insert(model.end(), bytes.begin(), bytes.begin() + static_cast<long>(written));
        // Takes back the values of bytes that were not written, so the stored bytes stay
        // consecutive: 50 offered and 30 written moves `next` back by 20.
        next = static_cast<uint8_t>(next - (n - written));
      } else if (op == 1 || op == 2) {
        const bool peek = op == 2;
        std::vector<uint8_t> out(n);
        const size_t got = TCustomRingBuffer::ReadBuf(rec, out.data(), peek, n);
        ASSERT_EQ(got, std::min(n, model.size()));
        for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], model[i]);
        if (!peek) model.erase(model.begin(), model.begin() + static_cast<long>(got));
      } else {
        // Never smaller than what is held, so a resize loses nothing and the model needs no
        // change. It can be 0 when the ring is empty; that request does not set the size, hence
        // the condition below.
        const size_t size = model.size() + random() % 40;
        TCustomRingBuffer::ResizeBuf(rec, size);
        if (size > 0) {
          ASSERT_EQ(rec.Size, size);
        }
      }
      ASSERT_EQ(TCustomRingBuffer::Used(rec), model.size());
      ASSERT_EQ(rec.Head < 0, model.empty());
      ASSERT_EQ(rec.Tail < 0, model.empty());
      if (!model.empty()) {
        ASSERT_LT(static_cast<size_t>(rec.Head), rec.Size);
        ASSERT_LT(static_cast<size_t>(rec.Tail), rec.Size);
      }
    }
    TCustomRingBuffer::FreeBuf(rec);
  }
}

// ---- frame extraction ----

QByteArray Frame(const char* hex) { return HexBytes(hex); }

// A heartbeat and a consumption of POS 1 (the one-card notes' vectors).
const char* kBeat = "AA000C000000000000B6AA09001D00010011223384BB";
// The two bytes after the first AA give the length of what follows the ten header bytes: 0x0011 is
// 17 here, 0x000C is 12 in kBeat.
const char* kPay = "AA0011000000000000BBAA0E001100011112270000000004D2321C";

void Put(TMRingBuffer& ring, const QByteArray& bytes) {
  ring.Write(reinterpret_cast<const uint8_t*>(bytes.constData()),
             static_cast<size_t>(bytes.size()));
}

// The two stray bytes go at once, while the seven bytes of the started frame stay until the rest
// arrives. A checked packet comes without the ten header bytes and the closing sum byte, so 22
// bytes give 11.
TEST(GetPacket, GarbageIsDroppedAndAnIncompleteFrameWaits) {
  TMRingBuffer ring;
  const QByteArray beat = Frame(kBeat);
  Put(ring, HexBytes("0102") + beat.left(7));
  QByteArray packet;
  TDropped dropped;
  EXPECT_FALSE(ring.GetPacket(packet, true, &dropped));
  EXPECT_EQ(dropped.garbage, 2u);
  EXPECT_EQ(ring.Used(), 7u);
  Put(ring, beat.mid(7));
  ASSERT_TRUE(ring.GetPacket(packet, true));
  EXPECT_EQ(packet, beat.mid(10, beat.size() - 11));
  EXPECT_FALSE(ring.GetPacket(packet, true));
}

// One flipped bit in the last byte spoils the sum. Command 17 shows that the packet is the frame
// behind it.
TEST(GetPacket, AFrameWithAWrongSumIsDroppedAndTheNextStillComes) {
  TMRingBuffer ring;
  QByteArray bad = Frame(kBeat);
  bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x01);
  Put(ring, bad + Frame(kPay));
  QByteArray packet;
  TDropped dropped;
  ASSERT_TRUE(ring.GetPacket(packet, true, &dropped));
  EXPECT_EQ(dropped.badFrames, 1);
  EXPECT_EQ(static_cast<uint8_t>(packet[3]), 17);
}

TEST(GetPacket, WithoutTheCheckTheWholeFrameComes) {
  TMRingBuffer ring;
  Put(ring, Frame(kBeat));
  QByteArray whole;
  ASSERT_TRUE(ring.GetPacket(whole, false));
  EXPECT_EQ(whole, Frame(kBeat));
}

// A frame is its data plus 18 bytes: ten of header and eight around the data. The packet loses the
// header and the sum byte, so 250 data bytes make a frame of 268 and a packet of 257.
TEST(GetPacket, FramesUpTo268BytesAreTakenWhole) {
  for (int n : {1, 200, 245, 249, 250}) {
    TMRingBuffer ring;
    const QByteArray f = ServerFrame(8, QByteArray(n, '\x11'));
    ASSERT_EQ(f.size(), n + 18);
    Put(ring, f);
    QByteArray packet;
    ASSERT_TRUE(ring.GetPacket(packet, true)) << n;
    EXPECT_EQ(packet.size(), n + 7);
    EXPECT_EQ(ring.Used(), 0u);
  }
}

// Only 45 bytes are in the ring, yet GetPacket does not wait for the 271 announced. The next call
// steps over the twenty 0x55 bytes and finds the heartbeat, command 29.
TEST(GetPacket, ALongerLengthGivesOnlyItsFirstBytesUnchecked) {
  TMRingBuffer ring;
  // L = 0x0105: 271 bytes announced; byte 1 + 2 = 3 bytes come out.
  QByteArray junk = HexBytes("AA0105") + QByteArray(20, '\x55');
  Put(ring, junk + Frame(kBeat));
  QByteArray first;
  ASSERT_TRUE(ring.GetPacket(first, true));
  EXPECT_EQ(first, HexBytes("AA0105"));
  QByteArray packet;
  ASSERT_TRUE(ring.GetPacket(packet, true));
  EXPECT_EQ(static_cast<uint8_t>(packet[3]), 29);
}

}  // namespace
}  // namespace onecard
