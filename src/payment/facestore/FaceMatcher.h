#pragma once
// The one-to-many face match: the feature of the face in the camera picture
// against every enrolled person. A face match charges an account without a
// card, so it pays only when it is sure of one person:
// - the face must have been judged live (a photo must never pay); a face
//   that is not live is NOPASS whatever it scored;
// - only one person may score at or above the threshold; two or more are
//   SIMILAR, and the candidates go into SimilarFaces for the ID-digit check;
// - scores compare in single precision, as the engine gives them (0.7f
//   passes a threshold of 0.7), and a score that is not a number never
//   counts.

#include "payment/facestore/FaceFeatures.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace payment::facestore {

// The engine's comparison of two features, 0 to 1.
class IFeatureCompare {
 public:
  virtual ~IFeatureCompare() = default;
  virtual float Compare(const uint8_t* own, int32_t ownSize, const uint8_t* enrolled,
                        int32_t enrolledSize) = 0;
};

enum class TFaceVerdict { NoPass, Pass, Similar };

// A person as the match result names it (copied while the store was
// locked, so it stays valid whatever the feature download does next).
struct TMatchedPerson {
  QString cid;
  QString icCode;
  QString name;
};

struct TFaceMatch {
  TFaceVerdict verdict = TFaceVerdict::NoPass;
  bool live = false;
  // The highest score (0 when no item scored above 0) and its item: the
  // first in store order of equal scores.
  float bestScore = 0.0f;
  int bestIndex = -1;
  TMatchedPerson best;
  // The persons at or above the threshold, as put into SimilarFaces (one
  // for a PASS, two or more for SIMILAR; empty otherwise).
  std::vector<TMatchedPerson> candidates;

  // The id a PASS hands to the checkout for the device kind (iTypeIndex):
  // the cid for kinds 0 and 1, the card number for kind 2, nothing
  // otherwise or for any other verdict. Blanks at the ends are removed.
  QString PersonId(int typeIndex) const;
};

class TFaceMatcher {
 public:
  explicit TFaceMatcher(IFeatureCompare& compare) : FCompare(compare) {}

  // Compares `own` with the feature of every item of `enrolled` that has
  // one, in store order, holding the store's lock for the whole walk.
  // `similar` is cleared first and then holds a copy of every person at or
  // above the threshold, unless the verdict is NOPASS, which leaves it
  // empty.
  TFaceMatch Match(QByteArrayView own, bool live, double threshold, const TFaceFeatures& enrolled,
                   TFaceFeatures& similar);

 private:
  IFeatureCompare& FCompare;
};

}  // namespace payment::facestore
