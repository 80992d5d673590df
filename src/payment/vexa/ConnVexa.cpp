/*
 * Builds the platform's request messages, sends them and turns the replies into results.
 * Heart_Beat, Arc_AgreementPay and Sync_Feature each store a body made by MessageBody in Body and
 * post it through SendPost; the first two reduce the reply to a number, where 0 is success and -1
 * covers a failed request or an unreadable reply. The role table comes by SendGet and is kept in
 * Roles, from which GetRoleDiscount prices a payment. UploadOffline sends recorded trades through
 * the same payment call, using their stored time, because the platform identifies a trade by that
 * time.
 */
#include "payment/vexa/ConnVexa.h"

#include "Public/AppRunClass.h"
#include "Public/Ciphers.h"
#include "Public/LogUtils.h"
#include "datastore/TradeRecords.h"
#include "payment/common/PayHttp.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace vexa {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const QByteArray kContentType = "application/json;charset=utf-8";
const QByteArray kUserAgent = "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";
constexpr int kPostReadTimeoutMs = 5000;
constexpr int kGetReadTimeoutMs = 3000;

// The members in order, all strings, `mac` last; the mac source is given.
QByteArray MessageBody(const std::vector<std::pair<const char*, QString>>& members,
                       const QString& macSource) {
  // ordered_json keeps the members in the order they are added, where plain json would sort them
  // by name. That is what leaves `mac` at the end. The mac is computed from macSource alone, so a
  // value changed in `members` must be changed in the source text too.
  ordered_json body = ordered_json::object();
  for (const auto& [name, value] : members) body[name] = value.toStdString();
  body["mac"] = MD5Hex(macSource, false).toStdString();
  return QByteArray::fromStdString(body.dump());
}

QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// "yyyymmddhhmmsszzz", the platform's identity of a trade.
QString TermTradeNo(TDateTime t) {
  const TDateParts d = DecodeDateTime(t);
  return QStringLiteral("%1%2%3%4%5%6%7")
      .arg(d.year, 4, 10, QLatin1Char('0'))
      .arg(TwoDigits(d.month), TwoDigits(d.day), TwoDigits(d.hour), TwoDigits(d.minute),
           TwoDigits(d.second))
      .arg(d.msec, 3, 10, QLatin1Char('0'));
}

// The same moment for the tradeTime member, without the milliseconds: 2024-03-05 07:08:09.
QString TradeTimeText(TDateTime t) {
  const TDateParts d = DecodeDateTime(t);
  return QStringLiteral("%1-%2-%3 %4:%5:%6")
      .arg(d.year, 4, 10, QLatin1Char('0'))
      .arg(TwoDigits(d.month), TwoDigits(d.day), TwoDigits(d.hour), TwoDigits(d.minute),
           TwoDigits(d.second));
}

// Nothing is returned for a reply without a usable code, which callers turn into -1. "0000" and
// the integer 0 both give 0.
std::optional<int> CodeOf(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  const auto code = doc.find("resultCode");
  if (code == doc.end()) return std::nullopt;
  if (code->is_number_integer()) {
    const auto v = code->get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
  }
  if (!code->is_string()) return std::nullopt;
  const std::string text = code->get<std::string>();
  // Nine digits at most keep the sum below within an int: 999999999 is less than 2147483647. A
  // sign, a space or a letter refuses the whole text.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Never throws on bad text: a blank reply gives a null value and malformed JSON a discarded one.
// Neither is an object, so CodeOf refuses both.
json ParseReply(const QString& reply) {
  if (reply.trimmed().isEmpty()) return json();
  return json::parse(reply.toStdString(), nullptr, false);
}

// A string comes without its quotes, null as an empty text, and anything else as its JSON text, so
// a trade number sent as the number 123 reads "123".
QString TextOf(const json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return {};
  return QString::fromStdString(v.dump());
}

// "%.2f" of paid / cons, halves away from zero; an offline trade of nothing
// pays the full price.
QString DiscountText(Money paid, Money cons) {
  if (cons.Raw() == 0) return QStringLiteral("1.00");
  // The ratio is worked out in whole hundredths with integers, in 128 bits so that the
  // multiplications cannot overflow. Paid 10.49 of 12.34: 104900 x 100 / 123400 is 85.008, rounded
  // to 85, which gives "0.85".
  __int128 num = static_cast<__int128>(paid.Raw()) * 100;
  __int128 den = cons.Raw();
  // The sign is taken off before rounding, because adding half the divisor and truncating rounds
  // halves away from zero only for positive numbers.
  const bool negative = (num < 0) != (den < 0);
  if (num < 0) num = -num;
  if (den < 0) den = -den;
  __int128 hundredths = (2 * num + den) / (2 * den);
  if (negative) hundredths = -hundredths;
  // Raw() counts ten-thousandths, so one hundredth is 100 raw units.
  return Money::FromRaw(static_cast<int64_t>(hundredths * 100)).Format2();
}

}  // namespace

