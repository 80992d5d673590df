// The similar-dish picker over arbitrary candidate lists, against a small
// catalogue: whatever the engine's text holds, the picker answers, shows at
// most six panels, each a dish of the catalogue, and counts every element of
// a list it could read.
#include "checkout/dialogs/DialogRules.h"

#include "Public/Money.h"
#include "datastore/Waress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const Twaress& Catalogue() {
  static const Twaress& catalogue = [] () -> const Twaress& {
    static Twaress c;
    std::vector<TwareItem> items;
    for (const char* guid : {"g-a", "g-b", "g-c"}) {
      TwareItem w;
      w.DishID = QString::fromLatin1(guid);
      w.DishName = QStringLiteral("菜");
      w.DishPrice = Money::FromCents(1250);
      w.Guid = QString::fromLatin1(guid);
      items.push_back(w);
    }
    c.SetItems(std::move(items));
    return c;
  }();
  return catalogue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                         static_cast<qsizetype>(size));
  const TDishPickerPlan plan = PlanDishPicker(text, Catalogue());
  if (plan.panels.size() > kDishPanelCount) std::abort();
  if (plan.closeAtOnce && !plan.panels.empty()) std::abort();
  for (const TDishPanelFill& p : plan.panels) {
    if (!Catalogue().Find(p.foodId, Twaress::kByGuid)) std::abort();
  }
  const auto candidates = ReadDishCandidates(text);
  if (!plan.closeAtOnce &&
      (!candidates || plan.count != QStringLiteral("(%1)").arg(candidates->size()))) {
    std::abort();
  }
  return 0;
}
