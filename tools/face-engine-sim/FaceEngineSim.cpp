// A stand-in for the face engine's vendor library: the six functions of the
// contract over pictures that carry the face marker of README.md, with knobs
// for what a counter meets (an engine that does not start, failing
// detections and extractions, no face, a face that is not live, odd boxes,
// fixed or broken scores, slow calls, malformed features), set through
// SimControl or a JSON control file that is read again whenever it changes.
// Every call but the comparison is logged; comparisons are counted (the
// match makes one per enrolled person).

// Only the library's functions are visible outside it.
#pragma GCC visibility push(default)
#include "payment/vendor/FaceEngine.h"
#include "SimControl.h"
#pragma GCC visibility pop

#include "FaceSimModel.h"
#include "SimLibrarySupport.h"

#include <nlohmann/json.hpp>

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using facesim::kFeatureBytes;

// The keys "delayMs" accepts. Each is a name handed to DelayOf, directly or through Call, so a new
// delayed call needs its name added here or its delay is refused as unknown.
const std::set<std::string> kDelayNames = {"start", "stop", "detect", "extract", "compare"};

// The has flags tell a knob that is off from one set to an ordinary value: a fixed score of 0 is a
// valid setting. The two failure counts run down by one per simulated failure, while the other
// knobs hold until they are changed.
struct Knobs {
  std::string startError;
  int detectFailures = 0;
  int extractFailures = 0;
  bool noFace = false;
  bool notLive = false;
  bool hasBox = false;
  int32_t box[4] = {0, 0, 0, 0};
  bool hasScore = false;
  float score = 0.0f;
  // Keyed by the code carried in the second feature of a comparison.
  std::map<uint32_t, float> scores;
  bool hasFeatureSize = false;
  int32_t featureSize = 0;
  bool nullFeature = false;
  bool nullError = false;
  std::map<std::string, int> delayMs;
};

// The whole state of the library apart from the two atomics below. Apply copies it, changes the
// copy and assigns it back, so its members must stay copyable.
struct Sim {
  Knobs knobs;
  bool started = false;
  std::string lastError;  // UTF-8
  std::string errorText;  // the last error as handed out, code page 936
  // Backs the pointer that an extraction hands out. A later extraction or an applied control may
  // overwrite or replace it, so a caller has to copy the feature before then.
  std::vector<uint8_t> featureBuffer;
  simlib::CallLog log;
  int inFlight = 0;
  int maxInFlight = 0;
  simlib::ControlFile control;
};

// Guards everything reached through State(). Sleeping for a delay is done without it.
std::mutex gLock;
// Set while a knob changes what a comparison gives; otherwise a comparison
// computes the similarity without taking the lock, as fast as the engine
// would.
std::atomic<bool> gCompareKnobs{false};
// Atomic because comparisons count themselves without the lock.
std::atomic<uint64_t> gCompares{0};

// Built on first use, which is also the only time the environment variable is read. The reference
// stays the same for the life of the process, but callers hold gLock while they use it.
Sim& State() {
  static Sim sim = [] {
    Sim s;
    if (const char* file = std::getenv("FACE_ENGINE_SIM_CONTROL")) s.control.SetPath(file);
    return s;
  }();
  return sim;
}

// Falls back to the UTF-8 text when the converter is missing or a character has no GBK form, so
// the caller still gets a message.
std::string ToGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  // A GBK character takes at most two bytes, so twice the input length is enough. A three-byte
  // UTF-8 character gets 7 bytes here, uses 2, leaves 5, and the resize below cuts the string to 7
  // - 5 = 2.
  std::string out(utf8.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return utf8;
  out.resize(out.size() - outLeft);
  return out;
}

// JSON has no literal for NaN, so the broken score is written as the string "nan".
float ScoreOf(const json& v) {
  if (v.is_string() && v.get<std::string>() == "nan") return std::numeric_limits<float>::quiet_NaN();
  if (!v.is_number()) throw std::invalid_argument("a score is a number or \"nan\"");
  return v.get<float>();
}

