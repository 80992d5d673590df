#pragma once
// Runs the engine simulator as a child process for one test: on a free port,
// with no scenario unless the test gives one, and stopped with SIGTERM at the
// end. The control endpoints under /sim/ are reached through it.

#include "support/SimProcess.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class EktoSim {
 public:
  // `args` are further options; --port 0 and --scenario none are added unless
  // they are given. Check Started() before use.
  explicit EktoSim(const QStringList& args = {});
  ~EktoSim();
  EktoSim(const EktoSim&) = delete;
  EktoSim& operator=(const EktoSim&) = delete;

  bool Started() const { return sim_.Started(); }
  uint16_t Port() const { return sim_.Port(); }

  nlohmann::json Get(const std::string& path) { return sim_.Get(path); }
  nlohmann::json Post(const std::string& path, const nlohmann::json& body) {
    return sim_.Post(path, body);
  }
  void Delete(const std::string& path) { sim_.Delete(path); }

  // The recorded /api/v1/ requests, oldest first.
  nlohmann::json Requests() { return Get("/sim/requests")["requests"]; }
  void ClearRequests() { Delete("/sim/requests"); }
  void SetKnobs(const nlohmann::json& knobs) { Post("/sim/knobs", knobs); }
  nlohmann::json Callbacks() { return Get("/sim/callbacks")["callbacks"]; }

  // SIGTERM, then waits; the exit code, or -1 when it did not end normally.
  int Stop() { return sim_.Stop(); }

  // $VELMORA_BUILD_DIR/tools/ekto-sim/ekto-sim
  static QString Binary() { return SimProcess::Binary(QStringLiteral("ekto-sim")); }

 private:
  SimProcess sim_;
};

std::string DecodeBase64(const std::string& text);

// A shared-memory name no other test process uses at the same time.
QString UniqueShmName();

// Runs the Qt event loop of this thread until `done` holds or the time is up;
// the result of `done` at the end.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs);
