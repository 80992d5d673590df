#pragma once
// The simulated engine's HTTP interface under /api/v1/, and the control
// endpoints under /sim/ through which tests read what was asked and set the
// faults.

#include <httplib.h>

#include <cstdint>
#include <string>
#include <thread>

#include "Callbacks.h"
#include "FrameSource.h"
#include "SimState.h"

namespace ektosim {

class ApiServer {
 public:
  ApiServer(SimState& state, Blocks& blocks, Callbacks& callbacks);
  ~ApiServer();  // Stop()
  // Binds 127.0.0.1:port (0: any free port) and serves from a thread of its
  // own; the port bound, or -1.
  int Start(uint16_t port);
  void Stop();

  // The reply of one /api/v1/ endpoint, knobs left aside. Caller holds
  // state.m.
  struct Answer {
    int code = 0;
    std::string msg = "ok";
    ojson body;  // null: no body
  };
  Answer Handle(const std::string& method, const std::string& endpoint,
                const httplib::Request& req);

 private:
  void Api(const httplib::Request& req, httplib::Response& res);
  void Control(const httplib::Request& req, httplib::Response& res);
  std::string JpegFor(const std::string& id);

  SimState& state_;
  Blocks& blocks_;
  Callbacks& callbacks_;
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace ektosim
