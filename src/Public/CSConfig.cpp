/*
 * Keeps the card configuration block in memory and reads or writes it as one whole file. The lock
 * is held only while bytes are copied; file work runs on a local copy.
 */
#include "Public/CSConfig.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

bool TCSConfig::Load(const QString& file) {
  Block fresh{};
  bool ok = false;
  QFile f(file);
  if (f.exists() && f.open(QIODevice::ReadOnly)) {
    if (f.size() == kSize) {
      ok = f.read(reinterpret_cast<char*>(fresh.data()), kSize) == kSize;
      if (!ok) fresh.fill(0);
    }
  }
  std::lock_guard guard(lock_);
  // A missing, unreadable or wrongly sized file leaves the block all zero, not with its old
  // content.
  data_ = fresh;
  return ok;
}

bool TCSConfig::Save(const QString& file, bool create) const {
  if (!QFileInfo::exists(file) && !create) return false;
  const Block copy = Snapshot();
  return platform::WriteFileAtomically(
      file, QByteArrayView(reinterpret_cast<const char*>(copy.data()), kSize));
}

TCSConfig::Block TCSConfig::Snapshot() const {
  std::lock_guard guard(lock_);
  return data_;
}

void TCSConfig::Assign(const Block& block) {
  std::lock_guard guard(lock_);
  data_ = block;
}

QByteArray TCSConfig::CardKeyText() const {
  std::lock_guard guard(lock_);
  // The limit keeps a larger stored length inside the field: 615 + 1 + 40 is 656, where the sector
  // byte begins.
  const int n = std::min<int>(data_[kCardKeyOffset], kCardKeyMax);
  return QByteArray(reinterpret_cast<const char*>(data_.data() + kCardKeyOffset + 1), n);
}

void TCSConfig::SetCardKeyText(const QByteArray& text) {
  std::lock_guard guard(lock_);
  const int n = std::min<int>(static_cast<int>(text.size()), kCardKeyMax);
  // Clears the whole field first, so nothing of a longer old key remains.
  std::fill_n(data_.begin() + kCardKeyOffset, kCardKeyMax + 1, uint8_t{0});
  data_[kCardKeyOffset] = static_cast<uint8_t>(n);
  std::copy_n(reinterpret_cast<const uint8_t*>(text.constData()), n,
              data_.begin() + kCardKeyOffset + 1);
}

uint8_t TCSConfig::Sector() const {
  std::lock_guard guard(lock_);
  return data_[kSectorOffset];
}
