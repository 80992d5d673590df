// "/getmenu" as the engine asks for it: the menu built for an arbitrary
// request body. A body that is JSON gets a menu that is JSON, with every
// dish in it; any other gets the empty answer.
#include "shell/menu/MenuJson.h"

#include "FuzzFiles.h"
#include "QuietLogs.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs();
  static const TDateTime friday = *EncodeDateTime({2024, 3, 1, 12, 0, 0, 0});
  const QByteArrayView body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // Dishes with blanks, quotes and Chinese in their texts, as a catalogue
  // may hold them.
  const TMealDishLoader meals = [](int meal, std::vector<TMenuDish>& dishes) {
    if (meal > 1) return false;
    dishes.push_back({QStringLiteral("g-001"), QStringLiteral("红烧 肉 \"大\""),
                      Money::FromRaw(125050), 45352.0});
    dishes.push_back(
        {QStringLiteral("g\\002"), QStringLiteral("米饭\t"), Money::FromCents(150), 0});
    return true;
  };
  QByteArray reply;
  if (!BuildMenuJson(body, meals, friday, reply)) {
    fuzz::Require(!MenuRequestValid(body));
    return 0;
  }
  const auto menu = nlohmann::json::parse(reply.toStdString(), nullptr, false);
  fuzz::Require(!menu.is_discarded() && menu["body"].size() == 4);
  return 0;
}
