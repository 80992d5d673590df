#pragma once
// A simulated vendor library of tools/ as the tests drive it: the same file
// the program would load in place of the vendor's, reset at the start, its
// knobs set and its state and call log read through SimControl.

#include <nlohmann/json.hpp>

#include <QString>

#include <memory>
#include <string>

class QLibrary;

class SimControlLibrary {
 public:
  // Loads the library and resets it, with no control file and no call log
  // file.
  explicit SimControlLibrary(const QString& path);
  ~SimControlLibrary();

  // Applies the knobs and returns the simulator's answer; a refused control
  // fails the test.
  nlohmann::json Control(const nlohmann::json& knobs);
  // The answer to the raw text, and SimControl's result.
  nlohmann::json ControlText(const std::string& text, int* result);

  nlohmann::json State() { return Control(nlohmann::json::object())["state"]; }
  nlohmann::json Calls() { return Control(nlohmann::json::object())["calls"]; }
  // The calls of one function, in order.
  nlohmann::json CallsOf(const std::string& fn);

 private:
  std::unique_ptr<QLibrary> lib_;
  using TControl = int32_t (*)(const char*, char*, int32_t);
  TControl control_ = nullptr;
};
