// The simulated face engine's model, shared by the library and the maker so
// that a maker's person is the person the library sees: the face marker in
// a picture (README.md defines it), the feature of a person and the
// similarity of two features. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace facesim {

constexpr int kFeatureBytes = 1032;
constexpr uint32_t kMaxCode = 0xFFFF;

// The marker's border colour, and how near a pixel must be to count.
constexpr uint8_t kKeyRed = 255, kKeyGreen = 0, kKeyBlue = 255;
bool IsKeyColour(uint8_t r, uint8_t g, uint8_t b);

// The colour of the marker's inside: red 192 for a live face, 64 for one
// that is not, green and blue the person code's high and low byte.
void CodeColour(uint32_t code, bool live, uint8_t& r, uint8_t& g, uint8_t& b);
struct CodePixel {
  bool valid = false;
  uint32_t code = 0;
  bool live = false;
};
CodePixel ReadCodePixel(uint8_t r, uint8_t g, uint8_t b);

// The feature of a person: "VFS1", the code (32 bits, little-endian) and
// 1024 bytes that follow from the code alone.
void MakeFeature(uint32_t code, uint8_t* out);
// The code of a feature made by MakeFeature; 0 for any other bytes.
uint32_t FeatureCode(const uint8_t* feature);
// 1 minus twice the share of differing bits over all 1032 bytes of both,
// at least 0: the same person gives 1, two persons about 0.
float Similarity(const uint8_t* a, const uint8_t* b);

// A BMP file image in memory: 24 or 32 bits per pixel, uncompressed,
// bottom-up or top-down.
class Picture {
 public:
  bool Parse(const uint8_t* data, size_t size, std::string& error);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // The pixel's red, green and blue; x and y must lie inside.
  void Pixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) const;

 private:
  const uint8_t* rows_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bytesPerPixel_ = 0;
  size_t stride_ = 0;
  bool bottomUp_ = true;
};

// The box around every key-coloured pixel (right and bottom exclusive).
struct Marker {
  bool found = false;
  int left = 0, top = 0, right = 0, bottom = 0;
};
Marker FindMarker(const Picture& picture);
// The code pixel at the centre of a box; invalid when the centre lies off
// the picture or holds no code colour.
CodePixel CodeAtCentre(const Picture& picture, int left, int top, int right, int bottom);

}  // namespace facesim
