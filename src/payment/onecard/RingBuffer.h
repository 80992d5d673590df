#pragma once
// The byte ring that the one-card link's received pieces go into and whole
// frames come out of: a locked first-in, first-out store of bytes with a
// capacity that grows on demand.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace onecard {

// One ring. Empty means Head = Tail = -1; otherwise the bytes are
// Data[Head..Tail], or Data[Head..Size-1] followed by Data[0..Tail] when
// Tail < Head. Bytes are always read in the order they were written; the
// places of bytes read are zeroed.
struct TRingBufferRec {
  std::mutex Lock;
  std::ptrdiff_t Head = -1;
  std::ptrdiff_t Tail = -1;
  size_t Size = 0;
  std::unique_ptr<uint8_t[]> Data;
};

// The operations on a ring record; each holds the record's lock for its
// work.
class TCustomRingBuffer {
 public:
  // Empties the record and gives it `size` zeroed bytes; the capacity, 0
  // when they could not be allocated.
  static size_t InitBuf(TRingBufferRec& rec, size_t size);
  // Empties the record and releases its bytes.
  static void FreeBuf(TRingBufferRec& rec);
  // Copies the oldest min(stored, max) bytes to `dest` (may be null: they
  // are only dropped) and, without `peek`, removes them. The count copied.
  static size_t ReadBuf(TRingBufferRec& rec, uint8_t* dest, bool peek, size_t max);
  // Appends min(free room, count) bytes. With `autoGrow`, a write of at least
  // the free room first grows the ring to count + 2 x Size, so an
  // auto-growing write never fills it. The count written.
  static size_t WriteBuf(TRingBufferRec& rec, const uint8_t* src, bool autoGrow, size_t count);
  // Moves the stored bytes, oldest first and at most newSize of them, to
  // the start of a new zeroed block of newSize bytes. A size of 0 or the
  // present one, a size whose block cannot be allocated, changes nothing.
  // The capacity.
  static size_t ResizeBuf(TRingBufferRec& rec, size_t newSize);

  // Stored bytes and capacity.
  static size_t Used(TRingBufferRec& rec);
  static size_t Capacity(TRingBufferRec& rec);
};

// A ring of 100 bytes that grows on demand. Its own lock and the record's
// are one mutex: every operation is whole to the other threads.
class TMemoryRingBuffer {
 public:
  TMemoryRingBuffer();
  ~TMemoryRingBuffer();
  TMemoryRingBuffer(const TMemoryRingBuffer&) = delete;
  TMemoryRingBuffer& operator=(const TMemoryRingBuffer&) = delete;

  bool AutoGrow = true;

  size_t Write(const uint8_t* src, size_t count);
  size_t Read(uint8_t* dest, size_t max);
  size_t Peek(uint8_t* dest, size_t max);
  size_t Used() { return TCustomRingBuffer::Used(FRec); }
  size_t Capacity() { return TCustomRingBuffer::Capacity(FRec); }

 protected:
  TRingBufferRec FRec;
};

// What an extraction dropped: bytes before a frame's 0xAA, and frames whose
// payload sum was wrong (with their bytes).
struct TDropped {
  size_t garbage = 0;
  int badFrames = 0;
  size_t badBytes = 0;
};

// The longest frame taken whole: a card-list block of 62 cards is 267
// bytes, and a packet's own length byte allows no more than 268.
constexpr size_t kMaxFrame = 268;

class TMRingBuffer : public TMemoryRingBuffer {
 public:
  // Takes the next frame out of the front of the ring. Bytes before a
  // 0xAA are dropped; an incomplete frame stays for the next piece. A frame
  // of up to kMaxFrame bytes is taken whole: with `check` it must pass
  // CheckPacket and `dest` gets its payload, otherwise it is dropped and the
  // search goes on with the bytes behind it; without `check`, `dest` gets
  // the whole frame. A longer frame cannot be a frame of this protocol: its
  // first (byte 1) + 2 bytes are taken out and given unchecked, and the
  // packet check of the caller turns them away. False when no frame is
  // complete.
  bool GetPacket(QByteArray& dest, bool check, TDropped* dropped = nullptr);
};

}  // namespace onecard
