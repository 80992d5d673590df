// dsterminal-sim: the DS payment terminal's library, simulated. A payment
// the terminal took waits for its outcome: after a number of CheckResult
// calls the card is debited (or never); ReadInfo reports it as the knobs
// say; a cancel ends a waiting payment, unless the debit completes just then.
// See README.md.

#include "SimKit.h"

#pragma GCC visibility push(default)
#include "SimControl.h"
#include "payment/vendor/DsTerminal.h"
#pragma GCC visibility pop

#include <optional>
#include <string>
#include <vector>

namespace {

using simkit::json;

struct TPending {
  int64_t amount = 0;
  std::string record;
  int checks = 0;
};

struct TDebit {
  int64_t amount = 0;
  std::string record;
};

struct TState {
  int opened = 0;
  std::optional<TPending> pending;
  std::optional<TDebit> result;  // the outcome the terminal holds
  std::vector<TDebit> debits;    // every debit made, for the tests
  int cancels = 0;
};

TState state;

json Defaults() {
  return {
      {"open_result", 1},
      {"accept_code", 48},    // what DS_SendPay answers; 48 takes the request
      {"result_after", 1},    // CheckResult calls until the debit; -1: never
      {"read_code", 68},      // what DS_ReadInfo answers for a debit
      {"pay_type", 2},
      {"card", "6222021234567890"},
      {"amount", nullptr},    // ten-thousandths; null: the amount requested
      {"balance", 885000},    // ten-thousandths, after the debit
      {"debit_at_cancel", false},  // a cancel of a waiting payment finds it debited
      {"delay_ms", 0},        // every call answers this late
  };
}

json Describe() {
  json debits = json::array();
  for (const auto& d : state.debits) debits.push_back({{"amount", d.amount}, {"record", d.record}});
  json s = {{"opened", state.opened}, {"debits", debits}, {"cancels", state.cancels},
            {"pending", nullptr}, {"result", nullptr}, {"most_inside", simkit::TInside::Most()}};
  if (state.pending)
    s["pending"] = {{"amount", state.pending->amount}, {"record", state.pending->record},
                    {"checks", state.pending->checks}};
  if (state.result) s["result"] = {{"amount", state.result->amount}, {"record", state.result->record}};
  return s;
}

simkit::TSim& Sim() {
  static simkit::TSim sim("dsterminal-sim", Defaults(), [] {
    state = {};
    simkit::TInside::Reset();
  }, Describe);
  return sim;
}

// The slow answer: the delay passes before the call takes the simulator's
// lock, so the knobs can be changed meanwhile.
std::unique_lock<std::mutex> Begin() {
  int64_t delay = 0;
  {
    auto lock = Sim().Enter();
    delay = Sim().Get<int64_t>("delay_ms");
  }
  simkit::SleepMs(delay);
  return Sim().Enter();
}

void Debit() {
  state.result = TDebit{state.pending->amount, state.pending->record};
  state.debits.push_back(*state.result);
  state.pending.reset();
}

}  // namespace

int32_t DS_OpenPort(int32_t port) {
  const simkit::TInside inside;
  auto lock = Begin();
  ++state.opened;
  const auto result = Sim().Get<int32_t>("open_result");
  Sim().Record({{"fn", "DS_OpenPort"}, {"port", port}, {"result", result}});
  return result;
}

int32_t DS_ClosePort(void) {
  const simkit::TInside inside;
  auto lock = Begin();
  Sim().Record({{"fn", "DS_ClosePort"}});
  return 0;
}

int32_t DS_SendPay(int64_t amount, const char* recordNo) {
  const simkit::TInside inside;
  auto lock = Begin();
  const std::string record = recordNo != nullptr ? recordNo : "";
  const auto result = Sim().Get<int32_t>("accept_code");
  if (result == 48) {
    state.pending = TPending{amount, record, 0};
    state.result.reset();
  }
  Sim().Record({{"fn", "DS_SendPay"}, {"amount", amount}, {"record", record}, {"result", result}});
  return result;
}

int32_t DS_CheckResult(void) {
  const simkit::TInside inside;
  auto lock = Begin();
  if (state.pending && !state.result) {
    ++state.pending->checks;
    const int after = Sim().Get<int>("result_after");
    if (after >= 0 && state.pending->checks >= after) Debit();
  }
  const int32_t result = state.result ? 1 : 0;
  Sim().Record({{"fn", "DS_CheckResult"}, {"result", result}});
  return result;
}

int32_t DS_ReadInfo(int32_t* payType, char* cardNo, int32_t cardNoSize, int64_t* amount,
                    int64_t* balanceAfter) {
  const simkit::TInside inside;
  auto lock = Begin();
  int32_t result = 0;
  std::string card;
  int64_t taken = 0, balance = 0;
  int32_t type = 0;
  if (state.result) {
    result = Sim().Get<int32_t>("read_code");
    type = Sim().Get<int32_t>("pay_type");
    card = Sim().Get<std::string>("card");
    const json& fixed = Sim().Knob("amount");
    taken = fixed.is_number() ? fixed.get<int64_t>() : state.result->amount;
    balance = Sim().Get<int64_t>("balance");
  }
  if (payType != nullptr) *payType = type;
  if (amount != nullptr) *amount = taken;
  if (balanceAfter != nullptr) *balanceAfter = balance;
  // As strncpy: a number as long as the buffer has no NUL.
  if (cardNo != nullptr && cardNoSize > 0) {
    for (int32_t i = 0; i < cardNoSize; ++i)
      cardNo[i] = i < static_cast<int32_t>(card.size()) ? card[static_cast<size_t>(i)] : '\0';
  }
  Sim().Record({{"fn", "DS_ReadInfo"}, {"card_size", cardNoSize}, {"result", result},
                {"pay_type", type}, {"card", card}, {"amount", taken}, {"balance", balance}});
  return result;
}

int32_t DS_SendCancel(void) {
  const simkit::TInside inside;
  auto lock = Begin();
  ++state.cancels;
  bool debited = false;
  if (state.pending && !state.result) {
    if (Sim().Get<bool>("debit_at_cancel")) {
      Debit();
      debited = true;
    } else {
      state.pending.reset();
    }
  }
  Sim().Record({{"fn", "DS_SendCancel"}, {"debited", debited}});
  return 0;
}

int32_t DS_ClearRS(void) {
  const simkit::TInside inside;
  auto lock = Begin();
  state.result.reset();
  state.pending.reset();
  Sim().Record({{"fn", "DS_ClearRS"}});
  return 0;
}

int32_t SimControl(const char* command, char* out, int32_t outSize) {
  return Sim().Control(command, out, outSize);
}
