#pragma once
// What each simulated vendor library has: fault knobs, a call log and its
// controls. Knobs are a JSON object over the library's defaults; they change
// through the extra C function SimControl (a JSON command) or through the
// control file <dir>/<name>.json, which is applied again whenever it
// changes. <dir> is $VELMORA_SIM_DIR, or $VELMORA_HOME/Sim; without either
// there is no file. Every call is kept in memory (the newest 2,000) and, with
// a folder, appended to <dir>/<name>.log as one JSON line.
//
// A command is an object with any of
//   "reset": true        knobs back to the defaults, state and calls cleared
//   "knobs": {...}       laid over the knobs (a member null: its default)
//   "clear_calls": true  forget the calls
// and the answer is {"knobs", "state", "calls"}.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace simkit {

using nlohmann::json;

class TSim {
 public:
  TSim(std::string name, json defaults, std::function<void()> resetState,
       std::function<json()> describeState);

  // Locks the simulator, having applied the control file when it changed.
  std::unique_lock<std::mutex> Enter();

  // The knob's value (the default when not set). Caller holds the lock.
  const json& Knob(const std::string& name) const;
  template <class T>
  T Get(const std::string& name) const {
    return Knob(name).get<T>();
  }
  // Adds "fn" and "at_ms" and keeps the call. Caller holds the lock;
  // `fileEntry` is what goes to the log file when it differs.
  void Record(json entry, const json* fileEntry = nullptr);

  // Lays `knobs` over the knobs, as a command's "knobs" member. Caller holds
  // the lock.
  void Patch(const json& knobs) { knobs_.merge_patch(knobs); }

  // SimControl: the answer goes to `out` (snprintf rules). -1 for a command
  // that is not JSON or names an unknown knob or a knob of another type.
  int32_t Control(const char* command, char* out, int32_t outSize);

 private:
  bool Apply(const json& command, std::string& error);
  void ReadControlFile();

  const std::string name_;
  const json defaults_;
  const std::function<void()> resetState_;
  const std::function<json()> describeState_;
  std::mutex m_;
  json knobs_ = json::object();
  std::deque<json> calls_;
  std::string fileStamp_;
};

// Copies the text with its NUL when it fits (snprintf rules); the text's
// length.
int32_t CopyOut(const std::string& text, char* out, int32_t outSize);

// Sleeps outside any lock (the simulated slow answer).
void SleepMs(int64_t ms);

// Counts the vendor calls in progress at once (a caller that serialises its
// calls never sees more than one); the most is in the state as "most_inside".
class TInside {
 public:
  TInside();
  ~TInside();
  static int Most();
  static void Reset();
};

}  // namespace simkit
