// The store used as the program uses it: the feature download updates it on
// a worker while the recognition matches against it and the device payment
// thread looks card numbers up. Under ThreadSanitizer (and AddressSanitizer:
// the comparison reads every byte of every feature it is handed, so a
// feature released during a walk is caught) this must stay quiet.
#include "payment/facestore/FaceFeatures.h"
#include "payment/facestore/FaceMatcher.h"
#include "payment/facestore/FaceStoreSupport.h"
#include "payment/facestore/FaceStores.h"

#include "Public/AppRunClass.h"
#include "payment/common/PaymentServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace payment::facestore;

namespace {

constexpr int kPersons = 40;
constexpr int kUpdates = 30;

std::string Cid(int i) { return "C" + std::to_string(i); }

// Reads both features whole; the score says how alike their first bytes are.
class ReadingCompare : public IFeatureCompare {
 public:
  float Compare(const uint8_t* own, int32_t ownSize, const uint8_t* enrolled,
                int32_t enrolledSize) override {
    unsigned sum = 0;
    for (int32_t i = 0; i < ownSize; ++i) sum += own[i];
    for (int32_t i = 0; i < enrolledSize; ++i) sum += enrolled[i];
    checksum += sum;
    return own[0] == enrolled[0] ? 0.9f : 0.1f;
  }
  unsigned checksum = 0;
};

}  // namespace

TEST(FaceStoreConcurrency, UpdatesMatchesAndCardLookupsTogether) {
  TestHome home;
  facestore_test::StoreLog log(home);
  for (int i = 0; i < kPersons; ++i) {
    facestore_test::WriteFile(home, QStringLiteral("feature/%1.ff22").arg(QString::fromStdString(Cid(i))),
                              facestore_test::Person(Cid(i), std::to_string(80000 + i), i));
  }
  TAppRunClass context;
  AttachFaceStores(context);
  int count = 0;
  ASSERT_TRUE(context.FaceFeatures->LoadFromDir(TFilePath::FeaturePath(), count));
  ASSERT_EQ(count, kPersons);

  std::atomic<bool> done{false};
  std::jthread download([&] {
    QStringList cids;
    for (int i = 0; i < kPersons; ++i) cids << QString::fromStdString(Cid(i));
    for (int round = 0; round < kUpdates; ++round) {
      // New features for everybody, and one person gone and back in turn.
      for (int i = 0; i < kPersons; ++i) {
        facestore_test::WriteFile(home, QStringLiteral("feature/%1.ff22").arg(cids[i]),
                                  facestore_test::Person(Cid(i), "", (i + round) % 256));
      }
      QStringList listed = cids;
      if (round % 2 == 1) listed.removeAt(round % kPersons);
      context.FaceFeatures->UpdateFromList(listed, round % 2 == 1);
    }
    done.store(true);
  });
  std::jthread payment([&] {
    const auto persons = payment::PaymentServices().Get().persons;
    while (!done.load()) {
      for (int i = 0; i < kPersons; i += 7) {
        persons->FindCidByIcCode(QString::number(80000 + i));
        int custType = 0;
        persons->GetCustType(QString::fromStdString(Cid(i)), custType);
      }
    }
  });

  ReadingCompare compare;
  TFaceMatcher matcher(compare);
  int matches = 0;
  const QByteArray own = facestore_test::Feature(3);
  while (!done.load() || matches == 0) {
    const TFaceMatch m = matcher.Match(own, true, 0.8, *context.FaceFeatures, *context.SimilarFaces);
    if (m.verdict != TFaceVerdict::NoPass) {
      ASSERT_FALSE(m.best.cid.isEmpty());
    }
    context.SimilarFaces->Persons();
    context.FaceFeatures->CountWithFeature();
    ++matches;
  }
  download.join();
  payment.join();
  EXPECT_GT(compare.checksum, 0u);
  EXPECT_GE(context.FaceFeatures->Count(), kPersons - 1);
}
