/*
 * Turns a person code into a marker colour and a feature, and reads both back. On the picture side
 * Parse must succeed first; FindMarker then scans for the key-coloured border, and CodeAtCentre
 * reads the code from the middle of a box. On the feature side the bytes depend on the code alone,
 * so two separately made features of one person are identical and Similarity gives 1. Nothing here
 * keeps state between calls except a Picture, which points into its caller's buffer.
 */
#include "FaceSimModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace facesim {

namespace {

constexpr uint8_t kLiveRed = 192;
constexpr uint8_t kNotLiveRed = 64;
// Live is red 176 to 208 and not live 48 to 80; the ranges must stay apart.
constexpr int kRedSlack = 16;
constexpr int kMaxSide = 16384;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

bool IsKeyColour(uint8_t r, uint8_t g, uint8_t b) { return r >= 200 && g <= 60 && b >= 200; }

void CodeColour(uint32_t code, bool live, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = live ? kLiveRed : kNotLiveRed;
  g = static_cast<uint8_t>(code >> 8);
  b = static_cast<uint8_t>(code);
}

// Example: 200, 1, 44 is 8 away from 192, so live, with code 1 * 256 + 44 = 300.
CodePixel ReadCodePixel(uint8_t r, uint8_t g, uint8_t b) {
  CodePixel p;
  const bool live = std::abs(int{r} - kLiveRed) <= kRedSlack;
  const bool notLive = std::abs(int{r} - kNotLiveRed) <= kRedSlack;
  p.code = uint32_t{g} << 8 | b;
  p.valid = (live || notLive) && p.code != 0;
  p.live = p.valid && live;
  return p;
}

void MakeFeature(uint32_t code, uint8_t* out) {
  std::memcpy(out, "VFS1", 4);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(code >> (8 * i));
  uint64_t state = 0x5EEDF00DULL ^ (uint64_t{code} << 20);
  // 128 words of 8 bytes fill the rest; SplitMix advances state on each call.
  for (int at = 8; at < kFeatureBytes; at += 8) {
    const uint64_t word = SplitMix(state);
    std::memcpy(out + at, &word, 8);
  }
}

uint32_t FeatureCode(const uint8_t* feature) {
  if (std::memcmp(feature, "VFS1", 4) != 0) return 0;
  return Le32(feature + 4);
}

// The match compares against every enrolled person; the processor's own
// bit count, where it has one, keeps that near the speed of reading.
__attribute__((target_clones("popcnt", "default"))) float Similarity(const uint8_t* a,
                                                                     const uint8_t* b) {
  // The loop reads whole 8-byte words and would otherwise run past the end.
  static_assert(kFeatureBytes % 8 == 0);
  int differing = 0;
  for (int at = 0; at < kFeatureBytes; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    differing += __builtin_popcountll(x ^ y);
  }
  // Of 8256 bits, 1032 differing give 0.75 and 4128 or more give 0.
  const float score = 1.0f - 2.0f * static_cast<float>(differing) / (kFeatureBytes * 8);
  return std::max(score, 0.0f);
}

// No pixels are copied, so data must outlive the Picture. A failed parse leaves it empty, with
// width and height 0.
bool Picture::Parse(const uint8_t* data, size_t size, std::string& error) {
  *this = Picture();
  if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M') {
    error = "not a BMP file image";
    return false;
  }
  const uint32_t offset = Le32(data + 10);
  const uint32_t infoSize = Le32(data + 14);
  const auto width = static_cast<int32_t>(Le32(data + 18));
  const auto height = static_cast<int32_t>(Le32(data + 22));
  const int planes = data[26] | data[27] << 8;
  const int bits = data[28] | data[29] << 8;
  const uint32_t compression = Le32(data + 30);
  if (infoSize < 40 || planes != 1 || (bits != 24 && bits != 32) ||
      !(compression == 0 || (compression == 3 && bits == 32))) {
    error = "not an uncompressed 24- or 32-bit BMP";
    return false;
  }
  // Also keeps the smallest int32 away from std::abs, which cannot negate it.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) {
    error = "BMP size out of range";
    return false;
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits take 16 bytes, not 15.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t rows = static_cast<size_t>(std::abs(height));
  // The offset is compared with size first so that the subtraction cannot wrap.
  if (offset < 54 || offset > size || (size - offset) / stride < rows) {
    error = "BMP pixels beyond the image size";
    return false;
  }
  rows_ = data + offset;
  width_ = width;
  height_ = static_cast<int>(rows);
  bytesPerPixel_ = bits / 8;
  stride_ = stride;
  bottomUp_ = height > 0;
  return true;
}

void Picture::Pixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) const {
  const int row = bottomUp_ ? height_ - 1 - y : y;
  const uint8_t* p = rows_ + stride_ * static_cast<size_t>(row) +
                     static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel_);
  b = p[0];
  g = p[1];
  r = p[2];
}

Marker FindMarker(const Picture& picture) {
  Marker m;
  // Starts inside out, so the first hit sets all four sides; right stays -1 without one.
  int left = picture.Width(), top = picture.Height(), right = -1, bottom = -1;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      uint8_t r, g, b;
      picture.Pixel(x, y, r, g, b);
      if (!IsKeyColour(r, g, b)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return m;
  m.found = true;
  m.left = left;
  m.top = top;
  m.right = right + 1;
  m.bottom = bottom + 1;
  return m;
}

CodePixel CodeAtCentre(const Picture& picture, int left, int top, int right, int bottom) {
  // The 64-bit sum cannot overflow for any int box.
  const int x = static_cast<int>((int64_t{left} + right) / 2);
  const int y = static_cast<int>((int64_t{top} + bottom) / 2);
  if (!picture.Contains(x, y)) return {};
  uint8_t r, g, b;
  picture.Pixel(x, y, r, g, b);
  return ReadCodePixel(r, g, b);
}

}  // namespace facesim
