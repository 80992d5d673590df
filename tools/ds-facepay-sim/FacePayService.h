#pragma once
// The DS face-pay service as the simulator plays it: deciphers a raw
// "INFO=" body, checks the request's MAC, serves getOperatekey, empFacePay
// and queryPayResult, books charges in a ledger by RECORDID, and applies the
// fault knobs. Thread-safe; the HTTP side is main.cpp.

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dsfacepay {

using nlohmann::json;

struct TKeys {
  std::string merchant;  // DSMerchantKey
  std::string cipher;    // DSCipherKey
  std::string iv;        // DSCipherIV
};

// Reads DSMerchantKey, DSCipherKey and DSCipherIV from section [Keys] of a
// keys file (Para/keys.ini); nothing when one is missing.
std::optional<TKeys> ReadKeysFile(const std::string& file, std::string& error);

// MD5 of the bytes as 32 upper-case hex digits.
std::string Md5Upper(const std::string& text);

struct TKnob {
  bool noReply = false;     // an empty body
  std::optional<std::string> garbage;  // this body instead of the reply
  bool isSuccessF = false;  // IS_SUCCESS "F" with MSG `msg`
  std::string msg;
  bool badData = false;     // DATA that does not decipher
  std::optional<int> status;  // a refusal: this status with `message`, nothing booked
  std::string message;
  bool badMac = false;      // the MAC counts as wrong
  bool paidLate = false;    // empFacePay: booked, but the reply is empty
  int delayMs = 0;
  int times = -1;           // the next n requests only; -1: until removed
};
// Throws std::invalid_argument for a member it does not know or a wrong type.
TKnob ParseKnob(const json& knob);

struct TReply {
  std::string body;
  int delayMs = 0;
};

class TFacePayService {
 public:
  explicit TFacePayService(TKeys keys);

  // One request to the service address.
  TReply Handle(const std::string& body, json record);

  // Waits out a delay; ends at once on Stop().
  void Delay(int ms);
  void Stop();

  // The controls.
  json Requests();
  void ClearRequests();
  json Ledger();
  void ClearLedger();
  // {"<service>": knob or null}; throws std::invalid_argument.
  void SetKnobs(const json& knobs);
  void ClearKnobs();
  json Knobs();

 private:
  struct TEntry {
    std::string id, amount, deviceNo;
    int pays = 0;
  };
  std::string Wrap(const json& data, bool success, const std::string& msg, bool badData);
  std::optional<TKnob> TakeKnob(const std::string& service);
  json Serve(const std::string& service, const std::map<std::string, std::string>& f,
             const std::optional<TKnob>& knob, bool& booked);

  const TKeys keys_;
  std::mutex m_;
  std::condition_variable stopCv_;
  bool stopped_ = false;
  json requests_ = json::array();
  std::map<std::string, TEntry> ledger_;
  std::vector<std::string> ledgerOrder_;
  std::map<std::string, std::string> operateKeys_;  // by EMPNO
  std::map<std::string, json> knobJson_;
  std::map<std::string, TKnob> knobs_;
  int issued_ = 0;
};

}  // namespace dsfacepay