int ResultCodeOf(const QString& reply) { return CodeOf(ParseReply(reply)).value_or(-1); }

int ReadPayReply(const QString& reply, Money& subsidy, QString& tradeNo, QString& msg) {
  const json doc = ParseReply(reply);
  const auto code = CodeOf(doc);
  // Without a usable code the caller's subsidy, tradeNo and msg stay as they were.
  if (!code) return -1;
  if (const auto m = doc.find("resultMsg"); m != doc.end()) msg = TextOf(*m);
  // CodeOf gave a value, so doc is an object that has resultCode and the iterator can be used
  // without a check.
  const auto text = doc.find("resultCode");
  if (text->is_string() && text->get<std::string>() == "0000") {
    if (const auto t = doc.find("tradeNo"); t != doc.end()) tradeNo = TextOf(*t);
    if (const auto s = doc.find("localSubsidy"); s != doc.end()) {
      if (s->is_number()) {
        subsidy = Money::FromDouble(s->get<double>());
      } else if (s->is_string()) {
        // A text that is not an amount leaves the caller's subsidy unchanged.
        subsidy = Money::Parse(QString::fromStdString(s->get<std::string>())).value_or(subsidy);
      }
    }
  }
  return *code;
}

TCONN_VEXA::TCONN_VEXA(const QString& baseUrl, const QString& serialNo,
                       std::shared_ptr<TRoles> roles)
    : BaseUrl(baseUrl), SerialNo(serialNo), Roles(std::move(roles)) {}

QString TCONN_VEXA::MessageUrl() const { return BaseUrl + QStringLiteral("/prepose/api/message/"); }

// `error` is written only on failure, so callers pass in an empty string and test it afterwards.
// The returned text alone does not tell a failure from a 2xx reply with an empty body.
QString TCONN_VEXA::SendPost(const QString& url, const QByteArray& body, QString* error) {
  platform::THttpRequest request;
  request.method = "POST";
  request.url = url.toUtf8();
  request.headers = {{"Content-Type", kContentType}, {"User-Agent", kUserAgent}};
  request.body = body.endsWith('\n') ? body.chopped(1) : body;
  request.readTimeoutMs = kPostReadTimeoutMs;
  request.followRedirects = true;
  const platform::THttpReply reply = payment::PayHttpRequest(request, FStop);
  QString why = reply.error;
  // A completed exchange with a status such as 404 counts as a failure too: its body is dropped
  // and the error reads "HTTP 404".
  if (reply.ok && (reply.status < 200 || reply.status > 299)) {
    why = QStringLiteral("HTTP %1").arg(reply.status);
  }
  if (!why.isEmpty()) {
    WriteLog(LOG_ERROR, QStringLiteral("TCONN_VEXA.SendPost - %1 - %2").arg(url, why));
    if (error != nullptr) *error = why;
    return {};
  }
  return QString::fromUtf8(reply.body);
}

// On failure `reply` holds the error text instead of a body, so the result must be tested before
// the reply is parsed.
bool TCONN_VEXA::SendGet(const QString& url, QString& reply) {
  platform::THttpRequest request;
  request.method = "GET";
  request.url = url.toUtf8();
  request.headers = {
      {"Content-Type", kContentType}, {"User-Agent", kUserAgent}, {"Connection", "close"}};
  request.readTimeoutMs = kGetReadTimeoutMs;
  request.followRedirects = true;
  const platform::THttpReply r = payment::PayHttpRequest(request, FStop);
  QString why = r.error;
  if (r.ok && (r.status < 200 || r.status > 299)) why = QStringLiteral("HTTP %1").arg(r.status);
  if (!why.isEmpty()) {
    WriteLog(LOG_ERROR, QStringLiteral("TCONN_VEXA.SendGet - %1 - %2").arg(url, why));
    reply = why;
    return false;
  }
  reply = QString::fromUtf8(r.body);
  return true;
}

QByteArray TCONN_VEXA::HeartBeatBody() const {
  return MessageBody({{"actionStr", QStringLiteral("heart_beat")},
                      {"serialNo", SerialNo},
                      {"version", QStringLiteral("1.0")}},
                     QStringLiteral("actionStr=heart_beat&serialNo=%1&version=1.0").arg(SerialNo));
}

