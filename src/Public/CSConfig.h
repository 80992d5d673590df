#pragma once
// The card configuration: a block of exactly 683 bytes, the whole content of
// Para/CSConfig.occ. The card reader reads its sector and card key from it
// while the one-card link may rewrite it, so it has its own lock and readers
// take copies.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>

class TCSConfig {
 public:
  static constexpr int kSize = 683;
  static constexpr int kCardKeyOffset = 615;  // length byte, then up to 40 characters
  static constexpr int kCardKeyMax = 40;
  static constexpr int kSectorOffset = 656;
  using Block = std::array<uint8_t, kSize>;

  // Clears the block, then reads the file; false unless it is exactly 683
  // bytes long.
  bool Load(const QString& file);
  // Writes the block through a temporary file and a rename, so a reader
  // never sees half of a new key. A missing file is created only with
  // `create`.
  bool Save(const QString& file, bool create) const;

  Block Snapshot() const;
  void Assign(const Block& block);

  // The scrambled card key text (its length byte says how many bytes count).
  QByteArray CardKeyText() const;
  void SetCardKeyText(const QByteArray& text);  // cut to 40 bytes
  // The stored sector number (0 means sector 3 to the card reader).
  uint8_t Sector() const;

 private:
  mutable std::mutex lock_;
  Block data_{};
};
