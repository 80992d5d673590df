/*
 * Answers face-payment requests from memory. Handle decrypts a body, checks its fields, their
 * order and the MAC, lets a knob alter the outcome, and passes what is left to Serve, which issues
 * operate keys and books payments; Wrap encrypts the data of the answer with the same key and IV.
 * A payment needs an operate key that getOperatekey issued earlier for the same ID. One mutex
 * guards requests, keys, ledger and knobs, so requests are handled one at a time. Handle only
 * notes a delay in its reply, and Delay waits without holding up the others. knobs_ and knobJson_
 * must change together, as Knobs reads both.
 */
#include "FacePayService.h"

#include "SimCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace dsfacepay {
namespace {

using ordered = nlohmann::ordered_json;

std::string Trim(const std::string& s) {
  // Blank text returns early, so the second search below always finds a character. For " ab " the
  // positions are 1 and 2, which gives a length of 2.
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Serves twice: Handle looks here for missing fields, and SetKnobs accepts only the services named
// here.
const std::map<std::string, std::vector<std::string>> kRequired = {
    {"getOperatekey", {"EMPNO", "MAC", "SERVICE_TYPE", "TIMESTAMP"}},
    {"empFacePay",
     {"AMOUNT", "DEVICENO", "ID", "MAC", "OPERATEKEY", "RECORDID", "SERVICE_TYPE", "TIMESTAMP",
      "TYPE", "USETYPE"}},
    {"queryPayResult",
     {"DEVICENO", "ID", "MAC", "RECORDID", "SERVICE_TYPE", "TIMESTAMP", "TYPE", "USETYPE"}},
};

}  // namespace

// Reads only the [Keys] section. Section and names match in any case, while values keep theirs;
// the first of several equal names counts.
std::optional<TKeys> ReadKeysFile(const std::string& file, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read " + file;
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // First and last character differ, so the line has at least two and the length cannot go
      // below zero.
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // Splits at the first '=', so a value that itself ends in '=' stays whole.
    const auto eq = line.find('=');
    if (section != "keys" || eq == std::string::npos) continue;
    const std::string name = Lower(Trim(line.substr(0, eq)));
    if (!values.count(name)) values[name] = Trim(line.substr(eq + 1));
  }
  // A name that did not occur gives an empty string here, so the check below covers missing and
  // blank keys alike.
  TKeys k{values["dsmerchantkey"], values["dscipherkey"], values["dscipheriv"]};
  if (k.merchant.empty() || k.cipher.empty() || k.iv.empty()) {
    error = file + " lacks DSMerchantKey, DSCipherKey or DSCipherIV in [Keys]";
    return std::nullopt;
  }
  return k;
}

std::string Md5Upper(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    // Two digits for each byte, with a leading zero: 10 becomes "0A". The buffer holds these and
    // the terminator, and the 16 bytes of an MD5 give 32 digits.
    std::snprintf(buf, sizeof buf, "%02X", digest[i]);
    hex += buf;
  }
  return hex;
}

// Members that are not given keep the defaults of TKnob. An unknown name or a wrong type throws.
TKnob ParseKnob(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a knob is an object");
  TKnob k;
  for (const auto& [name, v] : j.items()) {
    // Runs before the conversion on the same line, so a wrong type is reported with the name of
    // the member.
    auto need = [&](bool ok) {
      if (!ok) throw std::invalid_argument("knob member " + name + " has the wrong type");
    };
    if (name == "no_reply") need(v.is_boolean()), k.noReply = v.get<bool>();
    else if (name == "garbage") need(v.is_string()), k.garbage = v.get<std::string>();
    else if (name == "is_success_f") need(v.is_boolean()), k.isSuccessF = v.get<bool>();
    else if (name == "msg") need(v.is_string()), k.msg = v.get<std::string>();
    else if (name == "bad_data") need(v.is_boolean()), k.badData = v.get<bool>();
    else if (name == "status") need(v.is_number_integer()), k.status = v.get<int>();
    else if (name == "message") need(v.is_string()), k.message = v.get<std::string>();
    else if (name == "bad_mac") need(v.is_boolean()), k.badMac = v.get<bool>();
    else if (name == "paid_late") need(v.is_boolean()), k.paidLate = v.get<bool>();
    else if (name == "delay_ms") need(v.is_number_integer()), k.delayMs = v.get<int>();
    else if (name == "times") need(v.is_number_integer()), k.times = v.get<int>();
    else throw std::invalid_argument("unknown knob member " + name);
  }
  return k;
}

TFacePayService::TFacePayService(TKeys keys) : keys_(std::move(keys)) {}

// Null data, as the refusals pass it, gives an empty DATA; so does a failed encryption. The
// members keep the order in which they are written here.
std::string TFacePayService::Wrap(const json& data, bool success, const std::string& msg,
                                  bool badData) {
  std::string cipher;
  if (!data.is_null()) {
    cipher = badData ? std::string("bm90IGEgY2lwaGVyIHRleHQ=")
                     : simcipher::Encrypt(data.dump(), keys_.cipher, keys_.iv).value_or("");
  }
  ordered reply = {{"IS_SUCCESS", success ? "T" : "F"}, {"MSG", msg}, {"DATA", cipher}};
  // The service wraps its JSON in one character on each side.
  return "[" + reply.dump() + "]";
}

