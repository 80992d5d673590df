// A stand-in for the card reader's vendor library: the six functions of the
// contract over one simulated card, with knobs for the faults a counter
// meets (no card, read errors, a wrong key, a lost card, a reader pulled out
// before or during a charge, slow answers, ports that do not answer), set
// through SimControl or a JSON control file that is read again whenever it
// changes. Every call is logged.

// Only the library's functions are visible outside it.
#pragma GCC visibility push(default)
#include "payment/vendor/CardReader.h"
#include "SimControl.h"
#pragma GCC visibility pop

#include "SimLibrarySupport.h"

#include <nlohmann/json.hpp>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

// Answers of the record functions besides 3 (done).
constexpr int32_t kNoReader = 0;  // unplugged, port not open, or no card
constexpr int32_t kAuthFailed = 1;  // no parameters, wrong key or sector
constexpr int32_t kReadError = 2;
constexpr int32_t kDone = 3;
// Status of GetReadCardPort while the reader is unplugged.
constexpr int32_t kNoDevice = 2;

// The card lives in memory between calls: a write changes its balance and counters, and the next
// read gives them back. A reset restores the values below.
struct Card {
  bool present = false;
  uint32_t serial = 0x12345678;
  uint32_t second = 0;
  std::string cardNo = "10001";
  std::string name = "测试卡";
  int32_t balance = 10000;
  int32_t times = 0;
  int32_t dayTotal = 0;
  int32_t dayCount = 0;
  int32_t lastMonth = 0;
  int32_t lastDay = 0;
  int32_t state = 0;
  int32_t sector = 3;
  std::string key;  // empty: any well-formed key opens the sector
};

// What SetReadPram stored for one port. It is compared with the card only when a record is read or
// written.
struct Params {
  int32_t sector = 0;
  int32_t keyType = 0;
  std::string key;
};

// What "reset" returns to its defaults. readErrors counts down with each failed read and
// unplugBeforeWrite clears itself when it fires; the other knobs hold until they are set again.
struct Knobs {
  Card card;
  int readErrors = 0;
  bool wrongKey = false;
  bool lost = false;
  bool unplugged = false;
  bool unplugBeforeWrite = false;
  int delayMs = 0;
  int portStatus = 0;
  // Status by port number; a port without an entry answers with portStatus.
  std::map<int, int> ports;
};

// The whole state behind the library, read and changed only with gLock held. It must stay
// copyable, because Apply works on a copy.
struct Sim {
  Knobs knobs;
  std::set<int> open;
  std::map<int, Params> params;
  simlib::CallLog log;
  int inFlight = 0;
  int maxInFlight = 0;
  simlib::ControlFile control;
};

std::mutex gLock;

// Built on first use, so the environment variable is read once; later the path changes only
// through the "controlFile" knob. The caller holds gLock.
Sim& State() {
  static Sim sim = [] {
    Sim s;
    if (const char* file = std::getenv("CARDREADER_SIM_CONTROL")) s.control.SetPath(file);
    return s;
  }();
  return sim;
}

// Gives at most capacity bytes of GBK without a terminator, and an empty string when iconv lacks
// the conversion. The default name, three characters in 9 bytes of UTF-8, becomes 6 bytes.
std::string ToGbk(const std::string& utf8, size_t capacity) {
  std::string out(capacity, '\0');
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = out.data();
  size_t outLeft = capacity;
  // Stops at a character boundary when the buffer is full.
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  // iconv lowers outLeft as it writes, so the difference is the number of bytes produced.
  out.resize(capacity - outLeft);
  return out;
}

// One byte is kept back for the terminator: a field of 5 bytes takes two Chinese characters of 2
// bytes each and the zero.
void CopyText(char* field, size_t size, const std::string& utf8) {
  const std::string gbk = ToGbk(utf8, size - 1);
  std::memcpy(field, gbk.data(), gbk.size());
  field[gbk.size()] = '\0';
}

