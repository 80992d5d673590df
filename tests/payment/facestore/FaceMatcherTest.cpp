// The one-to-many match over a fake comparison that gives each enrolled
// person the score its case sets.
#include "payment/facestore/FaceMatcher.h"
#include "payment/facestore/FaceStoreSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace payment::facestore;

namespace {

// Each ordered comparison with NaN is false, so a case using it shows what happens to a score that
// is neither below nor at the threshold.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Enrolled {
  const char* cid;
  const char* icCode;
  int seed;  // the feature's first byte tells the fake whose it is; -1: no feature
  float score;
};

// Scores by the enrolled feature's first byte; checks it is handed the
// camera's feature and a whole enrolled one.
class FakeCompare : public IFeatureCompare {
 public:
  // Feature(seed) starts with the seed itself (0 * 7 + seed), so the enrolled first byte is the
  // key into scores. A first byte the case did not list makes at() throw instead of giving some
  // default score.
  float Compare(const uint8_t* own, int32_t ownSize, const uint8_t* enrolled,
                int32_t enrolledSize) override {
    ++calls;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(own), ownSize), kOwn);
    EXPECT_EQ(enrolledSize, kFeatureSize);
    return scores.at(enrolled[0]);
  }
  // 1100 bytes long where an enrolled feature has 1032, and starting with 200, a seed no case
  // uses: own and enrolled handed over in the wrong order would fail both expectations in Compare.
  inline static const QByteArray kOwn = facestore_test::Feature(200, 1100);
  std::map<uint8_t, float> scores;
  int calls = 0;
};

// The expected outcome sits beside the input. bestIndex counts positions in enrolled, with -1 for
// no usable score; similar is the list expected both in the similar store and in the match's
// candidates, so a pass names one person there and a no-pass none.
struct MatchCase {
  const char* name;
  double threshold;
  bool live;
  std::vector<Enrolled> enrolled;
  TFaceVerdict verdict;
  int bestIndex;
  float bestScore;
  QStringList similar;
  int compares;
};

class Matcher : public testing::TestWithParam<MatchCase> {};

}  // namespace

// Builds the enrolled store from the case, runs one match, then checks the returned match, the
// similar store it filled and the number of comparisons made.
TEST_P(Matcher, Decides) {
  const MatchCase& c = GetParam();
  TFaceFeatures enrolled;
  TFaceFeatures similar;
  FakeCompare compare;
  for (const Enrolled& e : c.enrolled) {
    TFaceFeatureItem item;
    item.cid = QString::fromLatin1(e.cid);
    item.icCode = QString::fromLatin1(e.icCode);
    item.name = QStringLiteral("张三");
    if (e.seed >= 0) item.SetFeature(facestore_test::Feature(e.seed));
    // Added through Items() so that a repeated cid stays in the list: OnePersonTwiceIsOnePerson
    // needs both entries of A for its two comparisons and its best index 1.
    enrolled.Items().Add(item);
    // A seed of -1 becomes key 255 here; it is not looked up, because that item was given no
    // feature to compare.
    compare.scores[static_cast<uint8_t>(e.seed)] = e.score;
  }
  // Left from the match before: the new one starts empty.
  TFaceFeatureItem stale;
  stale.cid = QStringLiteral("STALE");
  similar.AddUnique(&stale);

  const TFaceMatch m = TFaceMatcher(compare).Match(FakeCompare::kOwn, c.live, c.threshold, enrolled, similar);
  EXPECT_EQ(m.verdict, c.verdict);
  EXPECT_EQ(m.live, c.live);
  EXPECT_EQ(m.bestIndex, c.bestIndex);
  EXPECT_FLOAT_EQ(m.bestScore, c.bestScore);
  // The index must lead back to the same entry of the enrolled list, counting persons that were
  // skipped: B is at 1 even when A has no feature.
  if (c.bestIndex >= 0) {
    EXPECT_EQ(m.best.cid, QString::fromLatin1(c.enrolled[c.bestIndex].cid));
  }
  QStringList inSimilar;
  for (const TFacePerson& p : similar.Persons()) inSimilar << p.cid;
  // Compared in order: the similar persons stand as they were enrolled, not by score, so A with
  // 0.85 comes before C with 0.9.
  EXPECT_EQ(inSimilar, c.similar);
  QStringList candidates;
  for (const TMatchedPerson& p : m.candidates) candidates << p.cid;
  EXPECT_EQ(candidates, c.similar);
  EXPECT_EQ(compare.calls, c.compares);
}