// The reverse of ScoreOf. A NaN put into the JSON as a number would be dumped as null, which for
// "score" means that the knob is off.
json ScoreJson(float score) { return std::isnan(score) ? json("nan") : json(score); }

// Applies a control object; nothing changes when it is refused.
bool Apply(const std::string& text, Sim& sim, std::string& error) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) throw std::invalid_argument("the control is not a JSON object");
    // Members are applied to a copy, so a bad value halfway through leaves the knobs in sim as
    // they were. The caller holds gLock.
    Sim next = sim;
    // Handled before the loop, so its place in the object does not matter: {"score": 0.9, "reset":
    // true} clears the old knobs and still ends with the score set. The control file path is kept.
    if (j.contains("reset") && j["reset"].get<bool>()) {
      next.knobs = Knobs{};
      next.started = false;
      next.lastError.clear();
      next.log.Clear();
      // Calls may be waiting out a delay right now and will still count themselves out of
      // inFlight. That count is therefore kept, and the maximum starts again from it rather than
      // from 0.
      next.maxInFlight = next.inFlight;
      gCompares.store(0);
    }
    Knobs& k = next.knobs;
    for (const auto& [name, v] : j.items()) {
      if (name == "reset") continue;
      if (name == "clearLog") {
        if (v.get<bool>()) next.log.Clear();
      } else if (name == "startError") {
        k.startError = v.is_null() ? std::string() : v.get<std::string>();
      } else if (name == "detectFailures") {
        k.detectFailures = v.get<int>();
      } else if (name == "extractFailures") {
        k.extractFailures = v.get<int>();
      } else if (name == "noFace") {
        k.noFace = v.get<bool>();
      } else if (name == "notLive") {
        k.notLive = v.get<bool>();
      } else if (name == "box") {
        // Null turns the knob off; "score" and "featureSize" work the same way.
        k.hasBox = !v.is_null();
        if (k.hasBox) {
          if (!v.is_array() || v.size() != 4) throw std::invalid_argument("box is [l, t, r, b]");
          for (int i = 0; i < 4; ++i) k.box[i] = v[static_cast<size_t>(i)].get<int32_t>();
        }
      } else if (name == "score") {
        k.hasScore = !v.is_null();
        if (k.hasScore) k.score = ScoreOf(v);
      } else if (name == "scores") {
        // The new object replaces the whole table, so {"7": 0.4} drops every earlier entry, and {}
        // or null empties it. A key that does not start with a number makes std::stoul throw,
        // which refuses the control.
        k.scores.clear();
        for (const auto& [code, score] : v.items()) {
          k.scores[static_cast<uint32_t>(std::stoul(code))] = ScoreOf(score);
        }
      } else if (name == "featureSize") {
        k.hasFeatureSize = !v.is_null();
        if (k.hasFeatureSize) k.featureSize = v.get<int32_t>();
      } else if (name == "nullFeature") {
        k.nullFeature = v.get<bool>();
      } else if (name == "nullError") {
        k.nullError = v.get<bool>();
      } else if (name == "delayMs") {
        // Also replaced as a whole: {"detect": 200} removes an earlier delay for "extract".
        k.delayMs.clear();
        for (const auto& [fn, ms] : v.items()) {
          if (kDelayNames.count(fn) == 0) throw std::invalid_argument("no call \"" + fn + "\" to delay");
          k.delayMs[fn] = ms.get<int>();
        }
      } else if (name == "controlFile") {
        next.control.SetPath(v.get<std::string>());
      } else if (name == "callLogFile") {
        next.log.file = v.get<std::string>();
      } else {
        throw std::invalid_argument("unknown knob \"" + name + "\"");
      }
    }
    sim = std::move(next);
    // Must name every knob that changes what a comparison does. One left out would be ignored,
    // because comparisons skip the knobs while this flag is false.
    gCompareKnobs.store(sim.knobs.hasScore || !sim.knobs.scores.empty() ||
                        sim.knobs.delayMs.count("compare") > 0);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Applies the control file when it changed since it was last read.
