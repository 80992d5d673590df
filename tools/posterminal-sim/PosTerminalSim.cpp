// posterminal-sim: the Tovk POS terminal's library, simulated. A pay
// request the terminal takes opens a transaction; each query answers the
// next status of that transaction's script (the last one repeats), a PIN the
// card wants is asked for and checked, and a cancel ends an open
// transaction, unless the debit completes just then. See README.md.

#include "../dsterminal-sim/SimKit.h"

#pragma GCC visibility push(default)
#include "../dsterminal-sim/SimControl.h"
#include "payment/vendor/PosTerminal.h"
#pragma GCC visibility pop

#include <QString>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using simkit::json;

enum class TTxnState { Open, Paid, Cancelled, WrongPin };

struct TTxn {
  int64_t pay = 0;
  bool pinGiven = false;
  bool pinRight = false;
  std::vector<int> script;
  size_t step = 0;
  int polls = 0;
  TTxnState state = TTxnState::Open;
};

struct TState {
  int opened = 0;
  int accepted = 0;  // transactions opened so far (picks the script)
  std::map<int64_t, TTxn> txns;
  json debits = json::array();
  int cancels = 0;
};

TState state;

json Defaults() {
  return {
      {"open_result", 1},
      {"request_status", 9000},  // what a pay request answers; 9000 opens a transaction
      {"scripts", json::array()},  // per transaction, in order: its query statuses
      {"pin", ""},               // the PIN the card wants; empty: none
      {"pin_wanted_status", 9251},
      {"pin_wrong_status", 9250},
      {"card", "6222020000000001"},
      {"name", "测试用户"},
      {"pay", nullptr},          // cents reported; null: the amount requested
      {"balance", 5000},         // cents, after the debit
      {"complete_after_polls", -1},  // debited right after this many queries; -1: never
      {"complete_at_cancel", false},  // a cancel of an open transaction finds it debited
      {"cancel_status", 9000},
      {"cancelled_status", 9205},  // queries of a cancelled transaction
      {"unknown_status", 9003},    // queries of a number never requested
      {"faults", json::object()},  // per function: {no_status, text, delay_ms, times}
      {"delay_ms", 0},
  };
}

json Describe() {
  json txns = json::object();
  for (const auto& [no, t] : state.txns) {
    static const char* names[] = {"open", "paid", "cancelled", "wrong_pin"};
    txns[std::to_string(no)] = {{"pay", t.pay}, {"state", names[static_cast<int>(t.state)]},
                                {"polls", t.polls}, {"pin_given", t.pinGiven}};
  }
  return {{"opened", state.opened}, {"transactions", txns}, {"debits", state.debits},
          {"cancels", state.cancels}, {"most_inside", simkit::TInside::Most()}};
}

simkit::TSim& Sim() {
  static simkit::TSim sim("posterminal-sim", Defaults(), [] {
    state = {};
    simkit::TInside::Reset();
  }, Describe);
  return sim;
}

void Pay(int64_t no, TTxn& t) {
  t.state = TTxnState::Paid;
  state.debits.push_back({{"no", no}, {"pay", t.pay}});
}

json Figures(const TTxn& t) {
  const json& pay = Sim().Knob("pay");
  return {{"status", 9000},
          {"card", Sim().Get<std::string>("card")},
          {"name", Sim().Get<std::string>("name")},
          {"pay", pay.is_number() ? pay.get<int64_t>() : t.pay},
          {"balance", Sim().Get<int64_t>("balance")}};
}

json DoRequest(const json& req) {
  const int status = Sim().Get<int>("request_status");
  if (status != 9000) return {{"status", status}};
  TTxn t;
  t.pay = req.value("pay", int64_t{0});
  t.pinGiven = req.value("bpass", false);
  if (t.pinGiven) {
    const std::string pin = req.value("lpass", std::string());
    t.pinRight = pin == Sim().Get<std::string>("pin") &&
                 req.value("spass", -1) == static_cast<int>(QString::fromStdString(pin).size());
  }
  const json& scripts = Sim().Knob("scripts");
  const size_t index = static_cast<size_t>(state.accepted++);
  if (scripts.is_array() && !scripts.empty()) {
    const json& s = scripts[std::min(index, scripts.size() - 1)];
    for (const auto& v : s) t.script.push_back(v.get<int>());
  }
  if (t.script.empty()) t.script.push_back(9000);
  state.txns[req.value("no", int64_t{-1})] = std::move(t);
  return {{"status", 9000}};
}

json DoQuery(const json& req) {
  const int64_t no = req.value("no", int64_t{-1});
  const auto it = state.txns.find(no);
  if (it == state.txns.end()) return {{"status", Sim().Get<int>("unknown_status")}};
  TTxn& t = it->second;
  if (t.state == TTxnState::Open && !Sim().Get<std::string>("pin").empty()) {
    if (!t.pinGiven) return {{"status", Sim().Get<int>("pin_wanted_status")}};
    if (!t.pinRight) t.state = TTxnState::WrongPin;
  }
  switch (t.state) {
    case TTxnState::Paid: return Figures(t);
    case TTxnState::Cancelled: return {{"status", Sim().Get<int>("cancelled_status")}};
    case TTxnState::WrongPin: return {{"status", Sim().Get<int>("pin_wrong_status")}};
    case TTxnState::Open: break;
  }
  const int status = t.script[std::min(t.step, t.script.size() - 1)];
  ++t.step;
  ++t.polls;
  if (status == 9000) {
    Pay(no, t);
    return Figures(t);
  }
  const int after = Sim().Get<int>("complete_after_polls");
  if (after >= 0 && t.polls >= after) Pay(no, t);
  return {{"status", status}};
}

