/*
 * Turns JSON text into scenario and knob structs, and provides the clock, the sleep that a stop
 * can cut short, the knob lookup and the Base64 conversions that work beside them. Parsing reports
 * bad input by throwing, so a caller gets a complete result or none. Each dish's recognition
 * result is assembled once during parsing, ready to be copied into a callback body, along with the
 * colour it is painted in. Due times are counted on the clock that starts when SimState is
 * constructed.
 */
#include "SimState.h"

#include <stdexcept>

namespace ektosim {

using nlohmann::json;

namespace {

// Only an absent key gives the fallback; a null or a negative number throws. Fractions are cut
// off, so 2.9 becomes 2.
int64_t GetMs(const ojson& object, const char* key, int64_t fallback) {
  if (!object.contains(key)) return fallback;
  const ojson& v = object.at(key);
  if (!v.is_number() || v.get<double>() < 0) {
    throw std::invalid_argument(std::string(key) + " must be a number of milliseconds >= 0");
  }
  return v.get<int64_t>();
}

double GetFraction(const ojson& region, const char* key) {
  if (!region.contains(key) || !region.at(key).is_number()) {
    throw std::invalid_argument(std::string("region.") + key + " must be a number");
  }
  return region.at(key).get<double>();
}

// A bright, stable colour per dish, so the same dish looks the same in every
// frame.
uint32_t ColourOf(const std::string& key) {
  // An FNV-1a hash, which relies on unsigned arithmetic wrapping round. It depends on the key
  // alone, so the colour also stays the same between runs.
  uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  // Seven bits of the hash on top of 96 keep each channel within 96 to 223, so no dish comes out
  // near black.
  const uint32_t r = 96 + (h & 0x7f), g = 96 + ((h >> 8) & 0x7f), b = 96 + ((h >> 16) & 0x7f);
  return (r << 16) | (g << 8) | b;
}

}  // namespace

// Members left out keep the Knob defaults. An unknown member is an error, so a misspelt setting
// cannot pass unnoticed.
Knob ParseKnob(const json& knobJson) {
  if (!knobJson.is_object()) throw std::invalid_argument("a knob is a JSON object");
  Knob k;
  for (const auto& [key, value] : knobJson.items()) {
    if (key == "code") {
      if (!value.is_number_integer()) throw std::invalid_argument("code must be an integer");
      k.code = value.get<int>();
    } else if (key == "msg") {
      // Anything but a string is kept as its JSON text, so the number 5 becomes "5".
      k.msg = value.is_string() ? value.get<std::string>() : value.dump();
    } else if (key == "no_head") {
      k.noHead = value.get<bool>();
    } else if (key == "no_body") {
      k.noBody = value.get<bool>();
    } else if (key == "body") {
      // Going through text converts between two distinct types, json and the ojson used for
      // bodies.
      k.body = ojson::parse(value.dump());
    } else if (key == "merge") {
      if (!value.is_object()) throw std::invalid_argument("merge must be an object");
      k.merge = ojson::parse(value.dump());
    } else if (key == "text") {
      k.text = value.get<std::string>();
    } else if (key == "status") {
      k.status = value.get<int>();
      if (k.status < 100 || k.status > 599) throw std::invalid_argument("status must be 100..599");
    } else if (key == "status_body") {
      k.statusBody = value.get<std::string>();
    } else if (key == "delay_ms") {
      k.delayMs = value.get<int>();
    } else if (key == "times") {
      k.times = value.get<int>();
    } else if (key == "after") {
      k.after = value.get<int>();
      if (k.after < 0) throw std::invalid_argument("after must be >= 0");
    } else {
      throw std::invalid_argument("unknown knob member " + key);
    }
  }
  return k;
}

Scenario ParseScenario(const std::string& text) {
  // Parsing with exceptions off yields a discarded value on bad syntax, so that case and a
  // non-object end in the same error.
  const ojson doc = ojson::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    throw std::invalid_argument("the scenario is not a JSON object");
  }
  Scenario s;
  if (doc.contains("machine_uuid")) s.machineUuid = doc.at("machine_uuid").get<std::string>();
  if (doc.contains("special")) s.special = doc.at("special").get<std::string>();
  s.startDelayMs = GetMs(doc, "start_delay_ms", s.startDelayMs);
  s.menuFetchDelayMs = GetMs(doc, "menu_fetch_delay_ms", s.menuFetchDelayMs);
  if (doc.contains("loop")) s.loop = doc.at("loop").get<bool>();
  if (doc.contains("auto")) s.autoRun = doc.at("auto").get<bool>();
  // Without trays the list stays empty, and the callback timeline ends without queuing anything.
  if (!doc.contains("trays")) return s;
  if (!doc.at("trays").is_array()) throw std::invalid_argument("trays must be an array");
  for (const ojson& t : doc.at("trays")) {
    Tray tray;
    tray.idleMs = GetMs(t, "idle_ms", tray.idleMs);
    tray.recogniseMs = GetMs(t, "recognise_ms", tray.recogniseMs);
    tray.stayMs = GetMs(t, "stay_ms", tray.stayMs);
    if (t.contains("mode")) tray.mode = t.at("mode").get<std::string>();
    if (t.contains("dishes")) {
      for (const ojson& d : t.at("dishes")) {
        Dish dish;
        if (!d.contains("region") || !d.at("region").is_object()) {
          throw std::invalid_argument("every dish needs a region");
        }
        const ojson& region = d.at("region");
        dish.x = GetFraction(region, "x");
        dish.y = GetFraction(region, "y");
        dish.w = GetFraction(region, "w");
        dish.h = GetFraction(region, "h");
        // The members are set in the order in which they are to appear in the posted body.
        ojson result;
        result["resource_id"] = d.value("resource_id", std::string());
        result["region"] = {{"x", dish.x}, {"y", dish.y}, {"w", dish.w}, {"h", dish.h}};
        result["registered"] = d.value("registered", true);
        result["top1_reliable"] = d.value("top1_reliable", true);
        result["top"] = ojson::array();
        std::string key = result["resource_id"].get<std::string>();
        if (d.contains("top")) {
          for (const ojson& c : d.at("top")) {
            ojson candidate;
            candidate["score"] = c.value("score", 0.0);
            candidate["food_uuid"] = c.value("food_uuid", std::string());
            candidate["food_name"] = c.value("food_name", std::string());
            candidate["food_price"] = c.value("food_price", 0.0);
            // The colour key is the first candidate's food_uuid, replacing resource_id; if that is
            // empty, the next one is tried. Candidates "a", "b" give "a", while "", "b" give "b".
            // The test must run before the push, since an empty "top" is what marks the first
            // candidate. Without candidates the key stays resource_id.
            if (key.empty() || result["top"].empty())
              key = candidate["food_uuid"].get<std::string>();
            result["top"].push_back(std::move(candidate));
          }
        }
        dish.colour = ColourOf(key);
        dish.result = std::move(result);
        tray.dishes.push_back(std::move(dish));
      }
    }
    s.trays.push_back(std::move(tray));
  }
  return s;
}