void Refresh(Sim& sim) {
  std::string text;
  // The caller holds gLock. A refused file leaves its reason in control.error, which SimControl
  // reports as "controlError"; the next one that applies clears it.
  if (!sim.control.Changed(text)) return;
  std::string error;
  sim.control.error = Apply(text, sim, error) ? std::string() : error;
}

// 0 means no delay is set for the name.
int DelayOf(const Sim& sim, const char* name) {
  const auto it = sim.knobs.delayMs.find(name);
  return it == sim.knobs.delayMs.end() ? 0 : it->second;
}

// One library call: the control file is looked at, the delay taken outside
// the lock (so that overlapping callers show in maxInFlight), then the body
// runs on the state and the call is logged.
template <class Body>
auto Call(const char* fn, const char* delayName, Body body) {
  // Copied out under the lock, because the knobs may change while this call sleeps.
  int delay = 0;
  {
    std::lock_guard guard(gLock);
    Sim& sim = State();
    Refresh(sim);
    ++sim.inFlight;
    // With a delay of 200 ms, a second caller arriving after 50 ms finds inFlight at 1 and raises
    // the maximum to 2. Without a delay the calls can still overlap between the two locked parts.
    sim.maxInFlight = std::max(sim.maxInFlight, sim.inFlight);
    delay = DelayOf(sim, delayName);
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::lock_guard guard(gLock);
  Sim& sim = State();
  json entry = {{"fn", fn}};
  // Runs with gLock held, so bodies do not overlap and may change the state, but must not call
  // back into the library. The knobs it sees are those of this moment, not those from before the
  // delay.
  auto result = body(sim, entry);
  entry["result"] = result;
  // A result of 0 is a failure, and the body has set lastError through Fail by then.
  if (result == 0) entry["error"] = sim.lastError;
  --sim.inFlight;
  sim.log.Record(std::move(entry));
  return result;
}

// Returns the failure value so that a body can record and leave in one statement. A later success
// does not clear the text.
uint8_t Fail(Sim& sim, const std::string& why) {
  sim.lastError = why;
  return 0;
}

json BoxJson(int32_t l, int32_t t, int32_t r, int32_t b) { return json::array({l, t, r, b}); }

// Uses the names that Apply reads, with null for a knob that is off. The caller holds gLock.
json StateJson(const Sim& sim) {
  const Knobs& k = sim.knobs;
  json scores = json::object();
  for (const auto& [code, score] : k.scores) scores[std::to_string(code)] = ScoreJson(score);
  return {{"startError", k.startError},
          {"detectFailures", k.detectFailures},
          {"extractFailures", k.extractFailures},
          {"noFace", k.noFace},
          {"notLive", k.notLive},
          {"box", k.hasBox ? BoxJson(k.box[0], k.box[1], k.box[2], k.box[3]) : json(nullptr)},
          {"score", k.hasScore ? ScoreJson(k.score) : json(nullptr)},
          {"scores", scores},
          {"featureSize", k.hasFeatureSize ? json(k.featureSize) : json(nullptr)},
          {"nullFeature", k.nullFeature},
          {"nullError", k.nullError},
          {"delayMs", k.delayMs},
          {"started", sim.started},
          {"lastError", sim.lastError},
          {"compares", gCompares.load()},
          {"maxInFlight", sim.maxInFlight},
          {"controlFile", sim.control.Path()},
          {"controlError", sim.control.error},
          {"callLogFile", sim.log.file}};
}

// Keeps a comparison from reading through a null pointer or past a feature of the wrong size, such
// as the extraction knobs produce.
bool Usable(const TFaceFeature* f) {
  return f != nullptr && f->Feature != nullptr && f->FeatureSize == kFeatureBytes;
}

}  // namespace

uint8_t _StartServer(int32_t a, int32_t b, int32_t c, int32_t d) {
  return Call("_StartServer", "start", [&](Sim& sim, json& entry) -> uint8_t {
    entry["args"] = {a, b, c, d};
    // A simulated start failure leaves "started" as it was, so an engine already running goes on
    // running.
    if (!sim.knobs.startError.empty()) return Fail(sim, sim.knobs.startError);
    sim.started = true;
    return 1;
  });
}

