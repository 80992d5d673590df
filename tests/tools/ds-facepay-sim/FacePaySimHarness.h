#pragma once
// Runs the DS face-pay simulator as a child process for one test: on a free
// port, over HTTPS when a certificate is given, with the keys file given, and
// stopped with SIGTERM at the end. The control endpoints under /sim/ are
// reached through it.

#include "support/SimProcess.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class FacePaySim {
 public:
  struct Options {
    QString keysFile;
    // HTTPS with these (and the CA that signed them for the controls);
    // empty: HTTP.
    QString cert, key, caCert;
  };
  explicit FacePaySim(const Options& options);
  ~FacePaySim();
  FacePaySim(const FacePaySim&) = delete;
  FacePaySim& operator=(const FacePaySim&) = delete;

  bool Started() const { return sim_.Started(); }
  uint16_t Port() const { return sim_.Port(); }
  // The service address, e.g. https://127.0.0.1:<port>/facepay
  QString Url() const;

  nlohmann::json Get(const std::string& path);
  nlohmann::json Post(const std::string& path, const nlohmann::json& body);
  void Delete(const std::string& path);
  // POSTs raw bytes to the service address; the reply body.
  std::string Raw(const std::string& body);

  nlohmann::json Requests() { return Get("/sim/requests")["requests"]; }
  nlohmann::json Ledger() { return Get("/sim/ledger")["ledger"]; }
  void SetKnobs(const nlohmann::json& knobs) { Post("/sim/knobs", knobs); }
  // Knobs, requests and ledger all cleared.
  void Clear();

  // SIGTERM, then waits; the exit code, or -1 when it did not end normally.
  int Stop() { return sim_.Stop(); }

  static QString Binary() { return SimProcess::Binary(QStringLiteral("ds-facepay-sim")); }

 private:
  Options options_;
  SimProcess sim_;
};
