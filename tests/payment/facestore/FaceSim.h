#pragma once
// The simulated face engine library as the tests drive it: the same file the
// engine loader loads, its knobs set and its state and call log read
// through SimControl, and the maker that writes a person's pictures and
// feature file.

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <memory>

class QLibrary;

class FaceSim {
 public:
  // Loads the simulator and resets it (engine not started, no knobs).
  FaceSim();
  ~FaceSim();

  static QString Path();
  static QString MakerPath();

  // Applies the knobs and returns the simulator's answer; a refused control
  // fails the test.
  nlohmann::json Control(const nlohmann::json& knobs);
  // The answer to the raw text, and SimControl's result.
  nlohmann::json ControlText(const std::string& text, int* result);
  nlohmann::json State() { return Control(nlohmann::json::object())["state"]; }
  // The logged calls of one function, in order.
  nlohmann::json CallsOf(const std::string& fn);

  // Runs the maker with the arguments; true when it succeeded.
  static bool Make(const QStringList& arguments);

 private:
  std::unique_ptr<QLibrary> lib_;
  using TControl = int32_t (*)(const char*, char*, int32_t);
  TControl control_ = nullptr;
};
