/*
 * Builds the context's two face stores and lends the first to the payment services as their person
 * lookup. The registered lookup holds the store only weakly, and the store's deleter holds the
 * lookup only weakly, so neither keeps the other alive.
 */
#include "payment/facestore/FaceStores.h"

#include "Public/AppRunClass.h"
#include "payment/common/PaymentServices.h"
#include "payment/facestore/FaceFeatures.h"

#include <memory>

namespace payment::facestore {

namespace {

// The lookup a payment thread may still hold a copy of while the context
// frees the store: it then finds nobody.
class TStoreLookup : public IPersonLookup {
 public:
  void Attach(std::weak_ptr<const TFaceFeatures> store) { FStore = std::move(store); }

  QString FindCidByIcCode(const QString& icCode) override {
    // The locked pointer keeps the store alive until the call returns, even when the context lets
    // go of it meanwhile.
    const auto store = FStore.lock();
    return store ? store->FindCidByIcCode(icCode) : QString();
  }

  bool GetCustType(const QString& cid, int& custType) override {
    custType = -1;
    const auto store = FStore.lock();
    return store && store->GetCustType(cid, custType);
  }

 private:
  std::weak_ptr<const TFaceFeatures> FStore;
};

}  // namespace

void AttachFaceStores(TAppRunClass& context) {
  auto lookup = std::make_shared<TStoreLookup>();
  std::weak_ptr<IPersonLookup> registered = lookup;
  context.FaceFeatures =
      std::shared_ptr<TFaceFeatures>(new TFaceFeatures, [registered](TFaceFeatures* store) {
        const auto mine = registered.lock();
        // Takes away only its own registration: a lookup that another attach has put in since
        // stays.
        if (mine && PaymentServices().Get().persons == mine) PaymentServices().SetPersons(nullptr);
        delete store;
      });
  lookup->Attach(context.FaceFeatures);
  context.SimilarFaces = std::make_shared<TFaceFeatures>();
  PaymentServices().SetPersons(std::move(lookup));
}

}  // namespace payment::facestore