std::optional<TKnob> TFacePayService::TakeKnob(const std::string& service) {
  const auto it = knobs_.find(service);
  if (it == knobs_.end()) return std::nullopt;
  // Copied before the count goes down, so the last request still gets the knob. With times at 2 it
  // serves two requests and is then gone; at 0 it stays until it is removed.
  TKnob k = it->second;
  if (it->second.times > 0 && --it->second.times == 0) {
    knobs_.erase(it);
    knobJson_.erase(service);
  }
  return k;
}

// Handle has checked that the required fields are there, so the at() calls on them find their
// names. booked becomes true only when a new trade enters the ledger.
json TFacePayService::Serve(const std::string& service,
                            const std::map<std::string, std::string>& f,
                            const std::optional<TKnob>& knob, bool& booked) {
  // Comes before any change, so a knob with a status neither issues a key nor books a payment.
  if (knob && knob->status) return {{"status", *knob->status}, {"message", knob->message}};
  if (service == "getOperatekey") {
    char key[32];
    std::snprintf(key, sizeof key, "OPK%08d", ++issued_);
    // A new key replaces the earlier one of the same person, which is then refused with status 2.
    // The first key issued is OPK00000001.
    operateKeys_[f.at("EMPNO")] = key;
    return {{"status", 0}, {"message", "获取成功"}, {"item", key}};
  }
  const std::string& recordId = f.at("RECORDID");
  if (f.at("TYPE") != "5" || f.at("USETYPE") != "41")
    return {{"status", 3}, {"message", "参数错误"}};
  if (service == "queryPayResult") {
    const auto it = ledger_.find(recordId);
    // A record booked under another ID is answered like one that does not exist.
    if (it != ledger_.end() && it->second.id == f.at("ID"))
      return {{"status", 0}, {"message", "支付成功"}};
    return {{"status", 1}, {"message", "未找到交易"}};
  }
  // empFacePay
  const auto key = operateKeys_.find(f.at("ID"));
  // The key is not used up by a payment. It is checked before the ledger, so a repeated payment
  // needs a valid key as well.
  if (key == operateKeys_.end() || key->second != f.at("OPERATEKEY"))
    return {{"status", 2}, {"message", "操作KEY无效"}};
  // Exactly two decimals are required: "5.00" passes, "5" and "5.0" do not.
  static const std::regex amount(R"(\d+\.\d\d)");
  if (!std::regex_match(f.at("AMOUNT"), amount)) return {{"status", 3}, {"message", "金额格式错误"}};
  auto it = ledger_.find(recordId);
  // A repeat with the same ID and amount only raises pays, from 1 to 2 the first time; another ID
  // or amount gets status 4.
  if (it != ledger_.end()) {
    // The same record again is not charged again.
    if (it->second.id != f.at("ID") || it->second.amount != f.at("AMOUNT"))
      return {{"status", 4}, {"message", "流水号重复"}};
    ++it->second.pays;
    return {{"status", 0}, {"message", "支付成功"}};
  }
  ledger_[recordId] = TEntry{f.at("ID"), f.at("AMOUNT"), f.at("DEVICENO"), 1};
  // The map sorts by record id, so the order of booking is kept separately for Ledger.
  ledgerOrder_.push_back(recordId);
  booked = true;
  return {{"status", 0}, {"message", "支付成功"}};
}

