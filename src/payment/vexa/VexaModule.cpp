/*
 * Registers the face-pass client factory and the keeper thread with the program; the end withdraws
 * them in reverse order, the thread before the factory.
 */
#include "payment/vexa/VexaModule.h"

#include "payment/common/PaymentServices.h"
#include "payment/vexa/VexaThread.h"

namespace vexa {

void InitVexaModule() {
  payment::PaymentServices().SetFacePass(
      [](const QString& url, const QString& serialNo) -> std::unique_ptr<payment::IFacePassClient> {
        return std::make_unique<TCONN_VEXA>(url, serialNo);
      });
  AddProgramThread(VexaThreadSlot());
}

void FinalizeVexaModule() {
  RemoveProgramThread(VexaThreadSlot().name);
  payment::PaymentServices().SetFacePass(nullptr);
}

}  // namespace vexa