// The mac source repeats the member values in alphabetical order of their names, with "-" for the
// unused picture and uid. Both are filled from the same local strings, so the text that is hashed
// matches the text that is sent.
QByteArray TCONN_VEXA::PayBody(int payType, const QString& cid, const QString& amount,
                               const QString& discount, const QString& preMoney, bool atCounter,
                               TDateTime tradeTime) const {
  const QString type = QString::number(payType);
  const QString termTradeNo = TermTradeNo(tradeTime);
  const QString time = TradeTimeText(tradeTime);
  const QString tradeType = atCounter ? QStringLiteral("0") : QStringLiteral("1");
  // All nine values go into one arg() call, which substitutes them in a single pass. With chained
  // calls, a percent sign and digit inside a value could be taken for a later placeholder.
  const QString source =
      QStringLiteral(
          "actionStr=agreement_pay&cid=%1&amount=%2&discount=%3&payType=%4&picture=-"
          "&preMoney=%5&score=90&serialNo=%6&termTradeNo=%7&tradeTime=%8&tradeType=%9"
          "&type=2&uid=-")
          .arg(cid, amount, discount, type, preMoney, SerialNo, termTradeNo, time, tradeType);
  return MessageBody({{"actionStr", QStringLiteral("agreement_pay")},
                      {"cid", cid},
                      {"amount", amount},
                      {"discount", discount},
                      {"payType", type},
                      {"picture", QStringLiteral("-")},
                      {"preMoney", preMoney},
                      {"score", QStringLiteral("90")},
                      {"serialNo", SerialNo},
                      {"termTradeNo", termTradeNo},
                      {"tradeTime", time},
                      {"tradeType", tradeType},
                      {"type", QStringLiteral("2")},
                      {"uid", QStringLiteral("-")}},
                     source);
}

QByteArray TCONN_VEXA::FeatureBody(int featureVer) const {
  // The members go in one order, the mac source names them alphabetically.
  return MessageBody(
      {{"actionStr", QStringLiteral("sync_feature")},
       {"version", QStringLiteral("1.0")},
       {"serialNo", SerialNo},
       {"featureVer", QString::number(featureVer)},
       {"type", QStringLiteral("2")}},
      QStringLiteral("actionStr=sync_feature&featureVer=%1&serialNo=%2&type=2&version=1.0")
          .arg(featureVer)
          .arg(SerialNo));
}

// After an exchange that worked, msg is the whole reply even when its code is not 0.
int TCONN_VEXA::Heart_Beat(QString& msg) {
  Body = HeartBeatBody();
  WriteLog(LOG_DEBUG, QStringLiteral("[Heart_Beat] 请求: ") + QString::fromUtf8(Body));
  QString error;
  const QString reply = SendPost(MessageUrl(), Body, &error);
  WriteLog(LOG_DEBUG, QStringLiteral("[Heart_Beat] 收到: ") + reply);
  if (!error.isEmpty()) {
    WriteLog(LOG_ERROR, QStringLiteral("[Heart_Beat] 异常: ") + error);
    msg = error;
    return -1;
  }
  msg = reply;
  return ResultCodeOf(reply);
}

int TCONN_VEXA::Arc_AgreementPay(int payType, const QString& cid, const QString& amount,
                                 const QString& discount, const QString& preMoney, bool atCounter,
                                 TDateTime tradeTime, Money& subsidy, QString& tradeNo,
                                 QString& msg) {
  Body = PayBody(payType, cid, amount, discount, preMoney, atCounter, tradeTime);
  WriteLog(LOG_DEBUG, QStringLiteral("[Arc_AgreementPay] 请求: ") + QString::fromUtf8(Body));
  QString error;
  const QString reply = SendPost(MessageUrl(), Body, &error);
  WriteLog(LOG_DEBUG, QStringLiteral("[Arc_AgreementPay] 返回: ") + reply);
  // On a failed request msg gets the error text, while subsidy and tradeNo keep the caller's
  // values.
  if (!error.isEmpty()) {
    WriteLog(LOG_ERROR, QStringLiteral("[Arc_AgreementPay] 异常: ") + error);
    msg = error;
    return -1;
  }
  return ReadPayReply(reply, subsidy, tradeNo, msg);
}

