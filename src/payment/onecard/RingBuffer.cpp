/*
 * Stores bytes in a circular block and cuts protocol frames out of it. The static operations take
 * the record's mutex and then work through unlocked helpers, since the mutex is not recursive.
 * Writing extends Tail and reading advances Head, both wrapping at Size. GetPacket peeks first and
 * reads only what it has decided to remove; these are separate locked calls, so it counts on being
 * the ring's only reader.
 */
#include "payment/onecard/RingBuffer.h"

#include "payment/onecard/CardCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace onecard {
namespace {

// Tail is inclusive, hence the + 1. Wrapped example: Size 10, Head 7, Tail 2 gives 10 - 7 + 2 + 1
// = 6 bytes. The caller must hold the lock.
size_t UsedOf(const TRingBufferRec& r) {
  if (r.Head < 0) return 0;
  if (r.Tail >= r.Head) return static_cast<size_t>(r.Tail - r.Head + 1);
  return r.Size - static_cast<size_t>(r.Head) + static_cast<size_t>(r.Tail) + 1;
}

void Empty(TRingBufferRec& r) {
  r.Head = -1;
  r.Tail = -1;
}

size_t Resize(TRingBufferRec& r, size_t newSize) {
  if (newSize == 0 || newSize == r.Size) return r.Size;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[newSize]());
  if (!block) return r.Size;
  const size_t used = UsedOf(r);
  // When shrinking, the oldest bytes are kept and the newest are lost.
  const size_t keep = std::min(used, newSize);
  size_t copied = 0;
  if (keep > 0) {
    const auto head = static_cast<size_t>(r.Head);
    const size_t first = std::min(keep, r.Size - head);
    std::memcpy(block.get(), r.Data.get() + head, first);
    copied = first;
    if (copied < keep) std::memcpy(block.get() + copied, r.Data.get(), keep - copied);
  }
  r.Data = std::move(block);
  r.Size = newSize;
  if (keep == 0) {
    Empty(r);
  } else {
    r.Head = 0;
    r.Tail = static_cast<std::ptrdiff_t>(keep) - 1;
  }
  return r.Size;
}

}  // namespace

size_t TCustomRingBuffer::InitBuf(TRingBufferRec& rec, size_t size) {
  std::lock_guard guard(rec.Lock);
  Empty(rec);
  rec.Data.reset(size > 0 ? new (std::nothrow) uint8_t[size]() : nullptr);
  rec.Size = rec.Data ? size : 0;
  return rec.Size;
}

void TCustomRingBuffer::FreeBuf(TRingBufferRec& rec) {
  std::lock_guard guard(rec.Lock);
  Empty(rec);
  rec.Size = 0;
  rec.Data.reset();
}

size_t TCustomRingBuffer::ReadBuf(TRingBufferRec& rec, uint8_t* dest, bool peek, size_t max) {
  std::lock_guard guard(rec.Lock);
  const size_t used = UsedOf(rec);
  const size_t n = std::min(used, max);
  if (n == 0) return 0;
  const auto head = static_cast<size_t>(rec.Head);
  const size_t first = std::min(n, rec.Size - head);
  const size_t second = n - first;
  if (dest != nullptr) {
    std::memcpy(dest, rec.Data.get() + head, first);
    if (second > 0) std::memcpy(dest + first, rec.Data.get(), second);
  }
  if (peek) return n;
  std::memset(rec.Data.get() + head, 0, first);
  if (second > 0) std::memset(rec.Data.get(), 0, second);
  if (n == used) {
    Empty(rec);
  } else {
    // A read that wrapped leaves Head at the count taken from the start of the block. Otherwise
    // the modulo matters when the read ended exactly at Size: Head 7 plus 3 bytes in a ring of 10
    // gives 0.
    rec.Head = static_cast<std::ptrdiff_t>(second > 0 ? second : (head + first) % rec.Size);
  }
  return n;
}

