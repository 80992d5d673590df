#pragma once
// The one-card server simulator as a child process of a test (see
// tools/onecard-sim/README.md): frames and control on free ports.

#include "support/SimProcess.h"

class OneCardSim : public SimProcess {
 public:
  explicit OneCardSim(const QStringList& args = {});

  uint16_t FramePort() const { return Port(QStringLiteral("port")); }
  nlohmann::json Requests() { return Get("/sim/requests")["requests"]; }
  // The frames of one direction ("in": from the terminal) and command.
  nlohmann::json Frames(const std::string& dir, int command);
  void ClearRequests() { Delete("/sim/requests"); }
  void SetKnobs(const nlohmann::json& knobs) { Post("/sim/knobs", knobs); }
  void Push(const nlohmann::json& what) { Post("/sim/push", what); }
  nlohmann::json Ledger() { return Get("/sim/ledger"); }
};
