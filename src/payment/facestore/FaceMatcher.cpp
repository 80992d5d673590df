/*
 * Scores a camera feature against the enrolled persons and decides whether one of them may pass.
 * Match gathers the persons at or above the threshold in `similar` and remembers the best score;
 * one candidate from a live face passes, several give Similar. On refusal `similar` is left empty,
 * though match.best may still name the nearest person.
 */
#include "payment/facestore/FaceMatcher.h"

#include <cmath>

namespace payment::facestore {

QString TFaceMatch::PersonId(int typeIndex) const {
  if (verdict != TFaceVerdict::Pass) return {};
  switch (typeIndex) {
    case 0:
    case 1:
      return best.cid.trimmed();
    case 2:
      return best.icCode.trimmed();
    default:
      return {};
  }
}

TFaceMatch TFaceMatcher::Match(QByteArrayView own, bool live, double threshold,
                               const TFaceFeatures& enrolled, TFaceFeatures& similar) {
  TFaceMatch match;
  match.live = live;
  similar.Clear();
  if (own.isEmpty()) return match;
  // The engine's scores are floats; the threshold is compared as one too.
  const float limit = static_cast<float>(threshold);
  const auto* ownBytes = reinterpret_cast<const uint8_t*>(own.data());
  const auto ownSize = static_cast<int32_t>(own.size());
  {
    // AddUnique locks `similar` inside this block, so the order is enrolled, then similar; code
    // that needs both must keep to it.
    TStoreLock guard(enrolled);
    const TFaceFeatureItemS& items = enrolled.Items();
    for (int i = 0; i < items.Count(); ++i) {
      const TFaceFeatureItem& item = items.Item(i);
      if (item.FeatureSize() == 0) continue;
      const float score = FCompare.Compare(ownBytes, ownSize, item.Feature(), item.FeatureSize());
      if (std::isnan(score)) continue;
      // AddUnique goes by cid, so a person stored twice counts as one candidate.
      if (score >= limit) similar.AddUnique(&item);
      if (score > match.bestScore) {
        match.bestScore = score;
        match.bestIndex = i;
      }
    }
    if (match.bestIndex >= 0) {
      const TFaceFeatureItem& item = items.Item(match.bestIndex);
      match.best = {item.cid, item.icCode, item.name};
    }
  }
  // Written so that a threshold that is not a number lets nobody pass.
  if (match.bestIndex < 0 || !(match.bestScore >= limit) || !live) {
    similar.Clear();
    return match;
  }
  {
    TStoreLock guard(similar);
    const TFaceFeatureItemS& items = similar.Items();
    for (int i = 0; i < items.Count(); ++i) {
      const TFaceFeatureItem& item = items.Item(i);
      match.candidates.push_back({item.cid, item.icCode, item.name});
    }
  }
  // At a threshold of 0.8, scores of 0.9 and 0.85 from two persons give Similar; 0.9 and 0.6 give
  // Pass.
  match.verdict = match.candidates.size() > 1 ? TFaceVerdict::Similar : TFaceVerdict::Pass;
  return match;
}

}  // namespace payment::facestore