size_t TCustomRingBuffer::WriteBuf(TRingBufferRec& rec, const uint8_t* src, bool autoGrow,
                                   size_t count) {
  std::lock_guard guard(rec.Lock);
  if (count == 0) return 0;
  size_t free = rec.Size - UsedOf(rec);
  // Equality grows too: with 40 of 100 bytes stored, writing 60 resizes to 60 + 200 = 260.
  if (count >= free && autoGrow) {
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    // A size that does not fit is not grown to; the write then stores what
    // fits.
    if (rec.Size <= (kMax - count) / 2) Resize(rec, count + 2 * rec.Size);
    // Counted again because Resize leaves the ring as it was when the allocation fails.
    free = rec.Size - UsedOf(rec);
  }
  // Also catches a ring of Size 0, which would otherwise divide by zero in the modulo below.
  if (free == 0) return 0;
  const size_t n = std::min(free, count);
  const size_t start = rec.Head < 0 ? 0 : (static_cast<size_t>(rec.Tail) + 1) % rec.Size;
  const size_t first = std::min(n, rec.Size - start);
  std::memcpy(rec.Data.get() + start, src, first);
  if (first < n) std::memcpy(rec.Data.get(), src + first, n - first);
  if (rec.Head < 0) rec.Head = 0;
  // Example: Size 10, Head 4, Tail 7 and 5 new bytes start at 8, put 2 at the end and 3 at the
  // front, and leave Tail at (8 + 5 - 1) % 10 = 2.
  rec.Tail = static_cast<std::ptrdiff_t>((start + n - 1) % rec.Size);
  return n;
}

size_t TCustomRingBuffer::ResizeBuf(TRingBufferRec& rec, size_t newSize) {
  std::lock_guard guard(rec.Lock);
  return Resize(rec, newSize);
}

size_t TCustomRingBuffer::Used(TRingBufferRec& rec) {
  std::lock_guard guard(rec.Lock);
  return UsedOf(rec);
}

size_t TCustomRingBuffer::Capacity(TRingBufferRec& rec) {
  std::lock_guard guard(rec.Lock);
  return rec.Size;
}

TMemoryRingBuffer::TMemoryRingBuffer() { TCustomRingBuffer::InitBuf(FRec, 100); }

TMemoryRingBuffer::~TMemoryRingBuffer() { TCustomRingBuffer::FreeBuf(FRec); }

size_t TMemoryRingBuffer::Write(const uint8_t* src, size_t count) {
  return TCustomRingBuffer::WriteBuf(FRec, src, AutoGrow, count);
}

size_t TMemoryRingBuffer::Read(uint8_t* dest, size_t max) {
  return TCustomRingBuffer::ReadBuf(FRec, dest, false, max);
}

size_t TMemoryRingBuffer::Peek(uint8_t* dest, size_t max) {
  return TCustomRingBuffer::ReadBuf(FRec, dest, true, max);
}

bool TMRingBuffer::GetPacket(QByteArray& dest, bool check, TDropped* dropped) {
  uint8_t window[kMaxFrame];
  for (;;) {
    // Peeking leaves the bytes stored, so returning false on a partial frame loses nothing.
    const size_t n = Peek(window, sizeof window);
    if (n == 0) return false;
    const auto* aa = static_cast<const uint8_t*>(std::memchr(window, 0xAA, n));
    const size_t before = aa == nullptr ? n : static_cast<size_t>(aa - window);
    if (before > 0) {
      if (Read(nullptr, before) != before) return false;
      if (dropped != nullptr) dropped->garbage += before;
      continue;
    }
    if (n < 10) return false;
    // Bytes 1 and 2 hold a big-endian count to which 10 is added: 01 01 gives 257 + 10 = 267,
    // still whole; 01 03 gives 269, too long, so only 1 + 2 = 3 bytes are taken.
    size_t length = ((size_t{window[1]} << 8) | window[2]) + 10;
    const bool whole = length <= kMaxFrame;
    if (!whole) length = size_t{window[1]} + 2;
    // Either length fits the window (at most 268 whole, 255 + 2 otherwise), so waiting for more
    // bytes can succeed.
    if (length > n) return false;
    QByteArray frame(static_cast<qsizetype>(length), '\0');
    if (Read(reinterpret_cast<uint8_t*>(frame.data()), length) != length) return false;
    if (!check || !whole) {
      dest = frame;
      return true;
    }
    if (!CheckPacket(frame)) {
      if (dropped != nullptr) {
        ++dropped->badFrames;
        dropped->badBytes += length;
      }
      continue;
    }
    // Leaves out the first 10 bytes and the last one: a frame of 22 bytes gives the 11 at offsets
    // 10 to 20.
    dest = frame.mid(10, static_cast<qsizetype>(length) - 11);
    return true;
  }
}

}  // namespace onecard
