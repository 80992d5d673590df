// The two stores made and freed with the run-time context, and the person
// lookup the device payment thread reaches through the payment services.
#include "payment/facestore/FaceStores.h"

#include "Public/AppRunClass.h"
#include "payment/common/PaymentServices.h"
#include "payment/facestore/FaceFeatures.h"
#include "payment/facestore/FaceStoreSupport.h"

#include <gtest/gtest.h>

using namespace payment::facestore;

// Follows one lookup object through the store's life: fetched before anything is loaded, used
// after loading, and kept past the end of the context.
TEST(FaceStores, ComeWithTheContextAndLookPersonsUpUntilItGoes) {
  TestHome home;
  facestore_test::WriteFile(home, QStringLiteral("feature/A1.ff22"),
                            facestore_test::Person("A1", "60001", 1, 4));
  auto context = std::make_unique<TAppRunClass>();
  AttachFaceStores(*context);
  ASSERT_NE(context->FaceFeatures, nullptr);
  ASSERT_NE(context->SimilarFaces, nullptr);
  EXPECT_NE(context->FaceFeatures, context->SimilarFaces);
  // Attaching creates and registers the stores but reads no files, so the card number is not found
  // until LoadFromDir has run, although its file already exists.
  EXPECT_FALSE(context->FaceFeatures->Loaded());
  EXPECT_EQ(context->SimilarFaces->Count(), 0);

  const auto persons = payment::PaymentServices().Get().persons;
  ASSERT_NE(persons, nullptr);
  EXPECT_TRUE(persons->FindCidByIcCode(QStringLiteral("60001")).isEmpty());
  int count = 0;
  ASSERT_TRUE(context->FaceFeatures->LoadFromDir(TFilePath::FeaturePath(), count));
  // The lookup fetched before the load sees the new person: it asks the store at each call and
  // holds no copy of its contents.
  EXPECT_EQ(persons->FindCidByIcCode(QStringLiteral("60001")), QStringLiteral("A1"));
  int custType = 0;
  EXPECT_TRUE(persons->GetCustType(QStringLiteral("A1"), custType));
  EXPECT_EQ(custType, 4);

  // A weak pointer, so that the test itself does not keep the store alive. Its expiry while
  // persons is still held shows that the lookup does not own the store either.
  const std::weak_ptr<TFaceFeatures> store = context->FaceFeatures;
  context.reset();
  EXPECT_TRUE(store.expired());
  EXPECT_EQ(payment::PaymentServices().Get().persons, nullptr);
  // A payment thread that still holds the lookup finds nobody.
  EXPECT_TRUE(persons->FindCidByIcCode(QStringLiteral("60001")).isEmpty());
  // Set back to 0 so that the -1 below can only come from the failing call.
  custType = 0;
  EXPECT_FALSE(persons->GetCustType(QStringLiteral("A1"), custType));
  EXPECT_EQ(custType, -1);
}

namespace {

// Answers the same for everybody; the test needs it just as an object that is not the store's own
// lookup.
class FixedLookup : public payment::IPersonLookup {
 public:
  QString FindCidByIcCode(const QString&) override { return QStringLiteral("FIXED"); }
  bool GetCustType(const QString&, int& custType) override {
    custType = 1;
    return true;
  }
};

}  // namespace

// Freeing the context must withdraw its own registration only; clearing it blindly would drop a
// lookup registered later by someone else.
TEST(FaceStores, FreeingTheStoreLeavesAnotherLookupRegistered) {
  auto context = std::make_unique<TAppRunClass>();
  AttachFaceStores(*context);
  const auto fixed = std::make_shared<FixedLookup>();
  payment::PaymentServices().SetPersons(fixed);
  context.reset();
  EXPECT_EQ(payment::PaymentServices().Get().persons, fixed);
  // The registration outlives this test's context, so it is taken back here for the tests that
  // follow.
  payment::PaymentServices().SetPersons(nullptr);
}