uint8_t _StopServer(void) {
  return Call("_StopServer", "stop", [&](Sim& sim, json&) -> uint8_t {
    if (!sim.started) return Fail(sim, "engine not started");
    sim.started = false;
    return 1;
  });
}

uint8_t _DetectSingleFaces(const uint8_t* image, int32_t imageSize, TFaceRect* face,
                           uint8_t* live) {
  return Call("_DetectSingleFaces", "detect", [&](Sim& sim, json& entry) -> uint8_t {
    entry["imageSize"] = imageSize;
    if (!sim.started) return Fail(sim, "engine not started");
    if (image == nullptr || imageSize <= 0 || face == nullptr || live == nullptr) {
      return Fail(sim, "bad arguments");
    }
    // live is read as well as written: a value other than 0 on entry asks for the live check. It
    // is logged here because it is overwritten further down.
    entry["liveIn"] = *live;
    // The contract promises one zero byte behind the image.
    entry["zeroAfter"] = image[imageSize] == 0;
    facesim::Picture picture;
    std::string error;
    if (!picture.Parse(image, static_cast<size_t>(imageSize), error)) return Fail(sim, error);
    entry["width"] = picture.Width();
    entry["height"] = picture.Height();
    Knobs& k = sim.knobs;
    // Counted down only after the arguments and the picture were accepted. With 2 set, the next
    // two valid detections fail and the third works; a call with a bad picture uses none up.
    if (k.detectFailures > 0) {
      --k.detectFailures;
      return Fail(sim, "detection failed (simulated)");
    }
    // Read before the outputs are cleared, since clearing live would lose the request. The
    // failures above return with face and live untouched.
    const bool asked = *live != 0;
    *face = TFaceRect{0, 0, 0, 0, 0};
    *live = 0;
    // Finding no face is a success with Found at 0, not an error. This knob wins over a fixed box.
    if (k.noFace) {
      entry["found"] = 0;
      return 1;
    }
    facesim::Marker m;
    // A fixed box counts as found without looking for the marker, so it may lie anywhere.
    if (k.hasBox) {
      m = {true, k.box[0], k.box[1], k.box[2], k.box[3]};
    } else {
      m = facesim::FindMarker(picture);
    }
    entry["found"] = m.found ? 1 : 0;
    if (!m.found) return 1;
    *face = TFaceRect{m.left, m.top, m.right, m.bottom, 1};
    // The code is read at the centre of the reported box, so an odd box can miss it. Live becomes
    // 1 only if it was asked for, the code says so and notLive is off.
    const facesim::CodePixel code = facesim::CodeAtCentre(picture, m.left, m.top, m.right, m.bottom);
    *live = asked && code.live && !k.notLive ? 1 : 0;
    entry["box"] = BoxJson(m.left, m.top, m.right, m.bottom);
    entry["code"] = code.valid ? code.code : 0;
    entry["live"] = *live;
    return 1;
  });
}

