/*
 * Decides what the order dialogs show and answer, as plain functions that keep no state between
 * calls. A keypad entry grows key by key through ApplyIdDigitKey and is judged once by
 * ConfirmedIdDigits. The picker reads the candidate list, then looks its dishes up; the note only
 * splits its text.
 */
#include "checkout/dialogs/DialogRules.h"

#include "Public/Money.h"
#include "datastore/Waress.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

// ---- ID-digit keypad ----

QString ApplyIdDigitKey(const QString& entry, int tag) {
  if (tag >= 0 && tag <= 9) {
    return entry.size() < kIdDigitsLength ? entry + QChar(u'0' + tag) : entry;
  }
  if (tag == kIdKeyX) {
    // From "123" X gives "123X"; from "12" or a full entry it changes nothing.
    return entry.size() == kIdDigitsLength - 1 ? entry + u'X' : entry;
  }
  if (tag == kIdKeyDelete) return {};
  return entry;
}

QString ConfirmedIdDigits(bool confirmed, const QString& entry) {
  return confirmed && entry.size() == kIdDigitsLength ? entry : QString();
}

// ---- similar-dish picker ----

std::optional<std::vector<TDishCandidate>> ReadDishCandidates(const QString& text) {
  const nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (!list.is_array()) return std::nullopt;
  std::vector<TDishCandidate> candidates;
  candidates.reserve(list.size());
  for (const nlohmann::json& element : list) {
    TDishCandidate c;
    if (element.is_object()) {
      const auto id = element.find("food_uuid");
      if (id != element.end() && id->is_string()) {
        c.foodId = QString::fromStdString(id->get<std::string>());
      }
      const auto score = element.find("score");
      if (score != element.end() && score->is_number()) c.score = score->get<double>();
    }
    // An unreadable element is kept with its defaults, so count and positions still match the
    // engine's list.
    candidates.push_back(std::move(c));
  }
  return candidates;
}

TDishPickerPlan PlanDishPicker(const QString& dishData, const Twaress& catalogue) {
  TDishPickerPlan plan;
  if (dishData.isEmpty()) {
    plan.closeAtOnce = true;
    return plan;
  }
  const auto candidates = ReadDishCandidates(dishData);
  if (!candidates) {
    plan.closeAtOnce = true;
    return plan;
  }
  // The count covers the whole list. With eight elements, one of the first six unknown, it reads
  // "(8)" over five panels; the seventh does not move up. An array without elements gives "(0)"
  // and does not set closeAtOnce.
  plan.count = QStringLiteral("(%1)").arg(candidates->size());
  const size_t looked = std::min<size_t>(candidates->size(), kDishPanelCount);
  for (size_t i = 0; i < looked; ++i) {
    const TDishCandidate& c = (*candidates)[i];
    if (c.foodId.isEmpty()) continue;
    const auto dish = catalogue.Find(c.foodId, Twaress::kByGuid);
    if (!dish) continue;
    // A score is a similarity; anything far outside it is shown clamped
    // rather than overflow the fixed-point conversion.
    const double score = std::clamp(c.score, -1e9, 1e9);
    plan.panels.push_back({dish->DishName, QStringLiteral("￥") + dish->DishPrice.Format2(),
                           Money::FromDouble(score).Format2(), c.foodId});
  }
  return plan;
}

// ---- payment note ----

std::optional<TNoteValues> ReadNoteText(const QString& text, const QString& currencyUnit) {
  const QStringList f = text.split(u'|');
  // Further fields are ignored; with fewer, the reads of f[0] to f[6] would run past the end.
  if (f.size() < kNoteFieldCount) return std::nullopt;
  // Amounts are joined as text, not parsed, so "12.50" stays as written before the unit.
  const auto amount = [&](const QString& value) { return value + u' ' + currencyUnit; };
  return TNoteValues{f[0],         amount(f[1]), amount(f[2]), amount(f[3]),
                     amount(f[4]), amount(f[5]), f[6]};
}