int64_t FrameLayout::BlockSize() const {
  // A set size wins even when it is too small for the picture, which is then cut short when
  // written.
  if (blockSize > 0) return blockSize;
  // Widening before multiplying keeps large dimensions from overflowing int. At 640x480 the pixels
  // take 921600 bytes after pixelsAt.
  const int64_t pixelsEnd = int64_t{pixelsAt} + int64_t{width} * height * 3;
  int64_t end = pixelsEnd;
  // The width and height fields take two bytes each and may lie beyond the pixels.
  end = std::max<int64_t>(end, int64_t{widthAt} + 2);
  end = std::max<int64_t>(end, int64_t{heightAt} + 2);
  return end;
}

SimState::SimState() : start_(std::chrono::steady_clock::now()) {}

int64_t SimState::NowMs() const {
  // The steady clock is not moved by changes to the system time, so due times stay in order.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

// Each call uses up one step of the knob: with after 2 and times 1, the first two calls get
// nothing, the third gets the knob and the fourth finds it gone. It changes the map without
// locking, so the caller must hold m.
std::optional<Knob> SimState::TakeKnob(const std::string& endpoint) {
  const auto it = knobs.find(endpoint);
  if (it == knobs.end()) return std::nullopt;
  if (it->second.after > 0) {
    --it->second.after;
    return std::nullopt;
  }
  // Copied before the erase below, which destroys the stored knob. A times of 0 or less never runs
  // out.
  Knob k = it->second;
  if (it->second.times > 0 && --it->second.times == 0) knobs.erase(it);
  return k;
}

// Returns true after the full time and false once stopping is set. Other notifications on cv do
// not end it, thanks to the predicate. It takes m itself, so the caller must not hold it.
bool SimState::Sleep(int64_t ms) {
  std::unique_lock lock(m);
  return !cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
}

std::string Base64(const std::string& bytes) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for strings shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The uint8_t casts keep bytes above 127 from being sign-extended into their neighbours. "Man"
    // becomes "TWFu".
    const uint32_t v =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and two pads, "M" to "TQ=="; two bytes give three and
  // one, "Ma" to "TWE=". With none left, neither branch runs.
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string DecodeBase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    // Anything outside the alphabet is skipped, including line breaks and '=', so padding is
    // neither needed nor checked.
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    // At most 12 bits are pending here, and older ones shifted upwards are masked off. "TQ=="
    // supplies 12 bits: the top 8 give "M" and the last 4 are dropped at the end.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

}  // namespace ektosim
