/*
 * Gives a simulated vendor library its knobs, call log and controls. A vendor call takes the lock
 * through Enter, which first applies a changed control file, then reads its knobs and ends with
 * Record, still under that lock. Commands from the file and from Control both pass through Apply,
 * so the same checks hold for both. The TInside counters are atomics outside the lock, so they
 * also count calls that are still waiting for it.
 */
#include "SimKit.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace simkit {
namespace {

// The zero point of "at_ms"; a steady clock, so setting the system time does not disturb it.
const auto kLoaded = std::chrono::steady_clock::now();
constexpr size_t kKeptCalls = 2000;

// A variable set to an empty text counts as unset. An empty result means no control file and no
// log.
std::string Folder() {
  if (const char* dir = std::getenv("VELMORA_SIM_DIR"); dir != nullptr && *dir != '\0')
    return dir;
  if (const char* home = std::getenv("VELMORA_HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/Sim";
  return {};
}

// A null default takes a value of any type, and a null value stands for the default. Numbers need
// their own rule because the JSON library keeps several number types: a default written as the int
// 1 is signed, while a parsed 2 is unsigned.
bool SameKind(const json& a, const json& b) {
  if (a.is_null() || b.is_null()) return true;
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

}  // namespace

TSim::TSim(std::string name, json defaults, std::function<void()> resetState,
           std::function<json()> describeState)
    : name_(std::move(name)),
      defaults_(std::move(defaults)),
      resetState_(std::move(resetState)),
      describeState_(std::move(describeState)) {}

std::unique_lock<std::mutex> TSim::Enter() {
  std::unique_lock lock(m_);
  ReadControlFile();
  return lock;
}

// The reference points into the knobs, so it holds only until they change. A name without a
// default throws.
const json& TSim::Knob(const std::string& name) const {
  const auto it = knobs_.find(name);
  return it != knobs_.end() ? *it : defaults_.at(name);
}

void TSim::Record(json entry, const json* fileEntry) {
  entry["at_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - kLoaded)
                       .count();
  const std::string dir = Folder();
  if (!dir.empty()) {
    json line = fileEntry ? *fileEntry : entry;
    line["at_ms"] = entry["at_ms"];
    std::ofstream log(dir + "/" + name_ + ".log", std::ios::app);
    // Bytes that are not UTF-8 are replaced; the default handling would throw.
    if (log) log << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  calls_.push_back(std::move(entry));
  while (calls_.size() > kKeptCalls) calls_.pop_front();
}

bool TSim::Apply(const json& command, std::string& error) {
  if (!command.is_object()) {
    error = "a command is a JSON object";
    return false;
  }
  if (const auto knobs = command.find("knobs"); knobs != command.end()) {
    if (!knobs->is_object()) {
      error = "knobs must be an object";
      return false;
    }
    // All knobs are checked before anything changes, so one bad knob leaves the others, the calls
    // and the state untouched.
    for (const auto& [key, value] : knobs->items()) {
      if (!defaults_.contains(key)) {
        error = "unknown knob " + key;
        return false;
      }
      if (!SameKind(defaults_.at(key), value)) {
        error = "knob " + key + " has the wrong type";
        return false;
      }
    }
  }
  // The reset runs before the new knobs are laid on, so {"reset": true, "knobs": {"delay_ms": 50}}
  // ends with that one knob set.
  if (command.value("reset", false)) {
    knobs_ = json::object();
    calls_.clear();
    resetState_();
  }
  if (command.value("clear_calls", false)) calls_.clear();
  if (const auto knobs = command.find("knobs"); knobs != command.end()) knobs_.merge_patch(*knobs);
  return true;
}

void TSim::ReadControlFile() {
  const std::string dir = Folder();
  if (dir.empty()) return;
  const std::string file = dir + "/" + name_ + ".json";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  // The inode is part of the stamp so that a file renamed into place counts as changed even with
  // equal size and time.
  const std::string stamp = file + ":" + std::to_string(st.st_ino) + ":" +
                            std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec);
  if (stamp == fileStamp_) return;
  // Kept before parsing, so a bad file is reported once and not at every call.
  fileStamp_ = stamp;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const json command = json::parse(text.str(), nullptr, false);
  std::string error;
  if (command.is_discarded() || !Apply(command, error)) {
    std::fprintf(stderr, "%s: control file %s not applied: %s\n", name_.c_str(), file.c_str(),
                 command.is_discarded() ? "not JSON" : error.c_str());
  }
}

// A null command is read as empty text, which is not JSON, so it gives -1 and leaves `out` alone.
int32_t TSim::Control(const char* command, char* out, int32_t outSize) {
  std::unique_lock lock = Enter();
  const json parsed = json::parse(command != nullptr ? command : "", nullptr, false);
  std::string error;
  if (parsed.is_discarded() || !Apply(parsed, error)) return -1;
  json merged = defaults_;
  merged.merge_patch(knobs_);
  json calls = json::array();
  for (const auto& c : calls_) calls.push_back(c);
  json answer = {{"knobs", merged}, {"state", describeState_()}, {"calls", calls}};
  return CopyOut(answer.dump(-1, ' ', false, json::error_handler_t::replace), out, outSize);
}

int32_t CopyOut(const std::string& text, char* out, int32_t outSize) {
  if (out != nullptr && outSize > 0) {
    // With outSize 4, a text of 10 characters gives 3 and the NUL, and the result is still 10,
    // which tells the caller the size needed.
    const size_t n = std::min(text.size(), static_cast<size_t>(outSize) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int32_t>(text.size());
}

namespace {
std::atomic<int> inside{0};
std::atomic<int> most{0};
}  // namespace

TInside::TInside() {
  const int now = ++inside;
  int seen = most.load();
  // A failed exchange reloads `seen`, so the loop ends once this count is stored or another thread
  // has stored one as high.
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}
TInside::~TInside() { --inside; }
int TInside::Most() { return most.load(); }
// Starts from the calls now in progress, not from 0, as those still count.
void TInside::Reset() { most.store(inside.load()); }

void SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace simkit
