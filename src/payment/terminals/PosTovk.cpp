/*
 * Drives the terminal by sending small JSON texts through the vendor library and reading a JSON
 * status back. The constructor loads the library and opens the port; the destructor closes it.
 * PayRequest, PayQuery and PayCancel each build a request and pass it to Call, which holds FLock
 * around the library call, and ReadPosReply then interprets the answer. The caller takes a number
 * from NextTransactionNo and uses it again to query or cancel that payment.
 */
#include "payment/terminals/PosTovk.h"

#include "Public/LogUtils.h"
#include "payment/common/VendorLibrary.h"
#include "payment/vendor/PosTerminal.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace payment {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Reply buffer size in UTF-16 units, not bytes; the library is told this same figure.
constexpr int32_t kReplyUnits = 4096;

const std::vector<std::string> kFunctions = {"POS_OpenPort", "POS_ClosePort", "POS_PayRequest",
                                             "POS_PayQuery", "POS_PayCancel"};

std::optional<int64_t> WholeNumber(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double v = it->get<double>();
    // Accepts 1250.0 as 1250 but not 12.5. Below 9.0e15 a double still holds each whole number
    // exactly, and the cast fits int64_t.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15)
      return static_cast<int64_t>(v);
  }
  return std::nullopt;
}

QString Text(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

}  // namespace

std::optional<TPosReply> ReadPosReply(QStringView reply, bool isQuery) {
  const QByteArray utf8 = reply.toUtf8();
  const json j = json::parse(utf8.begin(), utf8.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto status = WholeNumber(j, "status");
  if (!status || *status < INT32_MIN || *status > INT32_MAX) return std::nullopt;
  TPosReply out;
  out.status = static_cast<int>(*status);
  if (isQuery && out.status == kPosDone) {
    const auto pay = WholeNumber(j, "pay");
    const auto balance = WholeNumber(j, "balance");
    // A finished payment without its figures makes the whole reply unreadable, so the caller gets
    // 9001 instead of 9000 with made-up amounts.
    if (!pay || !balance) return std::nullopt;
    out.query.cardNo = Text(j, "card");
    out.query.holderName = Text(j, "name");
    out.query.amount = Money::FromCents(*pay);
    out.query.balance = Money::FromCents(*balance);
  }
  return out;
}

TPos_TOVK::TPos_TOVK(int port, const QString& librarySetting)
    : FPort(port), FLib(std::make_unique<TVendorLibrary>()) {
  if (!FLib->Load(librarySetting, kFunctions)) {
    FLibraryError = QStringLiteral("POS terminal library (sPosLib): %1").arg(FLib->Error());
    WriteLog(LOG_ERROR, QStringLiteral("TPos_TOVK: %1; payments on the terminal are off")
                            .arg(FLibraryError));
  }
  OpenPort();
}

// The port is closed here because FLib still exists in this body; members are destroyed after it.
TPos_TOVK::~TPos_TOVK() { ClosePort(); }

void TPos_TOVK::OpenPort() {
  if (FPort == 0) return;
  // The library takes the port as one byte; without this check 257 would be cast to port 1.
  if (FPort < 0 || FPort > 255) {
    WriteLog(LOG_ERROR, QStringLiteral("TPos_TOVK: port %1 is beyond what the library takes; "
                                       "the port is not opened")
                            .arg(FPort));
    return;
  }
  std::lock_guard guard(FLock);
  if (FLib->Loaded())
    FLib->Function<decltype(&POS_OpenPort)>("POS_OpenPort")(static_cast<uint8_t>(FPort));
}

void TPos_TOVK::ClosePort() {
  std::lock_guard guard(FLock);
  if (FLib->Loaded()) FLib->Function<decltype(&POS_ClosePort)>("POS_ClosePort")();
}

uint16_t TPos_TOVK::NextTransactionNo() {
  uint16_t current = FTransactionNo.load();
  uint16_t next;
  do {
    // Skips 0 on wrapping, since 0 means no number has been taken. If another thread gets in
    // first, the exchange reloads `current` and the loop computes `next` afresh.
    next = current == 65535 ? 1 : static_cast<uint16_t>(current + 1);
  } while (!FTransactionNo.compare_exchange_weak(current, next));
  return next;
}

int TPos_TOVK::Call(const char* function, const std::string& request, TPosQueryResult* query) {
  try {
    std::vector<uint16_t> reply(kReplyUnits, 0);
    {
      // The inner scope frees the lock before parsing and logging, so a cancel from another thread
      // waits for the library call alone.
      std::lock_guard guard(FLock);
      // All three requests go through POS_PayRequest's pointer type, so `function` must name one
      // with that signature.
      const auto fn = FLib->Function<decltype(&POS_PayRequest)>(function);
      if (fn == nullptr) return kPosUnreadable;
      // Kept in a named variable because utf16() points into it for the length of the call.
      const QString text = QString::fromStdString(request);
      fn(reinterpret_cast<const uint16_t*>(text.utf16()), reply.data(), kReplyUnits);
    }
    // Read only within the buffer: the library need not end the text there.
    qsizetype length = 0;
    while (length < kReplyUnits && reply[length] != 0) ++length;
    const QStringView replyText(reinterpret_cast<const char16_t*>(reply.data()), length);
    // A non-null `query` also marks the call as a query, which makes the figures compulsory on
    // 9000.
    const auto parsed = ReadPosReply(replyText, query != nullptr);
    if (!parsed) {
      WriteLog(LOG_WARN, QStringLiteral("TPos_TOVK %1: unreadable reply: %2")
                             .arg(QString::fromLatin1(function), replyText.left(200).toString()));
      return kPosUnreadable;
    }
    if (query != nullptr && parsed->status == kPosDone) *query = parsed->query;
    return parsed->status;
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("TPos_TOVK %1: %2")
                            .arg(QString::fromLatin1(function), QString::fromUtf8(e.what())));
  } catch (...) {
    WriteLog(LOG_ERROR, QStringLiteral("TPos_TOVK %1: exception").arg(QString::fromLatin1(function)));
  }
  return kPosUnreadable;
}

int TPos_TOVK::PayRequest(uint16_t no, int64_t cents, int pinLength, const QString& pin,
                          bool withPin) {
  // ordered_json keeps the members in the order written: number 7 for 12.50 gives
  // {"no":7,"pay":1250}.
  ordered_json request = {{"no", no}, {"pay", cents}};
  if (withPin) {
    request["bpass"] = true;
    request["lpass"] = pin.toStdString();
    request["spass"] = pinLength;
  }
  return Call("POS_PayRequest", request.dump(), nullptr);
}

int TPos_TOVK::PayQuery(uint16_t no, TPosQueryResult& result) {
  // Cleared first so that figures from an earlier poll do not survive an answer other than 9000.
  result = {};
  return Call("POS_PayQuery", ordered_json{{"no", no}}.dump(), &result);
}

int TPos_TOVK::PayCancel(uint16_t no) {
  // With no query result passed, a 9000 answer to a cancel is accepted on its status alone.
  return Call("POS_PayCancel", ordered_json{{"no", no}}.dump(), nullptr);
}

}  // namespace payment
