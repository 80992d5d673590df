#pragma once
// The DS payment terminal and the DS face-pay service (device kind 1).
//
// The terminal takes card payments by itself through its vendor library
// (setting sDsLib): the program starts a payment, watches for its outcome and
// reads it. The face-pay service charges a recognised person over HTTP(S):
// each request is signed with the merchant key and enciphered by the
// service's cipher library (setting sDsCipherLib) under the installation's
// cipher key and initialisation vector (Para/keys.ini: DSMerchantKey,
// DSCipherKey, DSCipherIV).
//
// Every operation may be called from any thread: the calls into each library
// are serialised by a lock of their own, so the checkout's cancel on the GUI
// thread waits at most for the terminal call in progress. No operation
// throws; failures read as the results below.

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"
#include "payment/terminals/DsService.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

struct TRunPara;

namespace payment {

class TVendorLibrary;

struct TDsSetup {
  QString deviceNo;     // sDeviceNo
  int port = 3;         // serial port number of sReaderPort
  QString payUrl;       // sDsPayUrl
  QString terminalLib;  // sDsLib
  QString cipherLib;    // sDsCipherLib
  // The local wall clock of the request time stamps; empty: the PC's.
  std::function<TDateTime()> now;

  static TDsSetup FromSettings(const TRunPara& para);
};

// What the terminal reports of a completed debit.
struct TDsDebit {
  int32_t payType = 0;
  QString cardNo;
  Money amount;
  Money balanceAfter;
};

class TDSPOS {
 public:
  // Loads both libraries and opens the terminal port. A library that is
  // missing, or a missing key, is logged once here (the key by name only);
  // the operations that need it then fail at once.
  explicit TDSPOS(TDsSetup setup);
  // Closes the terminal port.
  ~TDSPOS();
  TDSPOS(const TDSPOS&) = delete;
  TDSPOS& operator=(const TDSPOS&) = delete;

  // ---- terminal ----
  // 48: the terminal took the request for `amount` (a library that is not
  // loaded gives 0).
  int SendPay(const QString& recordNo, Money amount);
  bool CheckResult();
  // 68: `debit` holds a completed debit. Other values: no debit.
  int ReadInfo(TDsDebit& debit);
  void SendCancel();
  void ClearRS();
  int OpenPortResult() const { return FOpenResult; }
  // Why the terminal is off (the library's loading error); empty when on.
  QString TerminalError() const { return FTerminalError; }

  // ---- face-pay service ----
  // Both the device number and the service address are set. The operations
  // below fail at once, without a request, when this is false, when a key is
  // missing or when the cipher library is not loaded.
  bool FaceServiceOn() const { return FFaceServiceOn; }
  // Why the service operations fail at once; empty when they can be made.
  QString ServiceError() const { return FServiceError; }

  // The operate key for a person: true with `operateKey` when the service
  // gives one; false with `message` otherwise.
  bool GetOperateKey(const QString& empNo, QString& operateKey, QString& message,
                     std::stop_token stop = {});
  // Charges the person's account. 0: paid; 99: no reply (the outcome is
  // unknown: ask QueryPayResult); -1: not sent, refused or unreadable; any
  // other value: the service's status. `message` is the service's text or the
  // error.
  int FacePay(const QString& account, const QString& operateKey, const QString& recordNo,
              Money amount, QString& message, std::stop_token stop = {});
  // Whether the payment of `recordNo` went through. 0: paid; -1: not sent,
  // no reply or unreadable; other values: the service's status (not paid).
  int QueryPayResult(const QString& account, const QString& recordNo, QString& message,
                     std::stop_token stop = {});

  // Milliseconds from 1970-01-01 00:00 to the local moment (taken as if it
  // were UTC).
  static int64_t UnixMillis(TDateTime local);
  static QString MakeMac(const QString& text);
  // POSTs the form lines (joined by '&', not encoded) to `url`; the reply
  // is decoded from UTF-8. False, with an empty reply and the error as
  // `message` (also logged), when no answer with a 2xx status arrived.
  bool PostForm(const QString& url, const QStringList& lines, QString& reply, QString& message,
                std::stop_token stop = {});

 private:
  enum class TOutcome { NotSent, NoReply, Unreadable, Refused, Answered };
  struct TServiceReply;
  TServiceReply CallService(const QString& service, const std::vector<TDsField>& fields,
                            std::stop_token stop);
  std::optional<QByteArray> Cipher(bool encrypt, const QByteArray& text);
  QString TimeStamp() const;

  const TDsSetup FSetup;
  const bool FFaceServiceOn;
  QString FMerchantKey;
  QByteArray FCipherKey;
  QByteArray FCipherIV;
  QString FServiceError;
  QString FTerminalError;
  int FOpenResult = 0;

  std::mutex FTerminalLock;
  std::unique_ptr<TVendorLibrary> FTerminal;
  std::mutex FCipherLock;
  std::unique_ptr<TVendorLibrary> FCipherLib;
};

}  // namespace payment