bool HexKey(const char* key) {
  // The length is checked first, so the scan below stays inside the string. Twelve hex digits
  // stand for a key of 6 bytes.
  if (key == nullptr || std::strlen(key) != 12) return false;
  return std::all_of(key, key + 12, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Members that are not named keep their values, so {"balance": 500} alters the balance alone. An
// unknown name or a wrong type throws, possibly after earlier members were set; Apply therefore
// passes a card from its copy.
void ApplyCard(const json& j, Card& c) {
  for (const auto& [name, v] : j.items()) {
    if (name == "present") c.present = v.get<bool>();
    else if (name == "serial") c.serial = v.get<uint32_t>();
    else if (name == "second") c.second = v.get<uint32_t>();
    else if (name == "cardNo") c.cardNo = v.get<std::string>();
    else if (name == "name") c.name = v.get<std::string>();
    else if (name == "balance") c.balance = v.get<int32_t>();
    else if (name == "times") c.times = v.get<int32_t>();
    else if (name == "dayTotal") c.dayTotal = v.get<int32_t>();
    else if (name == "dayCount") c.dayCount = v.get<int32_t>();
    else if (name == "lastMonth") c.lastMonth = v.get<int32_t>();
    else if (name == "lastDay") c.lastDay = v.get<int32_t>();
    else if (name == "state") c.state = v.get<int32_t>();
    else if (name == "sector") c.sector = v.get<int32_t>();
    else if (name == "key") c.key = v.get<std::string>();
    else throw std::invalid_argument("unknown card member \"" + name + "\"");
  }
}

// Applies a control object; nothing changes when it is refused.
bool Apply(const std::string& text, Sim& sim, std::string& error) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) throw std::invalid_argument("the control is not a JSON object");
    // All changes go to a copy that replaces the state only at the end, so an exception halfway
    // through leaves knobs, open ports and log as they were.
    Sim next = sim;
    // Handled before the loop, so its place in the object does not matter: {"readErrors": 2,
    // "reset": true} ends with two read errors set.
    if (j.contains("reset") && j["reset"].get<bool>()) {
      next.knobs = Knobs{};
      next.open.clear();
      next.params.clear();
      next.log.Clear();
      // Calls still waiting in their delay will each lower inFlight later, so that count is kept
      // and the maximum starts from it, not from zero.
      next.maxInFlight = next.inFlight;
    }
    Knobs& k = next.knobs;
    for (const auto& [name, v] : j.items()) {
      if (name == "reset") continue;
      if (name == "clearLog") {
        if (v.get<bool>()) next.log.Clear();
      } else if (name == "card") {
        ApplyCard(v, k.card);
      } else if (name == "readErrors") {
        k.readErrors = v.get<int>();
      } else if (name == "wrongKey") {
        k.wrongKey = v.get<bool>();
      } else if (name == "lost") {
        k.lost = v.get<bool>();
      } else if (name == "unplugged") {
        k.unplugged = v.get<bool>();
      } else if (name == "unplugBeforeWrite") {
        k.unplugBeforeWrite = v.get<bool>();
      } else if (name == "delayMs") {
        k.delayMs = v.get<int>();
      } else if (name == "portStatus") {
        k.portStatus = v.get<int>();
      } else if (name == "ports") {
        // The port table is replaced as a whole, while "card" is merged member by member.
        k.ports.clear();
        // JSON names are text, so the port number is parsed; a name that does not start with a
        // number throws and refuses the whole control.
        for (const auto& [port, status] : v.items()) k.ports[std::stoi(port)] = status.get<int>();
      } else if (name == "controlFile") {
        next.control.SetPath(v.get<std::string>());
      } else if (name == "callLogFile") {
        next.log.file = v.get<std::string>();
      } else {
        throw std::invalid_argument("unknown knob \"" + name + "\"");
      }
    }
    sim = std::move(next);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Applies the control file when it changed since it was last read.
void Refresh(Sim& sim) {
  std::string text;
  if (!sim.control.Changed(text)) return;
  std::string error;
  // Stored after Apply has run, because a successful Apply replaces the whole Sim, control
  // included. A refused file leaves its reason here for StateJson, and the next good one clears
  // it.
  sim.control.error = Apply(text, sim, error) ? std::string() : error;
}

// One library call: the control file is looked at, the slow-answer delay
// taken outside the lock (so that overlapping callers show in maxInFlight),
// then the body runs on the state and the call is logged.
template <class Body>
auto Call(const char* fn, int32_t port, Body body) {
  int delay = 0;
  {
    std::lock_guard guard(gLock);
    Sim& sim = State();
    Refresh(sim);
    // Counted before the delay: two callers that sleep at the same time bring inFlight to 2, which
    // maxInFlight keeps.
    ++sim.inFlight;
    sim.maxInFlight = std::max(sim.maxInFlight, sim.inFlight);
    delay = sim.knobs.delayMs;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::lock_guard guard(gLock);
  // The state may have changed during the delay, so the body judges it as it is now: a card taken
  // away in the meantime is no longer found.
  Sim& sim = State();
  json entry = {{"fn", fn}, {"port", port}};
  // Runs with gLock held. The mutex is not recursive, so a body must not call another of the
  // library's functions.
  auto result = body(sim, entry);
  entry["result"] = result;
  --sim.inFlight;
  // Recorded at the end, so overlapping calls appear in the order in which they finish.
  sim.log.Record(std::move(entry));
  return result;
}

// Setting unplugged does not itself empty the open ports; one that was open works again when the
// knob is cleared, unless GetReadCardPort was called on it in between.
bool Ready(const Sim& sim, int32_t port) { return !sim.knobs.unplugged && sim.open.count(port) > 0; }

// Whether the parameters set on the port open the card's sector.
bool Opens(const Sim& sim, int32_t port) {
  // Without an entry the port never had parameters set, or was closed since. Key texts are
  // compared without regard to case, and the key type plays no part.
  const auto it = sim.params.find(port);
  if (it == sim.params.end() || sim.knobs.wrongKey) return false;
  const Card& card = sim.knobs.card;
  if (it->second.sector != card.sector) return false;
  return card.key.empty() || Upper(card.key) == Upper(it->second.key);
}

// Tells only whether the card has a key, not the key itself.
json StateJson(const Sim& sim) {
  const Knobs& k = sim.knobs;
  const Card& c = k.card;
  json ports = json::object();
  for (const auto& [port, status] : k.ports) ports[std::to_string(port)] = status;
  return {{"card",
           {{"present", c.present}, {"serial", c.serial}, {"second", c.second},
            {"cardNo", c.cardNo}, {"name", c.name}, {"balance", c.balance}, {"times", c.times},
            {"dayTotal", c.dayTotal}, {"dayCount", c.dayCount}, {"lastMonth", c.lastMonth},
            {"lastDay", c.lastDay}, {"state", c.state}, {"sector", c.sector},
            {"keySet", !c.key.empty()}}},
          {"readErrors", k.readErrors},
          {"wrongKey", k.wrongKey},
          {"lost", k.lost},
          {"unplugged", k.unplugged},
          {"unplugBeforeWrite", k.unplugBeforeWrite},
          {"delayMs", k.delayMs},
          {"portStatus", k.portStatus},
          {"ports", ports},
          {"openPorts", sim.open},
          {"maxInFlight", sim.maxInFlight},
          {"controlFile", sim.control.Path()},
          {"controlError", sim.control.error},
          {"callLogFile", sim.log.file}};
}

}  // namespace

void GetReadCardPort(int32_t* status, int32_t port) {
  Call("GetReadCardPort", port, [&](Sim& sim, json& entry) {
    int32_t st = kNoDevice;
    if (!sim.knobs.unplugged) {
      const auto it = sim.knobs.ports.find(port);
      st = it != sim.knobs.ports.end() ? it->second : sim.knobs.portStatus;
    }
    // These three statuses leave the port open for the other functions; any other closes it, even
    // if it was open before.
    if (st == 0 || st == 1 || st == 22) {
      sim.open.insert(port);
    } else {
      sim.open.erase(port);
    }
    if (status) *status = st;
    entry["status"] = st;
    // The function itself returns nothing, but Call needs a value to log as the result.
    return 0;
  });
}

void CloseReadCardPort(int32_t port) {
  Call("CloseReadCardPort", port, [&](Sim& sim, json&) {
    sim.open.erase(port);
    // The parameters go with the port, so after opening it again SetReadPram must be called before
    // a record can be read.
    sim.params.erase(port);
    return 0;
  });
}

int32_t ReadIdCard(uint32_t* serial, uint32_t* second, int32_t port) {
  return Call("ReadIdCard", port, [&](Sim& sim, json& entry) -> int32_t {
    // Cleared first, so a failed call leaves zeros and not the numbers of an earlier card. Success
    // is 1 here, not the 3 of the record functions.
    if (serial) *serial = 0;
    if (second) *second = 0;
    if (!serial || !second || !Ready(sim, port) || !sim.knobs.card.present) return 0;
    *serial = sim.knobs.card.serial;
    *second = sim.knobs.card.second;
    entry["serial"] = *serial;
    return 1;
  });
}

// Checks only the form: a wrong but well-formed key gets 1 here and shows up as kAuthFailed at the
// next read or write. A refused call keeps the port's earlier parameters.
int32_t SetReadPram(int32_t sector, int32_t keyType, const char* key, int32_t port) {
  return Call("SetReadPram", port, [&](Sim& sim, json& entry) -> int32_t {
    entry["sector"] = sector;
    entry["keyType"] = keyType;
    // The key itself stays out of the log, as the program keeps it out of
    // its own.
    entry["keyLength"] = key ? std::strlen(key) : 0;
    if (!Ready(sim, port) || !HexKey(key) || sector < 0 || sector > 39 ||
        (keyType != 0 && keyType != 1)) {
      return 0;
    }
    // Logs whether the keys agree without writing either of them.
    if (!sim.knobs.card.key.empty()) entry["keyMatches"] = Upper(sim.knobs.card.key) == Upper(key);
    sim.params[port] = Params{sector, keyType, key};
    return 1;
  });
}

int32_t ReadIcCardMessage(TCustomerCard* card, int32_t port) {
  return Call("ReadIcCardMessage", port, [&](Sim& sim, json&) -> int32_t {
    Knobs& k = sim.knobs;
    if (!card || !Ready(sim, port) || !k.card.present) return kNoReader;
    if (!Opens(sim, port)) return kAuthFailed;
    // Reached only when the read would otherwise succeed, so calls without a card or with a wrong
    // key use up no error. With readErrors at 2, two reads answer 2 and the third answers 3.
    if (k.readErrors > 0) {
      --k.readErrors;
      return kReadError;
    }
    const Card& c = k.card;
    CopyText(card->CardNo, sizeof card->CardNo, c.cardNo);
    CopyText(card->Name, sizeof card->Name, c.name);
    card->Balance = c.balance;
    card->Times = c.times;
    card->DayTotal = c.dayTotal;
    card->DayCount = c.dayCount;
    card->LastMonth = c.lastMonth;
    card->LastDay = c.lastDay;
    // A lost card only reports another state; its own state is kept and returns when the knob is
    // cleared.
    card->State = k.lost ? 51 : c.state;
    // This read still succeeds and the reader is gone right after it, so the write that follows
    // answers kNoReader until unplugged is cleared.
    if (k.unplugBeforeWrite) {
      k.unplugBeforeWrite = false;
      k.unplugged = true;
    }
    return kDone;
  });
}

// Takes over balance and counters only; number, name and state in the caller's record are ignored.
// The checks come in the same order as in a read, but readErrors does not apply.
int32_t WriteICCardMessage(const TCustomerCard* card, int32_t port) {
  return Call("WriteICCardMessage", port, [&](Sim& sim, json& entry) -> int32_t {
    Knobs& k = sim.knobs;
    if (!card || !Ready(sim, port) || !k.card.present) return kNoReader;
    if (!Opens(sim, port)) return kAuthFailed;
    Card& c = k.card;
    c.balance = card->Balance;
    c.times = card->Times;
    c.dayTotal = card->DayTotal;
    c.dayCount = card->DayCount;
    c.lastMonth = card->LastMonth;
    c.lastDay = card->LastDay;
    entry["balance"] = c.balance;
    entry["times"] = c.times;
    return kDone;
  });
}

int32_t SimControl(const char* input, char* reply, int32_t replySize) {
  // Does not go through Call, so it takes no delay, is not logged and does not count as in flight.
  std::lock_guard guard(gLock);
  Sim& sim = State();
  Refresh(sim);
  std::string error;
  // Applied after the control file, so the caller's values win over the file's. A null input
  // becomes an empty object, which changes nothing and returns the state and the calls.
  const bool applied = Apply(input ? input : "{}", sim, error);
  const json answer = applied ? json{{"state", StateJson(sim)}, {"calls", sim.log.Calls()}}
                              : json{{"error", error}};
  return simlib::WriteAnswer(answer.dump(), applied, reply, replySize);
}
