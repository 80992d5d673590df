// The byte ring under arbitrary sequences of writes, reads, peeks and
// resizes, against a deque holding the same bytes.
#include "payment/onecard/RingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Replays the input on a ring and on a deque and stops at the first difference. Byte 0 sets the
// ring's starting size, 1 to 64; each later pair gives an operation and a length, and the used
// count must match after every pair.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  onecard::TRingBufferRec rec;
  onecard::TCustomRingBuffer::InitBuf(rec, 1 + (size > 0 ? data[0] % 64 : 0));
  std::deque<uint8_t> model;
  uint8_t next = 0;
  for (size_t i = 1; i + 1 < size; i += 2) {
    const int op = data[i] % 5;
    const size_t n = data[i + 1];
    if (op <= 1) {
      std::vector<uint8_t> bytes(n);
      for (auto& b : bytes) b = next++;
      const size_t written = onecard::TCustomRingBuffer::WriteBuf(rec, bytes.data(), op == 1, n);
      if (written > n) __builtin_trap();
      // Only the bytes reported as written enter the model, so a short write passes if it kept the
      // front part.
      model.insert(model.end(), bytes.begin(), bytes.begin() + static_cast<long>(written));
    } else if (op <= 3) {
      std::vector<uint8_t> out(n);
      const size_t got = onecard::TCustomRingBuffer::ReadBuf(rec, out.data(), op == 3, n);
      if (got != std::min(n, model.size())) __builtin_trap();
      for (size_t k = 0; k < got; ++k) {
        if (out[k] != model[k]) __builtin_trap();
      }
      if (op == 2) model.erase(model.begin(), model.begin() + static_cast<long>(got));
    } else {
      // The new size is never below what is held.
      onecard::TCustomRingBuffer::ResizeBuf(rec, model.size() + n);
    }
    if (onecard::TCustomRingBuffer::Used(rec) != model.size()) __builtin_trap();
  }
  onecard::TCustomRingBuffer::FreeBuf(rec);
  return 0;
}
