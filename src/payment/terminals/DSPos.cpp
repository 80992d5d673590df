/*
 * Takes payments in two ways: by card on a terminal driven through one vendor library, and by face
 * through a web service whose texts a second library enciphers. The two halves are set up
 * separately, so either can work while the other is off. Calls into each library are serialised by
 * a lock of its own. The three service calls go through CallService, which checks the fields,
 * enciphers and posts the request, deciphers the reply and reduces it to an outcome, a message and
 * a payload.
 */
#include "payment/terminals/DSPos.h"

#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "Public/RunPara.h"
#include "payment/common/PayHttp.h"
#include "payment/common/VendorLibrary.h"
#include "payment/vendor/DsCipher.h"
#include "payment/vendor/DsTerminal.h"
#include "platform/Gbk.h"

#include <cstring>

namespace payment {
namespace {

// The moment the service's time stamps and record numbers count from: the
// local clock taken as UTC, less the eight hours of China Standard Time.
constexpr int64_t kEightHoursMs = 28'800'000;

// Used both as the size told to DS_ReadInfo and as the limit when looking for the end of the
// number, so the two cannot drift apart.
constexpr int kCardNoBytes = 64;

// Each terminal function called below is named here, so that Load asks for it up front and the
// methods need only check Loaded().
const std::vector<std::string> kTerminalFunctions = {
    "DS_OpenPort", "DS_ClosePort", "DS_SendPay", "DS_CheckResult",
    "DS_ReadInfo", "DS_SendCancel", "DS_ClearRS"};
const std::vector<std::string> kCipherFunctions = {"_EncryptString", "_DecryptString"};

QString UnreadableText() { return QStringLiteral("支付服务返回数据无法识别"); }

}  // namespace

// The clock `now` is not taken from the settings; TimeStamp uses NowDateTime() when it is empty.
TDsSetup TDsSetup::FromSettings(const TRunPara& para) {
  TDsSetup s;
  s.deviceNo = para.sDeviceNo;
  s.port = SerialPortNumber(para.sReaderPort);
  s.payUrl = para.sDsPayUrl;
  s.terminalLib = para.sDsLib;
  s.cipherLib = para.sDsCipherLib;
  return s;
}

// Starts as NotSent, so each early return of CallService before the post reports that nothing went
// out. The payload counts only when the outcome is Answered.
struct TDSPOS::TServiceReply {
  TOutcome outcome = TOutcome::NotSent;
  TDsPayload payload;
  QString message;
};

// The flag reads FSetup and not the parameter, which has been moved from by then. FSetup must
// therefore stay declared ahead of it in the class.
TDSPOS::TDSPOS(TDsSetup setup)
    : FSetup(std::move(setup)),
      FFaceServiceOn(!FSetup.deviceNo.isEmpty() && !FSetup.payUrl.isEmpty()),
      FTerminal(std::make_unique<TVendorLibrary>()),
      FCipherLib(std::make_unique<TVendorLibrary>()) {
  // The terminal comes before the service checks, because their early returns would otherwise skip
  // opening it.
  if (FTerminal->Load(FSetup.terminalLib, kTerminalFunctions)) {
    std::lock_guard guard(FTerminalLock);
    // The result is only recorded: whatever it is, the library stays loaded and later terminal
    // calls go to it.
    FOpenResult = FTerminal->Function<decltype(&DS_OpenPort)>("DS_OpenPort")(FSetup.port);
  } else {
    FTerminalError = QStringLiteral("DS terminal library (sDsLib): %1").arg(FTerminal->Error());
    WriteLog(LOG_ERROR, QStringLiteral("TDSPOS: %1; card payments on the terminal are off")
                            .arg(FTerminalError));
  }

  // A non-empty FServiceError is what makes CallService turn requests away, so each path that
  // leaves the service unusable has to set it.
  if (!FFaceServiceOn) {
    FServiceError = QStringLiteral("人脸支付服务未配置 (sDeviceNo, sDsPayUrl)");
    return;
  }
  // Every key is asked for, so that each missing one is named.
  const auto merchant = InstallKey(kKeyDSMerchant, u"TDSPOS");
  const auto key = InstallKey(kKeyDSCipher, u"TDSPOS");
  const auto iv = InstallKey(kKeyDSCipherIV, u"TDSPOS");
  QStringList missing;
  if (!merchant) missing << kKeyDSMerchant.toString();
  if (!key) missing << kKeyDSCipher.toString();
  if (!iv) missing << kKeyDSCipherIV.toString();
  if (!missing.isEmpty()) {
    FServiceError = QStringLiteral("人脸支付服务缺少密钥 %1").arg(missing.join(u", "));
    return;
  }
  // All three keys are known to be present here, which the dereferences below rely on.
  FMerchantKey = *merchant;
  FCipherKey = key->toUtf8();
  FCipherIV = iv->toUtf8();
  if (!FCipherLib->Load(FSetup.cipherLib, kCipherFunctions)) {
    FServiceError = QStringLiteral("DS cipher library (sDsCipherLib): %1").arg(FCipherLib->Error());
    WriteLog(LOG_ERROR, QStringLiteral("TDSPOS: %1; face payments are off").arg(FServiceError));
  }
}

TDSPOS::~TDSPOS() {
  // Waits for a terminal call still running on another thread before the port is closed.
  std::lock_guard guard(FTerminalLock);
  if (FTerminal->Loaded()) FTerminal->Function<decltype(&DS_ClosePort)>("DS_ClosePort")();
}

// ---- terminal ----

int TDSPOS::SendPay(const QString& recordNo, Money amount) {
  std::lock_guard guard(FTerminalLock);
  if (!FTerminal->Loaded()) return 0;
  // A named local keeps the bytes alive during the call, which receives only a pointer to them.
  const QByteArray record = platform::GbkEncode(recordNo);
  // The amount is passed in Money's raw unit, and ReadInfo turns the terminal's figures back with
  // FromRaw; both sides have to keep to that unit.
  return FTerminal->Function<decltype(&DS_SendPay)>("DS_SendPay")(amount.Raw(), record.constData());
}

bool TDSPOS::CheckResult() {
  std::lock_guard guard(FTerminalLock);
  if (!FTerminal->Loaded()) return false;
  return FTerminal->Function<decltype(&DS_CheckResult)>("DS_CheckResult")() != 0;
}

int TDSPOS::ReadInfo(TDsDebit& debit) {
  // Emptied before the library check, so that a caller never finds the figures of an earlier debit
  // in it.
  debit = {};
  std::lock_guard guard(FTerminalLock);
  if (!FTerminal->Loaded()) return 0;
  int32_t payType = 0;
  char card[kCardNoBytes] = {};
  int64_t amount = 0;
  int64_t balance = 0;
  const int result = FTerminal->Function<decltype(&DS_ReadInfo)>("DS_ReadInfo")(
      &payType, card, kCardNoBytes, &amount, &balance);
  // The figures are copied whatever the result is; whether they count is for the caller to judge
  // by the returned value.
  debit.payType = payType;
  // The library need not end the number within the buffer.
  debit.cardNo = platform::GbkDecode(QByteArrayView(card, strnlen(card, kCardNoBytes)));
  debit.amount = Money::FromRaw(amount);
  debit.balanceAfter = Money::FromRaw(balance);
  return result;
}

void TDSPOS::SendCancel() {
  // A cancel waits for the lock like the other terminal calls, so it cannot cut into one that is
  // still running.
  std::lock_guard guard(FTerminalLock);
  if (FTerminal->Loaded()) FTerminal->Function<decltype(&DS_SendCancel)>("DS_SendCancel")();
}

void TDSPOS::ClearRS() {
  std::lock_guard guard(FTerminalLock);
  if (FTerminal->Loaded()) FTerminal->Function<decltype(&DS_ClearRS)>("DS_ClearRS")();
}

// ---- face-pay service ----

int64_t TDSPOS::UnixMillis(TDateTime local) { return DateTimeToUnixMs(local) + kEightHoursMs; }

QString TDSPOS::MakeMac(const QString& text) { return DsMac(text); }

QString TDSPOS::TimeStamp() const {
  const TDateTime now = FSetup.now ? FSetup.now() : NowDateTime();
  // "%u" of a 64-bit value: all its digits.
  return QString::number(static_cast<uint64_t>(UnixMillis(now) - kEightHoursMs));
}

bool TDSPOS::PostForm(const QString& url, const QStringList& lines, QString& reply,
                      QString& message, std::stop_token stop) {
  platform::THttpRequest request;
  request.method = "POST";
  request.url = url.toUtf8();
  request.headers = {
      {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
      {"User-Agent", "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)"},
      {"Accept", "*/*"},
      {"Connection", "close"}};
  request.body = lines.join(u'&').toUtf8();
  request.connectTimeoutMs = 5000;
  request.readTimeoutMs = 15000;
  const platform::THttpReply answer = PayHttpRequest(request, stop);
  reply.clear();
  message.clear();
  // A status outside 200 to 299 fails even though the exchange itself worked, with a message such
  // as "HTTP/1.1 503". A 2xx answer with an empty body still returns true, so the caller has to
  // check the reply.
  if (answer.ok && answer.status >= 200 && answer.status < 300) {
    reply = QString::fromUtf8(answer.body);
    return true;
  }
  message = answer.ok ? QStringLiteral("HTTP/1.1 %1").arg(answer.status) : answer.error;
  WriteLog(LOG_ERROR, QStringLiteral(" 异常: ") + message);
  return false;
}

std::optional<QByteArray> TDSPOS::Cipher(bool encrypt, const QByteArray& text) {
  std::lock_guard guard(FCipherLock);
  // Both functions are called through the type of _EncryptString, so their signatures must stay
  // alike.
  const auto fn = FCipherLib->Function<decltype(&_EncryptString)>(encrypt ? "_EncryptString"
                                                                          : "_DecryptString");
  if (fn == nullptr) return std::nullopt;
  // A text of 100 bytes gets 456 bytes of room. If the library then returns 600, that is taken as
  // the size needed and the second try gets 601 bytes; a length that does not fit there either
  // ends in no result.
  QByteArray out(text.size() * 2 + 256, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int32_t length = fn(text.constData(), FCipherKey.constData(), 0, 0, 0,
                              FCipherIV.constData(), 0, out.data(), static_cast<int32_t>(out.size()));
    // Zero counts as a failure too, so callers never get an empty text as a result.
    if (length <= 0) return std::nullopt;
    // Strictly less, because a length equal to the buffer's size would leave no room for a closing
    // NUL.
    if (length < out.size()) return out.left(length);
    out = QByteArray(length + 1, '\0');
  }
  return std::nullopt;
}

TDSPOS::TServiceReply TDSPOS::CallService(const QString& service,
                                          const std::vector<TDsField>& fields,
                                          std::stop_token stop) {
  TServiceReply r;
  // Turns the call away before any text is built, handing the caller the reason found at
  // construction.
  if (!FServiceError.isEmpty()) {
    r.message = FServiceError;
    return r;
  }
  // The request is NAME=value pairs joined by '&': a value holding '&' would
  // add fields of its own, and the libraries take NUL-terminated texts.
  for (const auto& [name, value] : fields) {
    if (value.contains(u'&') || value.contains(QChar(0))) {
      r.message = QStringLiteral("%1 含有非法字符").arg(name);
      WriteLog(LOG_ERROR, QStringLiteral("TDSPOS %1: field %2 holds '&' or NUL; nothing is sent")
                              .arg(service, name));
      return r;
    }
  }
  // The values were checked above, since after this step a stray '&' could no longer be told from
  // a separator.
  const TDsRequestText request = BuildDsRequest(fields, FMerchantKey);
  const auto info = Cipher(true, request.text.toUtf8());
  if (!info) {
    r.message = QStringLiteral("支付请求加密失败");
    WriteLog(LOG_ERROR, QStringLiteral("TDSPOS %1: the cipher library gave nothing").arg(service));
    return r;
  }
  QString reply;
  if (!PostForm(FSetup.payUrl, {QStringLiteral("INFO=") + QString::fromUtf8(*info)}, reply,
                r.message, stop) ||
      reply.isEmpty()) {
    // Once the post was tried, the service may have received the request, so the outcome is
    // NoReply and no longer NotSent.
    r.outcome = TOutcome::NoReply;
    // PostForm leaves the message empty when the exchange succeeded with an empty body; that case
    // gets its text here.
    if (r.message.isEmpty()) r.message = QStringLiteral("支付服务无应答");
    return r;
  }
  const TDsEnvelope envelope = ReadDsEnvelope(reply);
  if (!envelope.read) {
    r.outcome = TOutcome::Unreadable;
    r.message = UnreadableText();
    WriteLog(LOG_WARN, QStringLiteral("TDSPOS %1: the reply is not the service's JSON: %2")
                           .arg(service, reply.left(200)));
    return r;
  }
  // A refusal passes on the service's own message, and its DATA is not deciphered.
  if (!envelope.success) {
    r.outcome = TOutcome::Refused;
    r.message = envelope.msg;
    return r;
  }
  // A successful reply without DATA ends in the same branch as one that cannot be deciphered.
  const auto plain = envelope.data ? Cipher(false, envelope.data->toUtf8()) : std::nullopt;
  if (!plain) {
    r.outcome = TOutcome::Unreadable;
    r.message = UnreadableText();
    WriteLog(LOG_WARN, QStringLiteral("TDSPOS %1: DATA of the reply does not decipher").arg(service));
    return r;
  }
  r.payload = ReadDsPayload(*plain);
  if (!r.payload.read) {
    r.outcome = TOutcome::Unreadable;
    r.message = UnreadableText();
    WriteLog(LOG_WARN, QStringLiteral("TDSPOS %1: DATA of the reply is not JSON").arg(service));
    return r;
  }
  // Answered means only that the reply could be read; the payload's status may still report a
  // failure, so callers check it as well.
  r.outcome = TOutcome::Answered;
  r.message = r.payload.message;
  return r;
}

bool TDSPOS::GetOperateKey(const QString& empNo, QString& operateKey, QString& message,
                           std::stop_token stop) {
  // Cleared first, so that after a failure the caller does not hold an old key.
  operateKey.clear();
  const TServiceReply r = CallService(QStringLiteral("getOperatekey"),
                                      {{QStringLiteral("EMPNO"), empNo},
                                       {QStringLiteral("SERVICE_TYPE"), QStringLiteral("getOperatekey")},
                                       {QStringLiteral("TIMESTAMP"), TimeStamp()}},
                                      stop);
  message = r.message;
  // A status of 0 is not enough: without an item there is no key to hand on, and the call fails.
  if (r.outcome != TOutcome::Answered || r.payload.status != 0 || r.payload.item.isEmpty())
    return false;
  operateKey = r.payload.item;
  return true;
}

int TDSPOS::FacePay(const QString& account, const QString& operateKey, const QString& recordNo,
                    Money amount, QString& message, std::stop_token stop) {
  const TServiceReply r = CallService(QStringLiteral("empFacePay"),
                                      {{QStringLiteral("AMOUNT"), amount.Format2()},
                                       {QStringLiteral("DEVICENO"), FSetup.deviceNo},
                                       {QStringLiteral("ID"), account},
                                       {QStringLiteral("OPERATEKEY"), operateKey},
                                       {QStringLiteral("RECORDID"), recordNo},
                                       {QStringLiteral("SERVICE_TYPE"), QStringLiteral("empFacePay")},
                                       {QStringLiteral("TIMESTAMP"), TimeStamp()},
                                       {QStringLiteral("TYPE"), QStringLiteral("5")},
                                       {QStringLiteral("USETYPE"), QStringLiteral("41")}},
                                      stop);
  message = r.message;
  // A lost reply gets 99 of its own, because the payment may have gone through without an answer.
  // Requests not sent, refused or answered unreadably give -1.
  switch (r.outcome) {
    case TOutcome::Answered: return r.payload.status;
    case TOutcome::NoReply: return 99;
    default: return -1;
  }
}

int TDSPOS::QueryPayResult(const QString& account, const QString& recordNo, QString& message,
                           std::stop_token stop) {
  // Names the payment by the device, account and record number that FacePay sent, so the caller
  // must pass the same two values again.
  const TServiceReply r = CallService(QStringLiteral("queryPayResult"),
                                      {{QStringLiteral("DEVICENO"), FSetup.deviceNo},
                                       {QStringLiteral("ID"), account},
                                       {QStringLiteral("RECORDID"), recordNo},
                                       {QStringLiteral("SERVICE_TYPE"), QStringLiteral("queryPayResult")},
                                       {QStringLiteral("TIMESTAMP"), TimeStamp()},
                                       {QStringLiteral("TYPE"), QStringLiteral("5")},
                                       {QStringLiteral("USETYPE"), QStringLiteral("41")}},
                                      stop);
  message = r.message;
  // A lost reply is -1 here like the other failures, whereas FacePay sets it apart as 99.
  return r.outcome == TOutcome::Answered ? r.payload.status : -1;
}

}  // namespace payment
