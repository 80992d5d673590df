#pragma once
// The face-pass platform simulator as a child process of a test (see
// tools/vexa-sim/README.md): on a free port unless the test gives one.

#include "support/SimProcess.h"

class VexaSim : public SimProcess {
 public:
  explicit VexaSim(const QStringList& args = {});

  // http://127.0.0.1:<port>
  QString BaseUrl() const;
  nlohmann::json Requests() { return Get("/sim/requests")["requests"]; }
  void ClearRequests() { Delete("/sim/requests"); }
  void SetKnobs(const nlohmann::json& knobs) { Post("/sim/knobs", knobs); }
  void ClearKnobs() { Delete("/sim/knobs"); }
  nlohmann::json Trades() { return Get("/sim/ledger")["trades"]; }
};
