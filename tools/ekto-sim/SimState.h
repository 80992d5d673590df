#pragma once
// What the simulated engine knows and remembers: the callback addresses
// registered with it, the request log, the fault knobs per endpoint, the
// shared-memory blocks it made and the tray on the counter. One lock for all
// of it; every thread of the simulator goes through here.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ektosim {

using ojson = nlohmann::ordered_json;

// A fault to answer one endpoint with, instead of the normal reply.
struct Knob {
  std::optional<int> code;         // head.code
  std::optional<std::string> msg;  // head.msg
  bool noHead = false;
  bool noBody = false;
  std::optional<ojson> body;        // replaces the body
  std::optional<ojson> merge;       // members laid over the body
  std::optional<std::string> text;  // raw text instead of JSON
  int status = 0;                   // an HTTP error status, with statusBody
  std::string statusBody;
  int delayMs = 0;
  int times = -1;  // applies to that many requests, then goes; -1 always
  int after = 0;   // lets that many requests pass untouched first
};

// Throws std::invalid_argument for a malformed knob.
Knob ParseKnob(const nlohmann::json& knobJson);

struct RequestRecord {
  std::string method;
  std::string target;  // path and query as sent
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int64_t startMs = 0;
  int64_t endMs = 0;
};

struct CallbackRecord {
  std::string kind;  // plate, discern, menu
  std::string url;
  std::string body;
  long status = 0;
  std::string reply;
  std::string error;
  int64_t atMs = 0;
};

// One dish region of a tray in the scenario.
struct Dish {
  ojson result;  // the element of "results" as it is posted
  double x = 0, y = 0, w = 0, h = 0;
  uint32_t colour = 0;
};

struct Tray {
  int64_t idleMs = 2000;
  int64_t recogniseMs = 800;
  int64_t stayMs = 5000;
  std::string mode;
  std::vector<Dish> dishes;
};

struct Scenario {
  std::string machineUuid = "7d1f3c2a-5b8e-4c6d-9a0f-1e2d3c4b5a69";
  std::string special = "velmora";
  int64_t startDelayMs = 1000;
  int64_t menuFetchDelayMs = 500;
  bool loop = true;
  // false: no tray moves by itself; POST /sim/tray puts one down.
  bool autoRun = true;
  std::vector<Tray> trays;
};

// Throws std::invalid_argument (with the reason) for a scenario that cannot
// be used.
Scenario ParseScenario(const std::string& text);

struct FrameLayout {
  int width = 1024;
  int height = 768;
  int widthAt = 0;
  int heightAt = 2;
  int pixelsAt = 6;
  int64_t blockSize = 0;  // 0: just large enough
  int64_t BlockSize() const;
};

class SimState {
 public:
  SimState();

  std::mutex m;
  std::condition_variable cv;  // stopping, registrations
  bool stopping = false;

  // Registrations.
  std::string clientId;
  std::string notifyUrl;
  std::string plateUrl;
  std::string menuUrl;

  std::vector<RequestRecord> requests;
  std::vector<CallbackRecord> callbacks;
  std::map<std::string, Knob> knobs;

  int notReadyPolls = 0;
  int polls = 0;

  Scenario scenario;
  int trayOn = -1;  // index of the tray on the counter, -1 for none

  FrameLayout layout;
  std::string announce;  // first WebSocket text; empty: the block size
  bool freeze = false;
  uint16_t wsPort = 0;
  int64_t frames = 0;

  std::vector<std::string> collected;  // picture ids handed out by food/collect
  int collectCount = 3;                // how many one food/collect hands out
  // The sample pictures the engine holds per food_uuid, in upsert order.
  std::map<std::string, std::vector<ojson>> foods;

  // Milliseconds since the simulator started.
  int64_t NowMs() const;
  // Takes the knob for the endpoint, counting down its uses. Caller holds m.
  std::optional<Knob> TakeKnob(const std::string& endpoint);
  // Waits up to ms unless the simulator stops first; false when it stops.
  bool Sleep(int64_t ms);

 private:
  std::chrono::steady_clock::time_point start_;
};

std::string Base64(const std::string& bytes);
// The bytes of standard Base64 text; characters outside the alphabet are
// skipped.
std::string DecodeBase64(const std::string& text);

}  // namespace ektosim