// The threshold is inclusive and is compared as a float: 0.7f widened to double is about
// 0.69999999, below the double 0.7, and would miss a threshold it was meant to meet. The best
// score is reported even without a pass, as with 0.79 or a face that is not live. On equal best
// scores, 0.6 at index 1 and at index 2, the earlier one stays. Two entries of one cid at 0.9 and
// 0.95 count as one person, so they give Pass and not Similar.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matcher,
    testing::Values(
        MatchCase{"AtTheThresholdPasses", 0.8, true, {{"A", "1", 1, 0.8f}, {"B", "2", 2, 0.3f}},
                  TFaceVerdict::Pass, 0, 0.8f, {"A"}, 2},
        MatchCase{"JustBelowIsNoPass", 0.8, true, {{"A", "1", 1, 0.79f}},
                  TFaceVerdict::NoPass, 0, 0.79f, {}, 1},
        MatchCase{"ScoresCompareAsFloats", 0.7, true, {{"A", "1", 1, 0.7f}}, TFaceVerdict::Pass,
                  0, 0.7f, {"A"}, 1},
        MatchCase{"TwoAtOrAboveAreSimilar", 0.8, true,
                  {{"A", "1", 1, 0.85f}, {"B", "2", 2, 0.1f}, {"C", "3", 3, 0.9f}},
                  TFaceVerdict::Similar, 2, 0.9f, {"A", "C"}, 3},
        MatchCase{"EqualBestScoresGoToTheFirst", 0.8, true,
                  {{"A", "1", 1, 0.5f}, {"B", "2", 2, 0.6f}, {"C", "3", 3, 0.6f}},
                  TFaceVerdict::NoPass, 1, 0.6f, {}, 3},
        MatchCase{"OnePersonTwiceIsOnePerson", 0.8, true, {{"A", "1", 1, 0.9f}, {"A", "1", 2, 0.95f}},
                  TFaceVerdict::Pass, 1, 0.95f, {"A"}, 2},
        MatchCase{"NotLiveNeverPasses", 0.8, false, {{"A", "1", 1, 0.99f}}, TFaceVerdict::NoPass,
                  0, 0.99f, {}, 1},
        MatchCase{"NotLiveIsNeverSimilar", 0.8, false, {{"A", "1", 1, 0.99f}, {"B", "2", 2, 0.9f}},
                  TFaceVerdict::NoPass, 0, 0.99f, {}, 2},
        MatchCase{"NotANumberNeverCounts", 0.8, true, {{"A", "1", 1, kNaN}, {"B", "2", 2, 0.85f}},
                  TFaceVerdict::Pass, 1, 0.85f, {"B"}, 2},
        MatchCase{"OnlyNotANumber", 0.8, true, {{"A", "1", 1, kNaN}}, TFaceVerdict::NoPass, -1,
                  0.0f, {}, 1},
        MatchCase{"AThresholdThatIsNotANumberLetsNobodyPass", std::nan(""), true,
                  {{"A", "1", 1, 0.99f}}, TFaceVerdict::NoPass, 0, 0.99f, {}, 1},
        MatchCase{"PersonsWithoutAFeatureAreNotCompared", 0.8, true,
                  {{"A", "1", -1, 0.99f}, {"B", "2", 2, 0.85f}}, TFaceVerdict::Pass, 1, 0.85f,
                  {"B"}, 1},
        MatchCase{"NobodyEnrolled", 0.8, true, {}, TFaceVerdict::NoPass, -1, 0.0f, {}, 0}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// An empty own feature ends the match before the first comparison, although A is enrolled with a
// usable one. The parameterized cases run under the suite name Cases/Matcher, so this plain test
// can share the name Matcher.
TEST(Matcher, WithoutAFeatureOfItsOwnNothingIsCompared) {
  TFaceFeatures enrolled;
  TFaceFeatures similar;
  TFaceFeatureItem item;
  item.cid = QStringLiteral("A");
  item.SetFeature(facestore_test::Feature(1));
  enrolled.AddUnique(&item);
  FakeCompare compare;
  const TFaceMatch m = TFaceMatcher(compare).Match(QByteArrayView(), true, 0.8, enrolled, similar);
  EXPECT_EQ(m.verdict, TFaceVerdict::NoPass);
  EXPECT_EQ(compare.calls, 0);
}

// Kinds 0 and 1 get the cid and kind 2 the card number, both trimmed; another kind gets an empty
// id.
TEST(Matcher, APassHandsTheIdTheDeviceKindCharges) {
  TFaceMatch m;
  m.verdict = TFaceVerdict::Pass;
  m.best = {QStringLiteral(" C100 "), QStringLiteral(" 70001 "), QStringLiteral("张三")};
  EXPECT_EQ(m.PersonId(0), QStringLiteral("C100"));
  EXPECT_EQ(m.PersonId(1), QStringLiteral("C100"));
  EXPECT_EQ(m.PersonId(2), QStringLiteral("70001"));
  EXPECT_TRUE(m.PersonId(3).isEmpty());
  // A blank card number gives an empty id for kind 2; it does not fall back to the cid, which is
  // still set.
  m.best.icCode = QStringLiteral("  ");
  EXPECT_TRUE(m.PersonId(2).isEmpty());
  // The id depends on the verdict too: best still holds a person here, yet without Pass no id is
  // handed out.
  for (const TFaceVerdict other : {TFaceVerdict::NoPass, TFaceVerdict::Similar}) {
    m.verdict = other;
    EXPECT_TRUE(m.PersonId(0).isEmpty());
  }
}