json DoCancel(const json& req) {
  ++state.cancels;
  const auto it = state.txns.find(req.value("no", int64_t{-1}));
  if (it != state.txns.end() && it->second.state == TTxnState::Open) {
    if (Sim().Get<bool>("complete_at_cancel"))
      Pay(it->first, it->second);
    else
      it->second.state = TTxnState::Cancelled;
  }
  return {{"status", Sim().Get<int>("cancel_status")}};
}

struct TFault {
  bool noStatus = false;
  std::optional<std::string> text;
  int64_t delayMs = 0;
};

// The fault for this call, counting down its uses. Caller holds the lock. A
// fault of the wrong shape is reported and left out.
TFault TakeFault(const std::string& fn) {
  TFault out;
  const json& faults = Sim().Knob("faults");
  if (!faults.is_object() || !faults.contains(fn)) return out;
  try {
    const json& fault = faults.at(fn);
    out.noStatus = fault.value("no_status", false);
    if (fault.contains("text")) out.text = fault.at("text").get<std::string>();
    out.delayMs = fault.value("delay_ms", int64_t{0});
    if (fault.contains("times")) {
      const int left = fault.at("times").get<int>() - 1;
      Sim().Patch({{"faults", {{fn, left > 0 ? json{{"times", left}} : json(nullptr)}}}});
    }
  } catch (const json::exception& e) {
    std::fprintf(stderr, "posterminal-sim: fault of %s left out: %s\n", fn.c_str(), e.what());
    return {};
  }
  return out;
}

int32_t Answer(const char* fn, const uint16_t* request, uint16_t* reply, int32_t replySize,
               json (*act)(const json&)) {
  const simkit::TInside inside;
  int64_t delay = 0;
  TFault fault;
  {
    auto lock = Sim().Enter();
    fault = TakeFault(fn);
    delay = Sim().Get<int64_t>("delay_ms") + fault.delayMs;
  }
  simkit::SleepMs(delay);
  auto lock = Sim().Enter();
  const std::string requestText =
      request != nullptr ? QString::fromUtf16(reinterpret_cast<const char16_t*>(request)).toStdString()
                         : std::string();
  const json parsed = json::parse(requestText, nullptr, false);
  json answer;
  try {
    answer = parsed.is_object() ? act(parsed) : json{{"status", 9001}};
  } catch (const json::exception&) {
    answer = {{"status", 9001}};
  }
  if (fault.noStatus) answer.erase("status");
  const std::string text = fault.text ? *fault.text : answer.dump();
  const std::u16string units = QString::fromStdString(text).toStdU16String();
  if (reply != nullptr && replySize > 0) {
    // As the header says: NUL-terminated only when it fits.
    const size_t n = std::min(units.size(), static_cast<size_t>(replySize));
    std::copy_n(units.data(), n, reply);
    if (n < static_cast<size_t>(replySize)) reply[n] = 0;
  }
  json entry = {{"fn", fn}, {"request_text", requestText},
                {"request", parsed.is_discarded() ? json(nullptr) : parsed},
                {"reply", text}, {"reply_size", replySize}};
  // The call log file carries no PIN.
  json fileEntry = entry;
  fileEntry.erase("request_text");
  if (fileEntry["request"].is_object() && fileEntry["request"].contains("lpass"))
    fileEntry["request"]["lpass"] = "******";
  Sim().Record(std::move(entry), &fileEntry);
  return static_cast<int32_t>(units.size());
}

}  // namespace

int32_t POS_OpenPort(uint8_t port) {
  auto lock = Sim().Enter();
  ++state.opened;
  const auto result = Sim().Get<int32_t>("open_result");
  Sim().Record({{"fn", "POS_OpenPort"}, {"port", port}, {"result", result}});
  return result;
}

int32_t POS_ClosePort(void) {
  auto lock = Sim().Enter();
  Sim().Record({{"fn", "POS_ClosePort"}});
  return 0;
}

int32_t POS_PayRequest(const uint16_t* request, uint16_t* reply, int32_t replySize) {
  return Answer("POS_PayRequest", request, reply, replySize, DoRequest);
}

int32_t POS_PayQuery(const uint16_t* request, uint16_t* reply, int32_t replySize) {
  return Answer("POS_PayQuery", request, reply, replySize, DoQuery);
}

int32_t POS_PayCancel(const uint16_t* request, uint16_t* reply, int32_t replySize) {
  return Answer("POS_PayCancel", request, reply, replySize, DoCancel);
}

int32_t SimControl(const char* command, char* out, int32_t outSize) {
  return Sim().Control(command, out, outSize);
}