TReply TFacePayService::Handle(const std::string& body, json record) {
  std::lock_guard guard(m_);
  TReply reply;
  // Each return of Handle goes through here, so refused requests are recorded too. It moves the
  // record away and must therefore be the last step.
  auto finish = [&](std::string text) {
    reply.body = std::move(text);
    record["reply"] = reply.body;
    requests_.push_back(std::move(record));
    return reply;
  };
  // Set first, so the member is also there when the body cannot be decrypted.
  record["plain"] = nullptr;
  if (body.rfind("INFO=", 0) != 0) return finish(Wrap(nullptr, false, "请求格式错误", false));
  // The body is taken as it came: no form decoding, so '+' stays '+'.
  const auto plain = simcipher::Decrypt(body.substr(5), keys_.cipher, keys_.iv);
  if (!plain) return finish(Wrap(nullptr, false, "解密失败", false));
  record["plain"] = *plain;

  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // Runs up to and including the end, so "A=1&" gives a second field with an empty name, which
  // then fails the order check. A missing '&' is capped to the end of the text, and the step past
  // it ends the loop.
  while (start <= plain->size()) {
    const size_t end = std::min(plain->find('&', start), plain->size());
    const std::string pair = plain->substr(start, end - start);
    const size_t eq = pair.find('=');
    fields.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    start = end + 1;
  }
  std::map<std::string, std::string> byName;
  json fieldJson = nlohmann::ordered_json::array();
  for (const auto& [n, v] : fields) {
    // Keeps the first of several equal names; the JSON list beside it keeps them all in the order
    // sent.
    byName.emplace(n, v);
    fieldJson.push_back({n, v});
  }
  record["fields"] = fieldJson;
  const std::string service = byName.count("SERVICE_TYPE") ? byName["SERVICE_TYPE"] : "";
  record["service"] = service;
  const auto required = kRequired.find(service);
  if (required == kRequired.end()) return finish(Wrap(nullptr, false, "未知服务", false));
  for (const auto& name : required->second) {
    if (!byName.count(name)) return finish(Wrap(nullptr, false, "缺少参数 " + name, false));
  }
  // Equal neighbours still count as sorted, so repeated names are found by comparing the sizes
  // below.
  const bool ordered = std::is_sorted(fields.begin(), fields.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
  record["ordered"] = ordered;
  if (!ordered || byName.size() != fields.size())
    return finish(Wrap(nullptr, false, "参数顺序错误", false));

  // The MAC covers every other field and MCKEY, each NAME=value, in name
  // order, joined without separator.
  std::map<std::string, std::string> signedFields = byName;
  signedFields.erase("MAC");
  // MCKEY takes its place by name, so for getOperatekey the text runs
  // EMPNO=...MCKEY=...SERVICE_TYPE=...TIMESTAMP=... without separators.
  signedFields["MCKEY"] = keys_.merchant;
  std::string source;
  for (const auto& [n, v] : signedFields) source += n + "=" + v;
  // Taken only after the form checks, so a malformed request uses up no knob; one with a wrong MAC
  // does.
  const std::optional<TKnob> knob = TakeKnob(service);
  const bool macOk = Md5Upper(source) == byName["MAC"] && !(knob && knob->badMac);
  record["mac_ok"] = macOk;
  // Set before the MAC is judged, so a refusal for the MAC is delayed too.
  if (knob) reply.delayMs = knob->delayMs;
  if (!macOk) return finish(Wrap(nullptr, false, "MAC校验失败", false));

  // This knob and the next answer before Serve runs, so nothing is booked or issued.
  if (knob && knob->garbage) return finish(*knob->garbage);
  if (knob && knob->isSuccessF) return finish(Wrap(nullptr, false, knob->msg, false));
  bool booked = false;
  const json data = Serve(service, byName, knob, booked);
  record["booked"] = booked;
  // Checked after Serve: the payment is in the ledger although the answer is empty, and a later
  // queryPayResult can find it. paid_late does this for empFacePay alone.
  if (knob && (knob->noReply || (knob->paidLate && service == "empFacePay"))) return finish("");
  return finish(Wrap(data, true, "", knob && knob->badData));
}

void TFacePayService::Delay(int ms) {
  std::unique_lock lock(m_);
  // The wait releases the mutex, so other requests go on meanwhile. Stop ends it early, and after
  // Stop it returns at once.
  stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped_; });
}

void TFacePayService::Stop() {
  std::lock_guard guard(m_);
  stopped_ = true;
  stopCv_.notify_all();
}

json TFacePayService::Requests() {
  std::lock_guard guard(m_);
  return requests_;
}

void TFacePayService::ClearRequests() {
  std::lock_guard guard(m_);
  requests_ = json::array();
}

json TFacePayService::Ledger() {
  std::lock_guard guard(m_);
  json out = json::array();
  for (const auto& id : ledgerOrder_) {
    const TEntry& e = ledger_.at(id);
    out.push_back({{"recordid", id}, {"id", e.id}, {"amount", e.amount}, {"deviceno", e.deviceNo},
                   {"pays", e.pays}});
  }
  return out;
}

// Operate keys and their counter stay, so a key issued before is still good for new payments.
void TFacePayService::ClearLedger() {
  std::lock_guard guard(m_);
  ledger_.clear();
  ledgerOrder_.clear();
}

void TFacePayService::SetKnobs(const json& knobs) {
  if (!knobs.is_object()) throw std::invalid_argument("knobs are an object by service");
  // Everything is parsed before the lock is taken and before anything is stored, so one bad knob
  // leaves all of them as they were.
  std::map<std::string, TKnob> parsed;
  for (const auto& [service, knob] : knobs.items()) {
    if (!kRequired.count(service)) throw std::invalid_argument("unknown service " + service);
    if (!knob.is_null()) parsed[service] = ParseKnob(knob);
  }
  std::lock_guard guard(m_);
  for (const auto& [service, knob] : knobs.items()) {
    // null removes the knob of a service; services that are not named keep theirs.
    if (knob.is_null()) {
      knobs_.erase(service);
      knobJson_.erase(service);
    } else {
      knobs_[service] = parsed[service];
      knobJson_[service] = knob;
    }
  }
}

void TFacePayService::ClearKnobs() {
  std::lock_guard guard(m_);
  knobs_.clear();
  knobJson_.clear();
}

json TFacePayService::Knobs() {
  std::lock_guard guard(m_);
  json out = json::object();
  for (const auto& [service, knob] : knobJson_) {
    out[service] = knob;
    // Shows the uses that are left, not those first set: 3 reads as 2 after one request. at()
    // relies on both maps holding the same services.
    out[service]["times"] = knobs_.at(service).times;
  }
  return out;
}

}  // namespace dsfacepay
