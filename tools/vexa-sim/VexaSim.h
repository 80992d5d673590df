#pragma once
// The simulated face-pass platform: the message endpoint (heartbeat,
// payment, face feature pages, each with its mac checked), the role table,
// accounts with balances and a ledger of payments keyed by the terminal's
// trade number, and the control endpoints under /sim/.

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
#include <vector>

namespace vexasim {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// A fault for one kind of request ("heart_beat", "agreement_pay",
// "sync_feature", "queryRoleDiscount").
struct Knob {
  int delayMs = 0;
  int status = 0;  // an HTTP status instead of the answer
  std::string statusBody;
  bool blank = false;               // an empty body
  std::optional<std::string> text;  // this text instead of JSON
  std::optional<json> resultCode;   // null: the member is left out
  std::optional<std::string> resultMsg;
  std::string redirect;  // answer with a redirect to this path
  int redirectStatus = 307;
  bool drop = false;  // do the work, then cut the connection
  int times = -1;     // for that many requests; -1 always
};

// Throws std::invalid_argument for a malformed knob.
Knob ParseKnob(const json& j);

struct Trade {
  std::string termTradeNo;
  std::string cid;
  int64_t cents = 0;
  std::string discount;
  std::string preMoney;
  std::string payType;
  std::string tradeType;
  std::string tradeNo;
  int64_t balanceAfter = 0;
  int requests = 1;  // the first and every repeat
};

class Platform {
 public:
  Platform();
  ~Platform();

  // Binds 127.0.0.1:port (0: any free one), over TLS when a certificate is
  // given; the port, or -1.
  int Start(uint16_t port, const std::string& certFile, const std::string& keyFile);
  void Stop();

  void SetFeatures(json items) {
    std::lock_guard g(m_);
    features_ = std::move(items);
  }
  void SetRoles(json roles) {
    std::lock_guard g(m_);
    roles_ = std::move(roles);
  }
  void SetBalance(const std::string& cid, int64_t cents) {
    std::lock_guard g(m_);
    accounts_[cid] = cents;
  }

 private:
  void Message(const httplib::Request& req, httplib::Response& res, const std::string& prefix);
  void Roles(const httplib::Request& req, httplib::Response& res, const std::string& prefix);
  void Control(const httplib::Request& req, httplib::Response& res);
  // The knob for this request, counted; nothing when none applies.
  std::optional<Knob> TakeKnob(const std::string& kind);
  // Answers in place of the service (redirect, status, blank, text); true
  // when it did.
  bool Replaced(const Knob& k, const std::string& prefix, const httplib::Request& req,
                httplib::Response& res);
  // The answer, or (with the knob's drop) a connection cut after it began.
  void Answer(const std::optional<Knob>& k, const ojson& answer, httplib::Response& res);
  void Record(const httplib::Request& req, const std::string& kind, bool macOk);
  void Sleep(int ms);
  ojson Pay(const json& body);
  ojson FeaturePage(const json& body);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  std::mutex m_;
  std::map<std::string, Knob> knobs_;
  json requests_ = json::array();
  std::map<std::string, int64_t> accounts_;
  std::vector<Trade> ledger_;
  std::map<std::string, size_t> byTermNo_;
  int nextTrade_ = 1;
  json features_ = json::array();
  json roles_;
  int64_t startMs_ = 0;
};

}  // namespace vexasim
