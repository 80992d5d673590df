#pragma once
// A simulated vendor library as the tests drive it: the same file the
// wrapper under test loads (so the same instance in this process), reached
// through its SimControl function. Each test starts from a reset.

#include <QLibrary>
#include <QString>

#include <nlohmann/json.hpp>

class SimLibrary {
 public:
  explicit SimLibrary(const char* file);
  QString File() const { return file_; }

  // The answer to a command: {"knobs", "state", "calls"}.
  nlohmann::json Control(const nlohmann::json& command);
  void Reset() { Control({{"reset", true}}); }
  void Knobs(const nlohmann::json& knobs) { Control({{"knobs", knobs}}); }
  nlohmann::json Calls() { return Control(nlohmann::json::object())["calls"]; }
  nlohmann::json State() { return Control(nlohmann::json::object())["state"]; }
  // The calls of one function, in order.
  nlohmann::json CallsOf(const std::string& fn);

 private:
  QString file_;
  QLibrary lib_;
  int32_t (*control_)(const char*, char*, int32_t) = nullptr;
};

inline const char* DsTerminalSim() { return DSTERMINAL_SIM; }
inline const char* XeCryptionSim() { return XECRYPTION_SIM; }
inline const char* PosTerminalSim() { return POSTERMINAL_SIM; }
