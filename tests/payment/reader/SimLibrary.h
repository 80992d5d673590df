#pragma once
// The simulated card reader library as the tests drive it: the same file the
// reader loads, its knobs set and its state and call log read through
// SimControl.

#include <nlohmann/json.hpp>

#include <QString>

#include <memory>

class QLibrary;

class SimLibrary {
 public:
  // Loads the simulator and resets it (no card, every port answering 0).
  SimLibrary();
  ~SimLibrary();

  static QString Path();

  // Applies the knobs and returns the simulator's answer; a refused control
  // fails the test.
  nlohmann::json Control(const nlohmann::json& knobs);
  // The answer to the raw text, and SimControl's result.
  nlohmann::json ControlText(const std::string& text, int* result);

  nlohmann::json State() { return Control(nlohmann::json::object())["state"]; }
  nlohmann::json Calls() { return Control(nlohmann::json::object())["calls"]; }
  nlohmann::json Card() { return State()["card"]; }
  // The calls of one function, in order.
  nlohmann::json CallsOf(const std::string& fn);

 private:
  std::unique_ptr<QLibrary> lib_;
  using TControl = int32_t (*)(const char*, char*, int32_t);
  TControl control_ = nullptr;
};
