#pragma once
// The simulated one-card server: a TCP peer that speaks the server's frames
// byte for byte (sign-in, heartbeat, consumption against accounts with
// balances, trade uploads acknowledged into a ledger), pushes parameters,
// card lists, the card key, the time and sign-in requests on command, and
// offers its control endpoints under /sim/ over HTTP.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace onecardsim {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

// A fault for the answers to one kind of message ("sign_in", "heartbeat",
// "consumption", "upload"), or for a push.
struct Knob {
  int delayMs = 0;            // answer this much later
  bool withhold = false;      // no answer at all
  bool duplicate = false;     // the answer twice
  bool misaddress = false;    // an upload ack for another record (code ^ 0x100)
  bool refuse = false;        // close the connection instead of answering
  bool dropMidFrame = false;  // send half of the answer, then close
  int split = 0;              // send the answer in pieces of this many bytes
  bool batch = false;         // the answer and a heartbeat answer in one piece
  Bytes garbage;              // bytes before the answer's 0xAA
  std::string badSum;         // "payload" or "packet": that sum is wrong
  std::optional<int> code;    // the consumption answer's code
  int times = -1;             // for that many messages; -1 always
};

// Throws std::invalid_argument for a malformed knob.
Knob ParseKnob(const json& j);

// The frame around a packet of `command` with `data`.
Bytes MakeFrame(uint8_t command, uint16_t pos, const Bytes& data);

struct Account {
  int64_t cents = 100000;
  std::string name = "测试";
};

struct Upload {
  int pos = 0;
  int code = 0;
  uint32_t card = 0;
  std::string time;
  int64_t cents = 0;
  int command = 0;
  int count = 0;  // how often it arrived
};

class Server {
 public:
  explicit Server(int idVer);
  ~Server();

  // The frame port (0: any free one) and the control port; each the port
  // bound, or -1.
  int StartFrames(uint16_t port);
  int StartControl(uint16_t port);
  void Stop();

 private:
  struct Connection {
    int fd = -1;
    std::mutex sendLock;
    std::thread reader;
    std::atomic<bool> open{true};
  };

  void Accept();
  void Read(std::shared_ptr<Connection> c);
  void Handle(const std::shared_ptr<Connection>& c, const Bytes& frame);
  void Send(const std::shared_ptr<Connection>& c, const Bytes& frame, const std::optional<Knob>& k);
  void Write(const std::shared_ptr<Connection>& c, const Bytes& bytes);
  void Close(const std::shared_ptr<Connection>& c);
  void Record(const char* dir, const Bytes& frame);
  std::optional<Knob> TakeKnob(const std::string& kind);
  void Control(const httplib::Request& req, httplib::Response& res);
  void Push(const json& what);
  void Sleep(int ms);

  const int idVer_;
  int listenFd_ = -1;
  std::thread acceptor_;
  httplib::Server control_;
  std::thread controlThread_;
  std::atomic<bool> stopping_{false};

  std::mutex m_;
  std::vector<std::shared_ptr<Connection>> connections_;
  int connectionCount_ = 0;
  std::map<std::string, Knob> knobs_;
  json requests_ = json::array();
  std::map<uint32_t, Account> accounts_;
  std::vector<Upload> uploads_;
  std::map<std::tuple<int, int, uint32_t, std::string>, size_t> uploadIndex_;
  json consumptions_ = json::array();
  int lastPos_ = 1;
  int64_t startMs_ = 0;
};

}  // namespace onecardsim
