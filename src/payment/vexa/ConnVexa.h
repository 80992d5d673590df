#pragma once
// The client of the Vexa face-pass platform: heartbeat, payment of a trade
// (at the counter, or later for a trade recorded while the platform was
// offline), face feature pages and the role-discount table. Each thread that
// talks to the platform makes its own client and uses it from that thread
// only.
//
// Requests go through the payment services' HTTPS client. POSTs go to
// BaseUrl + "/prepose/api/message/" as one compact JSON object of strings in
// a fixed member order, the last member being `mac`: the lower-case MD5 of
// the request's source text.

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"
#include "payment/common/PaymentServices.h"
#include "payment/vexa/Roles.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <stop_token>

class TTRecss;

namespace vexa {

// The platform's resultCode as a number: a text of decimal digits or an
// integer; -1 for a reply that is blank, not a JSON object, or whose
// resultCode is missing or anything else.
int ResultCodeOf(const QString& reply);

// What a payment reply gives: the result as ResultCodeOf; `msg` the
// resultMsg of a parsed reply; only "0000" fills `tradeNo` and `subsidy`
// (localSubsidy, the balance after the payment).
int ReadPayReply(const QString& reply, Money& subsidy, QString& tradeNo, QString& msg);

class TCONN_VEXA final : public payment::IFacePassClient {
 public:
  // `roles` is the table this client loads and reads: by default the one
  // the whole program shares.
  TCONN_VEXA(const QString& baseUrl, const QString& serialNo,
             std::shared_ptr<TRoles> roles = SharedRoles());

  const QString BaseUrl;
  const QString SerialNo;
  // The body of the last POST.
  QByteArray Body;
  const std::shared_ptr<TRoles> Roles;
  bool RolesLoaded() const { return Roles->Loaded(); }

  // A stop request aborts the request in flight (it fails as cancelled).
  void SetStopToken(std::stop_token stop) { FStop = std::move(stop); }

  // The raw reply body, empty on any error (`error` then says why: the
  // transport's error, or an HTTP status outside 2xx).
  QString SendPost(const QString& url, const QByteArray& body, QString* error = nullptr);
  bool SendGet(const QString& url, QString& reply);

  // The resultCode (0 for "0000"), -1 on any error; `msg` the reply, or the
  // error text.
  int Heart_Beat(QString& msg);
  int Arc_AgreementPay(int payType, const QString& cid, const QString& amount,
                       const QString& discount, const QString& preMoney, bool atCounter,
                       TDateTime tradeTime, Money& subsidy, QString& tradeNo,
                       QString& msg) override;
  // One page of face features after `featureVer`: the reply as it came,
  // empty on an error.
  void Sync_Feature(int featureVer, QString& reply);

  // With bUseRolePay: the table from the platform, else from the role file.
  bool LoadRoles();
  bool queryRoleDiscount();
  bool GetRoleDiscount(int roleId, Money amount, Money& discounted, QString& msg) override;

  // One pass over the trades of this terminal (`posId`) recorded while the
  // platform was offline (at most 10): each is paid to the platform and, on "0000" to its own
  // request, marked uploaded with the platform's trade number. A trade
  // whose upload fails stays for the next pass with the same identity
  // (termTradeNo), so the platform sees a repeat, never a second trade. A
  // stop ends the pass between trades. The number marked.
  int UploadOffline(TTRecss& trades, const QString& posId);

  // The request bodies.
  QByteArray HeartBeatBody() const;
  QByteArray PayBody(int payType, const QString& cid, const QString& amount,
                     const QString& discount, const QString& preMoney, bool atCounter,
                     TDateTime tradeTime) const;
  QByteArray FeatureBody(int featureVer) const;

 private:
  QString MessageUrl() const;

  std::stop_token FStop;
};

}  // namespace vexa
