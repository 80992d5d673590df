/*
 * Answers signed JSON messages and a role discount query over HTTP, charging accounts and keeping
 * a trade ledger in memory. Both handlers take the same path: record the request, take the knob
 * for its kind, wait, let the knob replace the whole response, and otherwise build an answer and
 * send it through Answer. The /sim/ endpoints set up and read the same state, which handlers on
 * different server threads share under m_. Start returns once the server is running, and Stop cuts
 * delays short before it joins the thread.
 */
#include "VexaSim.h"

#include "SimSupport.h"
#include "platform/HttpServerSetup.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace vexasim {
namespace {

constexpr int64_t kDefaultBalanceCents = 100000;  // 1000.00 for an account not set

// Gives lower-case hex. Message compares it as plain text, so a mac in upper case does not match.
std::string Md5(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// A missing member and one that is not a string both read as empty. An amount sent as the number
// 12.5 therefore counts as absent, and Pay refuses it.
std::string Str(const json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The mac source of each request, from the members received.
std::string MacSource(const json& b) {
  // The order of the members is part of what is hashed, so moving one changes the digest. A member
  // not received keeps its place with nothing after the equals sign, and members not listed here
  // do not affect the mac.
  const std::string action = Str(b, "actionStr");
  if (action == "heart_beat") {
    return "actionStr=heart_beat&serialNo=" + Str(b, "serialNo") + "&version=" + Str(b, "version");
  }
  if (action == "agreement_pay") {
    std::string s = "actionStr=agreement_pay";
    for (const char* m : {"cid", "amount", "discount", "payType", "picture", "preMoney", "score",
                          "serialNo", "termTradeNo", "tradeTime", "tradeType", "type", "uid"}) {
      s += std::string("&") + m + "=" + Str(b, m);
    }
    return s;
  }
  if (action == "sync_feature") {
    return "actionStr=sync_feature&featureVer=" + Str(b, "featureVer") +
           "&serialNo=" + Str(b, "serialNo") + "&type=" + Str(b, "type") +
           "&version=" + Str(b, "version");
  }
  return {};
}

// "12.34", "12.3", "12" in cents; nothing for anything else.
std::optional<int64_t> Cents(const std::string& text) {
  // Fifteen characters keep the result below 10^17 cents, so the arithmetic cannot overflow
  // int64_t.
  if (text.empty() || text.size() > 15) return std::nullopt;
  int64_t whole = 0, frac = 0;
  // Stays -1 until the point is seen, then counts the digits after it. A second point falls
  // through to the digit test and is refused, and so is a minus sign, so an amount cannot be
  // negative and raise a balance in Pay.
  int fracDigits = -1;
  for (char c : text) {
    if (c == '.' && fracDigits < 0) {
      fracDigits = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (fracDigits < 0) {
      whole = whole * 10 + (c - '0');
    } else {
      if (++fracDigits > 2) return std::nullopt;
      frac = frac * 10 + (c - '0');
    }
  }
  // A single decimal stands for tenths: "12.3" gives whole 12 and frac 3, which becomes 30, so the
  // result is 1230.
  if (fracDigits == 1) frac *= 10;
  return whole * 100 + frac;
}

// Used just for the figures in an answer, 98766 becoming 987.66; balances are kept and compared in
// whole cents.
double Yuan(int64_t cents) { return static_cast<double>(cents) / 100.0; }

void Reply(httplib::Response& res, const ojson& doc) {
  // The replace handler turns invalid UTF-8 into a replacement character where the default would
  // throw. Recorded bodies hold whatever bytes a client sent, and /sim/requests has to be able to
  // show them.
  res.status = 200;
  res.set_content(doc.dump(-1, ' ', false, ojson::error_handler_t::replace), "application/json");
}

json TradeJson(const Trade& t) {
  return {{"termTradeNo", t.termTradeNo},
          {"cid", t.cid},
          {"amount_cents", t.cents},
          {"discount", t.discount},
          {"preMoney", t.preMoney},
          {"payType", t.payType},
          {"tradeType", t.tradeType},
          {"tradeNo", t.tradeNo},
          {"balance_after_cents", t.balanceAfter},
          {"requests", t.requests}};
}

}  // namespace

// Members left out keep the defaults of Knob. A value of the wrong type throws a JSON exception
// rather than std::invalid_argument; Control answers 400 for both.
Knob ParseKnob(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a knob is a JSON object");
  Knob k;
  for (const auto& [name, v] : j.items()) {
    if (name == "delay_ms") {
      k.delayMs = v.get<int>();
    } else if (name == "status") {
      k.status = v.get<int>();
    } else if (name == "status_body") {
      k.statusBody = v.get<std::string>();
    } else if (name == "blank") {
      k.blank = v.get<bool>();
    } else if (name == "text") {
      k.text = v.get<std::string>();
    } else if (name == "resultCode") {
      // Kept as raw JSON so that null stays distinct from a member not given: null makes the
      // answer go out without a resultCode.
      k.resultCode = v;
    } else if (name == "resultMsg") {
      k.resultMsg = v.get<std::string>();
    } else if (name == "redirect") {
      k.redirect = v.get<std::string>();
    } else if (name == "redirect_status") {
      k.redirectStatus = v.get<int>();
    } else if (name == "drop") {
      k.drop = v.get<bool>();
    } else if (name == "times") {
      k.times = v.get<int>();
    } else {
      throw std::invalid_argument("unknown knob member " + name);
    }
  }
  return k;
}

Platform::Platform() : roles_(json::array({{{"roleId", 1}, {"discount", 8.5}}})) {
  startMs_ = simsupport::SteadyMs();
}

Platform::~Platform() { Stop(); }

int Platform::Start(uint16_t port, const std::string& certFile, const std::string& keyFile) {
  if (!certFile.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Also catches a certificate or key that could not be loaded, before any port is bound.
  if (!server_->is_valid()) return -1;
  platform::PrepareHttpServer(*server_);
  auto message = [this](const std::string& prefix) {
    // The prefix is captured by value because the handler outlives the loop that registers it.
    return [this, prefix](const httplib::Request& req, httplib::Response& res) {
      Message(req, res, prefix);
    };
  };
  auto roles = [this](const std::string& prefix) {
    return [this, prefix](const httplib::Request& req, httplib::Response& res) {
      Roles(req, res, prefix);
    };
  };
  // A redirect leads to the same service under /moved.
  for (const std::string prefix : {"", "/moved"}) {
    server_->Post(prefix + "/prepose/api/message/", message(prefix));
    server_->Get(prefix + "/orderApi/queryRoleDiscount", roles(prefix));
  }
  auto control = [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); };
  server_->Get(R"(/sim/.*)", control);
  server_->Post(R"(/sim/.*)", control);
  server_->Delete(R"(/sim/.*)", control);
  // Binding happens before the thread starts, so a failure can be returned here and the real port
  // is known when 0 was asked for.
  const int bound = platform::BindHttpServer(*server_, "127.0.0.1", port);
  if (bound < 0) return -1;
  // The wait that follows lets a caller connect as soon as Start returns, and gives a later Stop a
  // running server to stop.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

void Platform::Stop() {
  // Set first so that a handler inside Sleep wakes within about 5 ms; otherwise the join below
  // could wait out a long delay. A second call, such as the one from the destructor, finds no
  // thread left to join.
  stopping_.store(true);
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void Platform::Sleep(int ms) {
  const int64_t until = simsupport::SteadyMs() + ms;
  while (!stopping_.load() && simsupport::SteadyMs() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<Knob> Platform::TakeKnob(const std::string& kind) {
  // The knob is returned by value, so a handler can sleep and answer with it while m_ is free for
  // other requests.
  std::lock_guard g(m_);
  return simsupport::TakeKnob(knobs_, kind);
}

void Platform::Record(const httplib::Request& req, const std::string& kind, bool macOk) {
  json headers = json::object();
  for (const auto& [name, value] : req.headers) {
    // These entries are added by httplib itself and were not sent by the client.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    headers[name] = value;
  }
  // Parsed before the lock is taken, without exceptions. A body that is not JSON is recorded with
  // "json" null and its raw text under "body".
  json parsed = json::parse(req.body, nullptr, false);
  std::lock_guard g(m_);
  requests_.push_back({{"method", req.method},
                       {"path", req.target},
                       {"kind", kind},
                       {"headers", headers},
                       {"body", req.body},
                       {"json", parsed.is_discarded() ? json() : parsed},
                       {"mac_ok", macOk},
                       {"at_ms", simsupport::SteadyMs() - startMs_}});
}

bool Platform::Replaced(const Knob& k, const std::string& prefix, const httplib::Request& req,
                        httplib::Response& res) {
  // The first match wins: redirect, status, blank, then text. A request that already came in under
  // /moved is not redirected again, so a followed redirect ends there instead of looping, though
  // the other replacements still apply to it.
  if (!k.redirect.empty() && prefix.empty()) {
    res.status = k.redirectStatus;
    res.set_header("Location", k.redirect + req.path);
  } else if (k.status != 0) {
    res.status = k.status;
    res.set_content(k.statusBody, "text/plain");
  } else if (k.blank) {
    res.status = 200;
    res.set_content("", "application/json");
  } else if (k.text) {
    res.status = 200;
    res.set_content(*k.text, "text/plain");
  } else {
    return false;
  }
  return true;
}

void Platform::Answer(const std::optional<Knob>& k, const ojson& answer, httplib::Response& res) {
  ojson doc = answer;
  if (k && k->drop) {
    // The work is done; the answer never arrives whole.
    res.set_content_provider(doc.dump().size(), "application/json",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  Reply(res, doc);
}

ojson Platform::Pay(const json& body) {
  const std::string termNo = Str(body, "termTradeNo");
  const std::string cid = Str(body, "cid");
  // Held for the whole method, so two simultaneous requests with one termTradeNo cannot both pass
  // the lookup and charge twice.
  std::lock_guard g(m_);
  if (const auto seen = byTermNo_.find(termNo); seen != byTermNo_.end()) {
    // A repeat of a trade already charged: its first answer, nothing more.
    Trade& t = ledger_[seen->second];
    ++t.requests;
    return ojson{{"resultCode", "0000"},
                 {"resultMsg", "交易已存在"},
                 {"tradeNo", t.tradeNo},
                 {"localSubsidy", Yuan(t.balanceAfter)}};
  }
  const auto cents = Cents(Str(body, "amount"));
  if (!cents || termNo.empty() || cid.empty()) {
    return ojson{{"resultCode", "0003"}, {"resultMsg", "参数错误"}};
  }
  // An existing balance is kept and an unknown cid starts with the default. From 100000, an amount
  // of "12.34" leaves 98766, reported as 987.66.
  auto account = accounts_.try_emplace(cid, kDefaultBalanceCents).first;
  // A charge may use up the balance exactly. A refusal does not enter the ledger, so the same
  // termTradeNo can succeed later.
  if (account->second < *cents) {
    return ojson{{"resultCode", "0001"}, {"resultMsg", "余额不足"}};
  }
  account->second -= *cents;
  Trade t;
  t.termTradeNo = termNo;
  t.cid = cid;
  t.cents = *cents;
  t.discount = Str(body, "discount");
  t.preMoney = Str(body, "preMoney");
  t.payType = Str(body, "payType");
  t.tradeType = Str(body, "tradeType");
  char no[32];
  std::snprintf(no, sizeof no, "VX%08d", nextTrade_++);
  t.tradeNo = no;
  t.balanceAfter = account->second;
  // The size before push_back is the index the trade is about to get. An index stays valid when
  // the vector grows, where a pointer might not.
  byTermNo_[termNo] = ledger_.size();
  ledger_.push_back(t);
  return ojson{{"resultCode", "0000"},
               {"resultMsg", "成功"},
               {"tradeNo", t.tradeNo},
               {"localSubsidy", Yuan(t.balanceAfter)}};
}

ojson Platform::FeaturePage(const json& body) {
  int after = 0;
  try {
    // Text with no leading number, or one too large for int, throws and gets the parameter error.
    after = std::stoi(Str(body, "featureVer"));
  } catch (...) {
    return ojson{{"resultCode", "0003"}, {"resultMsg", "参数错误"}};
  }
  std::lock_guard g(m_);
  json page = json::array();
  for (const json& item : features_) {
    // Strictly newer items only: with versions 3, 5 and 8 stored, a request for "5" receives just
    // 8. An item without featureVer counts as 0.
    if (item.value("featureVer", 0) > after) page.push_back(item);
  }
  return ojson{{"resultCode", "0000"}, {"resultMsg", "成功"}, {"datas", page}};
}

void Platform::Message(const httplib::Request& req, httplib::Response& res,
                       const std::string& prefix) {
  const json body = json::parse(req.body, nullptr, false);
  const std::string action = body.is_object() ? Str(body, "actionStr") : std::string();
  const bool macOk =
      body.is_object() && !action.empty() && Str(body, "mac") == Md5(MacSource(body));
  // Recorded before any delay or replacement, so the control side sees the request even when its
  // answer is late, broken or replaced.
  Record(req, action.empty() ? "unknown" : action, macOk);
  const std::optional<Knob> knob = TakeKnob(action);
  if (knob && knob->delayMs > 0) Sleep(knob->delayMs);
  // Returning here skips Pay, so a replaced response never charges an account, unlike a dropped
  // one.
  if (knob && Replaced(*knob, prefix, req, res)) return;
  ojson answer;
  // Comes before the format and mac checks, so the forced result is given even to a request that
  // would fail them.
  if (knob && knob->resultCode) {
    // A refusal: nothing is done.
    if (!knob->resultCode->is_null()) answer["resultCode"] = *knob->resultCode;
    answer["resultMsg"] = knob->resultMsg.value_or("失败");
  } else if (!body.is_object()) {
    answer = {{"resultCode", "E01"}, {"resultMsg", "报文格式错误"}};
  } else if (!macOk) {
    answer = {{"resultCode", "E02"}, {"resultMsg", "mac校验失败"}};
  } else if (action == "heart_beat") {
    answer = {{"resultCode", "0000"}, {"resultMsg", "成功"}};
  } else if (action == "agreement_pay") {
    answer = Pay(body);
  } else if (action == "sync_feature") {
    answer = FeaturePage(body);
  } else {
    answer = {{"resultCode", "E03"}, {"resultMsg", "未知请求"}};
  }
  Answer(knob, answer, res);
}

void Platform::Roles(const httplib::Request& req, httplib::Response& res,
                     const std::string& prefix) {
  // No mac is checked for this query, so it is recorded as true.
  Record(req, "queryRoleDiscount", true);
  const std::optional<Knob> knob = TakeKnob("queryRoleDiscount");
  if (knob && knob->delayMs > 0) Sleep(knob->delayMs);
  if (knob && Replaced(*knob, prefix, req, res)) return;
  ojson answer;
  {
    std::lock_guard g(m_);
    answer = {{"resultCode", "0000"}, {"resultMsg", "成功"}, {"datas", roles_}};
  }
  // Just the code is changed or removed; the role list stays in the answer, whereas a forced code
  // in Message replaces all the work.
  if (knob && knob->resultCode) {
    if (knob->resultCode->is_null()) {
      answer.erase("resultCode");
    } else {
      answer["resultCode"] = *knob->resultCode;
    }
  }
  Answer(knob, answer, res);
}

void Platform::Control(const httplib::Request& req, httplib::Response& res) {
  auto ok = [&res] { Reply(res, ojson{{"ok", true}}); };
  try {
    const std::string& path = req.path;
    if (path == "/sim/requests" && req.method == "GET") {
      std::lock_guard g(m_);
      Reply(res, ojson{{"requests", requests_}});
    } else if (path == "/sim/requests" && req.method == "DELETE") {
      std::lock_guard g(m_);
      requests_ = json::array();
      ok();
    } else if (path == "/sim/knobs" && req.method == "POST") {
      const json given = json::parse(req.body);
      // Everything is parsed before the lock is taken and knobs_ is touched, so one malformed knob
      // throws and leaves the old set as it was. A null removes its kind, and a given knob
      // replaces the old one whole rather than merging with it.
      std::map<std::string, Knob> parsed;
      std::vector<std::string> removed;
      for (const auto& [kind, knob] : given.items()) {
        if (knob.is_null()) {
          removed.push_back(kind);
        } else {
          parsed[kind] = ParseKnob(knob);
        }
      }
      std::lock_guard g(m_);
      for (const auto& kind : removed) knobs_.erase(kind);
      for (auto& [kind, knob] : parsed) knobs_[kind] = knob;
      ok();
    } else if (path == "/sim/knobs" && req.method == "DELETE") {
      std::lock_guard g(m_);
      knobs_.clear();
      ok();
    } else if (path == "/sim/ledger" && req.method == "GET") {
      // One lock covers trades and balances, so the two lists describe the same moment.
      std::lock_guard g(m_);
      json trades = json::array();
      for (const Trade& t : ledger_) trades.push_back(TradeJson(t));
      json accounts = json::object();
      for (const auto& [cid, cents] : accounts_) accounts[cid] = cents;
      Reply(res, ojson{{"trades", trades}, {"accounts_cents", accounts}});
    } else if (path == "/sim/accounts" && req.method == "POST") {
      const json given = json::parse(req.body);
      std::lock_guard g(m_);
      // Sets the balance itself, in cents, rather than adding to it; 5000 means 50.00. Accounts
      // not named and the ledger stay as they are.
      for (const auto& [cid, cents] : given.items()) accounts_[cid] = cents.get<int64_t>();
      ok();
    } else if (path == "/sim/roles" && req.method == "POST") {
      SetRoles(json::parse(req.body));
      ok();
    } else if (path == "/sim/features" && req.method == "POST") {
      SetFeatures(json::parse(req.body));
      ok();
    } else {
      // Reached by a known path with the wrong method too, such as a GET of /sim/accounts.
      res.status = 404;
      res.set_content("unknown control request", "text/plain");
    }
  } catch (const std::exception& e) {
    res.status = 400;
    res.set_content(e.what(), "text/plain");
  }
}

}  // namespace vexasim