// The resultCode is not looked at here; the caller has to read it from the reply.
void TCONN_VEXA::Sync_Feature(int featureVer, QString& reply) {
  reply.clear();
  Body = FeatureBody(featureVer);
  QString error;
  reply = SendPost(MessageUrl(), Body, &error);
  if (!error.isEmpty()) WriteLog(LOG_ERROR, QStringLiteral("[Sync_Feature] 异常: ") + error);
}

// True with role pay switched off means there is nothing to load, and it ends the keeper thread's
// retries as well. Otherwise the role file is read only when the platform gave no valid table.
bool TCONN_VEXA::LoadRoles() {
  const bool rolePay = AppRunClass != nullptr && AppRunClass->Para()->bUseRolePay;
  if (!rolePay) return true;
  return queryRoleDiscount() || Roles->LoadFromFile();
}

bool TCONN_VEXA::queryRoleDiscount() {
  const QString url = BaseUrl + QStringLiteral("/orderApi/queryRoleDiscount");
  WriteLog(LOG_DEBUG, QStringLiteral("[queryRoleDiscount] 请求: ") + url);
  QString reply;
  const bool ok = SendGet(url, reply);
  WriteLog(LOG_DEBUG, QStringLiteral("[queryRoleDiscount] 收到: ") + reply);
  if (!ok || reply.trimmed().isEmpty()) return false;
  return Roles->LoadFromJson(reply);
}

// True means the payment can go on with `discounted`. With no role id, no loaded table or an empty
// one, that is the full amount and msg carries the reason. False is left for a loaded table that
// lacks the id; the amount is then the full one and msg stays empty.
bool TCONN_VEXA::GetRoleDiscount(int roleId, Money amount, Money& discounted, QString& msg) {
  msg.clear();
  discounted = amount;
  if (roleId == 0) {
    msg = QStringLiteral("识别身份ID为空");
    return true;
  }
  if (!RolesLoaded()) {
    msg = QStringLiteral("获取身份信息失败");
    return true;
  }
  if (Roles->Count() == 0) {
    msg = QStringLiteral("无身份信息");
    return true;
  }
  return Roles->CalcDiscount(roleId, amount, discounted);
}

int TCONN_VEXA::UploadOffline(TTRecss& trades, const QString& posId) {
  // Trades the platform charged online carry its trade number and are
  // never sent again.
  if (!trades.Select(QStringLiteral("where fSign = 1 and fPayType = 98 and fUpload = 0 and "
                                    "fposcode = ? and (fRecNo is null or fRecNo = '') "
                                    "order by fCode"),
                     true, 10, {posId})) {
    return 0;
  }
  // The loop works on its own list, since UpdateState is called on the same trades object while it
  // runs.
  const std::vector<TTRecItem> waiting = trades.Items();
  if (!waiting.empty()) {
    WriteLog(LOG_MSG, QStringLiteral("Vexa脱机流水待上传数目: %1").arg(waiting.size()));
  }
  int marked = 0;
  for (const TTRecItem& item : waiting) {
    if (FStop.stop_requested()) break;
    try {
      TTRecItem rec = item;
      // Declared inside the loop so that no balance, trade number or message of one trade carries
      // over to the next.
      Money subsidy;
      QString tradeNo;
      QString msg;
      // The amount is the recorded CardMCons, preMoney the price before discount, and the discount
      // their record's MoneyPaid / MoneyCons. ConsTime is the recorded time, never the current
      // one, since termTradeNo is derived from it.
      const int result = Arc_AgreementPay(
          4, rec.CardNo, rec.CardMCons.Format2(), DiscountText(rec.MoneyPaid, rec.MoneyCons),
          rec.MoneyCons.Format2(), false, rec.ConsTime, subsidy, tradeNo, msg);
      // The record is not touched on a failure, so the next pass selects it again.
      if (result != 0) {
        WriteLog(LOG_MSG, QStringLiteral("脱机流水[%1]上传出现错误: [%2]").arg(rec.CardNo, msg));
        continue;
      }
      WriteLog(
          LOG_MSG,
          QStringLiteral("脱机流水[%1]上传成功... 余额[%2]").arg(rec.CardNo, subsidy.Format2()));
      rec.ServerNo = tradeNo;
      rec.Upload = 1;
      rec.UpTime = NowDateTime();
      // Counted only when the new state was stored as well.
      if (trades.UpdateState(rec)) ++marked;
    } catch (const std::exception& e) {
      // One trade that cannot be sent does not hold up the others.
      WriteLog(LOG_ERROR, QStringLiteral("脱机流水[%1]上传出现错误: [%2]")
                              .arg(item.CardNo, QString::fromUtf8(e.what())));
    }
  }
  return marked;
}

}  // namespace vexa