uint8_t _FaceFeatureExtract(const uint8_t* image, int32_t imageSize, const TFaceRect* face,
                            TFaceFeature* feature) {
  return Call("_FaceFeatureExtract", "extract", [&](Sim& sim, json& entry) -> uint8_t {
    entry["imageSize"] = imageSize;
    if (!sim.started) return Fail(sim, "engine not started");
    if (image == nullptr || imageSize <= 0 || face == nullptr || feature == nullptr) {
      return Fail(sim, "bad arguments");
    }
    *feature = TFaceFeature{nullptr, 0};
    entry["box"] = BoxJson(face->Left, face->Top, face->Right, face->Bottom);
    facesim::Picture picture;
    std::string error;
    if (!picture.Parse(image, static_cast<size_t>(imageSize), error)) return Fail(sim, error);
    Knobs& k = sim.knobs;
    // As in detection, only a call with good arguments and a readable picture uses up a failure.
    // The feature was already emptied above, so a failure from there on leaves a null pointer and
    // size 0.
    if (k.extractFailures > 0) {
      --k.extractFailures;
      return Fail(sim, "extraction failed (simulated)");
    }
    // Gives success with a null pointer but the full size. It wins over featureSize, and both are
    // decided before Found is looked at, so they work without a face too.
    if (k.nullFeature) {
      *feature = TFaceFeature{nullptr, kFeatureBytes};
      return 1;
    }
    if (k.hasFeatureSize) {
      // The buffer really has the size that is reported, so a caller may read all of it. A
      // negative size is reported as it is, over an empty buffer.
      sim.featureBuffer.assign(static_cast<size_t>(std::max(k.featureSize, 0)), 0xA5);
      *feature = TFaceFeature{sim.featureBuffer.data(), k.featureSize};
      entry["featureSize"] = k.featureSize;
      return 1;
    }
    if (face->Found == 0) return Fail(sim, "no face");
    const facesim::CodePixel code =
        facesim::CodeAtCentre(picture, face->Left, face->Top, face->Right, face->Bottom);
    // A box whose centre holds no valid code fails here, even if Found is set.
    if (!code.valid) return Fail(sim, "no face feature in the box");
    sim.featureBuffer.resize(kFeatureBytes);
    facesim::MakeFeature(code.code, sim.featureBuffer.data());
    *feature = TFaceFeature{sim.featureBuffer.data(), kFeatureBytes};
    entry["code"] = code.code;
    entry["featureSize"] = kFeatureBytes;
    return 1;
  });
}

float _FaceFeatureCompare(const TFaceFeature* feature1, const TFaceFeature* feature2) {
  gCompares.fetch_add(1, std::memory_order_relaxed);
  const bool usable = Usable(feature1) && Usable(feature2);
  // Comparisons do not look at the control file. A change in it reaches them once another library
  // call or SimControl has read it.
  if (gCompareKnobs.load(std::memory_order_acquire)) {
    int delay = 0;
    bool fixed = false;
    float score = 0.0f;
    {
      std::lock_guard guard(gLock);
      const Knobs& k = State().knobs;
      delay = DelayOf(State(), "compare");
      // The fixed score applies even to features that are not usable. The table needs a usable
      // second feature, since the code is read from it: with {"7": 0.4}, code 7 as feature2 gives
      // 0.4, while code 7 as feature1 alone does not.
      if (k.hasScore) {
        fixed = true;
        score = k.score;
      } else if (usable) {
        const auto it = k.scores.find(facesim::FeatureCode(feature2->Feature));
        if (it != k.scores.end()) {
          fixed = true;
          score = it->second;
        }
      }
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Without a match, for instance when only a delay is set, the computed similarity below is
    // returned.
    if (fixed) return score;
  }
  return usable ? facesim::Similarity(feature1->Feature, feature2->Feature) : 0.0f;
}

const char* _GetArcLastErr(void) {
  std::lock_guard guard(gLock);
  Sim& sim = State();
  Refresh(sim);
  sim.log.Record({{"fn", "_GetArcLastErr"}, {"null", sim.knobs.nullError}});
  if (sim.knobs.nullError) return nullptr;
  // The converted text is kept in the state because the caller gets a bare pointer into it. A
  // later call or an applied control may change it, so the caller should copy it at once.
  sim.errorText = ToGbk(sim.lastError);
  return sim.errorText.c_str();
}

int32_t SimControl(const char* input, char* reply, int32_t replySize) {
  std::lock_guard guard(gLock);
  Sim& sim = State();
  // The control file goes first, so the input given here wins where both set the same knob.
  Refresh(sim);
  std::string error;
  // Null input counts as an empty object: no knob is changed by it, and the caller just gets the
  // state and the logged calls.
  const bool applied = Apply(input ? input : "{}", sim, error);
  const json answer = applied ? json{{"state", StateJson(sim)}, {"calls", sim.log.Calls()}}
                              : json{{"error", error}};
  return simlib::WriteAnswer(answer.dump(), applied, reply, replySize);
}
