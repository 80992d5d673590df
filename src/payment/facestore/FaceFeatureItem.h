#pragma once
// One enrolled person of the face feature store, and the owned collection of
// them. An item holds exactly one face feature of kFeatureSize bytes or none;
// the bytes are kept decoded, as the match compares against every item
// several times a second.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace payment::facestore {

inline constexpr int kFeatureSize = 1032;

class TFaceFeatureItem {
 public:
  QString cid;     // the person's account id at the face-pass platform; the key
  QString certNo;  // identity document number
  QString icCode;  // card number as the card reader reports it
  QString name;
  QString mobile;
  int custType = 0;  // customer type (role id); -1: none

  TFaceFeatureItem() = default;
  // A copy takes a fresh copy of the feature, so neither item's release can
  // pull the bytes from under the other.
  TFaceFeatureItem(const TFaceFeatureItem& other);
  TFaceFeatureItem& operator=(const TFaceFeatureItem& other);
  TFaceFeatureItem(TFaceFeatureItem&&) noexcept = default;
  TFaceFeatureItem& operator=(TFaceFeatureItem&&) noexcept = default;

  // Null, and 0, when the item holds no feature.
  const uint8_t* Feature() const { return FFeature.get(); }
  int FeatureSize() const { return FFeature ? kFeatureSize : 0; }
  // Takes a copy of the bytes when they are exactly kFeatureSize long;
  // otherwise the item is left without a feature. True when it holds one.
  bool SetFeature(QByteArrayView bytes);
  void ClearFeature() { FFeature.reset(); }

 private:
  std::unique_ptr<uint8_t[]> FFeature;
};

class TFaceFeatureItemS {
 public:
  TFaceFeatureItem& Add(TFaceFeatureItem item);
  void Delete(int index);
  TFaceFeatureItem& Item(int index) { return FItems[static_cast<size_t>(index)]; }
  const TFaceFeatureItem& Item(int index) const { return FItems[static_cast<size_t>(index)]; }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TFaceFeatureItem> FItems;
};

}  // namespace payment::facestore
