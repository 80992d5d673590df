/*
 * Turns the engine's JSON into plain values, and the judged regions back into JSON for the
 * overlay. Both readers parse with exceptions off and take members through the small helpers, so a
 * missing or mistyped member becomes a default instead of an error. ReadRecognition scales, judges
 * and colours each region; OverlayDocument copies those results without judging again.
 */
#include "checkout/Recognition.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The false turns exceptions off: broken text gives a discarded value, which is neither object nor
// array, so callers need only test the type.
json Parse(const QString& text) {
  return json::parse(text.toUtf8().toStdString(), nullptr, false);
}

// The pointer leads into the object passed in, so that document must outlive it.
const json* Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString Text(const json& object, const char* key) {
  const json* v = Member(object, key);
  if (v == nullptr || !v->is_string()) return {};
  return QString::fromStdString(v->get<std::string>());
}

bool Flag(const json& object, const char* key) {
  const json* v = Member(object, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// A number, or text that reads as one with "." whatever the locale.
std::optional<double> Number(const json& object, const char* key) {
  const json* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    bool ok = false;
    const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
    if (ok) return d;
  }
  return std::nullopt;
}

double NumberOr(const json& object, const char* key, double fallback) {
  return Number(object, key).value_or(fallback);
}

constexpr uint32_t kRed = ColorRef(255, 0, 0);
constexpr uint32_t kFuchsia = ColorRef(255, 0, 255);
constexpr uint32_t kYellow = ColorRef(255, 255, 0);
constexpr uint32_t kGreen = ColorRef(0, 128, 0);

}  // namespace

std::optional<QString> ReadPlateStatus(const QString& body) {
  const json doc = Parse(body);
  if (!doc.is_object()) return std::nullopt;
  const json* status = Member(doc, "plate_status");
  if (status == nullptr) return QString();
  if (status->is_string()) return QString::fromStdString(status->get<std::string>());
  if (status->is_number_integer()) return QString::number(status->get<int64_t>());
  return QString();
}

QString CleanDiscernBody(const QString& body) {
  QString text = body;
  // This must come before the blanks go, since the pattern holds two of them. Blanks inside names
  // are removed too: "a b" becomes "ab".
  text.remove(QStringLiteral("\r\n  "));
  text.remove(u' ');
  return text;
}

TRecognition ReadRecognition(const QString& text, int width, int height, double threshold) {
  TRecognition result;
  const json doc = Parse(text);
  const json* results = Member(doc, "results");
  if (results == nullptr) return result;
  result.readable = true;
  result.dishMode = Text(doc, "mode") == u"dish";
  if (!results->is_array()) return result;
  for (const json& element : *results) {
    const json* top = Member(element, "top");
    if (top == nullptr) continue;
    TRegion region;
    region.hasTop = true;

    // Unreadable values count as "0.00", as the engine's default; a value
    // outside the picture's neighbourhood cannot be placed.
    const json* box = Member(element, "region");
    double v[4] = {0, 0, 0, 0};
    const char* keys[4] = {"x", "y", "w", "h"};
    region.placed = true;
    for (int i = 0; i < 4; ++i) {
      const std::optional<double> n = box != nullptr ? Number(*box, keys[i]) : std::nullopt;
      // A member that is there but unreadable loses the box, while a missing one counts as 0 and
      // keeps it.
      if (box != nullptr && Member(*box, keys[i]) != nullptr && !n) region.placed = false;
      v[i] = n.value_or(0.0);
      if (!std::isfinite(v[i]) || v[i] < -1 || v[i] > 2) region.placed = false;
    }
    if (region.placed) {
      // The values are shares of the picture, and w and h are sizes, so the right and bottom edges
      // add the left and top. With width 640, x 0.25 and w 0.5, left is 160, right 480 and centerX
      // 320.
      region.left = static_cast<int>(std::trunc(width * v[0]));
      region.top = static_cast<int>(std::trunc(height * v[1]));
      region.right = static_cast<int>(std::trunc(width * v[2] + region.left));
      region.bottom = static_cast<int>(std::trunc(height * v[3] + region.top));
      region.centerX = (region.left + region.right) / 2;
      region.centerY = (region.top + region.bottom) / 2;
    }

    const bool registered = result.dishMode || Flag(element, "registered");
    region.reliable = Flag(element, "top1_reliable");
    double best = 0;
    bool chosen = false;
    if (top->is_array()) {
      for (const json& candidate : *top) {
        // In dish mode each candidate scores 1.0; as only a strictly higher score replaces the
        // best, the first one wins. Outside it the first of equal scores wins, and a score of 0
        // chooses nothing.
        const double score = result.dishMode ? 1.0 : NumberOr(candidate, "score", 0.0);
        if (score > best) {
          best = score;
          chosen = true;
          region.foodUuid = Text(candidate, "food_uuid");
          region.name = Text(candidate, "food_name");
          region.price = NumberOr(candidate, "food_price", 0.0);
        }
      }
    }
    region.score = best;
    // chosen matters at a threshold of 0, where best alone would pass without a candidate.
    region.recognised = region.placed && chosen && best >= threshold && registered;
    if (!region.recognised) {
      region.foodUuid = QStringLiteral("000000");
      region.name = QStringLiteral("未知");
      region.price = 0;
      region.color = kRed;
    } else if (!region.reliable) {
      region.color = kFuchsia;
    } else {
      // A reliable region at 0.79 is yellow, one at exactly 0.8 green.
      region.color = best < 0.8 ? kYellow : kGreen;
    }
    result.regions.push_back(region);
  }
  return result;
}

QString OverlayDocument(const TRecognition& recognition) {
  ordered_json doc;
  ordered_json dishes = ordered_json::array();
  for (const TRegion& r : recognition.regions) {
    if (!r.placed) continue;
    dishes.push_back({{"valid", r.recognised},
                      {"center_x", r.centerX},
                      {"center_y", r.centerY},
                      {"color", r.color},
                      {"name", r.name.toStdString()},
                      {"price", r.price},
                      {"score", r.score}});
  }
  doc["dish"] = std::move(dishes);
  // The replace handler swaps invalid UTF-8 for a substitute character, where the default would
  // throw.
  return QString::fromStdString(doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}
