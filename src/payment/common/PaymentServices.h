#pragma once
// What the device payment thread needs of the other payment services, as
// narrow interfaces: the face-pass platform client, the one-card server link
// and the face feature store's person lookup. The services register
// themselves in PaymentServices() when their modules start; a path whose
// service is not registered fails as "not sent" and never waits.

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace payment {

// The face-pass platform, as a payment thread uses it. Each thread makes its
// own client and uses it from that thread only.
class IFacePassClient {
 public:
  virtual ~IFacePassClient() = default;
  // Charges an account. The result is the platform's resultCode as a number,
  // -1 on any error; only "0000" (result 0) fills `tradeNo` and `subsidy`
  // (the balance after the payment). `msg` gets the platform's message or
  // the error text.
  virtual int Arc_AgreementPay(int payType, const QString& cid, const QString& amount,
                               const QString& discount, const QString& preMoney, bool atCounter,
                               TDateTime tradeTime, Money& subsidy, QString& tradeNo,
                               QString& msg) = 0;
  // The role discount for a customer type: true with the discounted amount,
  // false when no role has that id (`discounted` stays `amount`).
  virtual bool GetRoleDiscount(int roleId, Money amount, Money& discounted, QString& msg) = 0;
};

// Makes a client for the platform at `url` with the terminal's serial number.
using TFacePassFactory =
    std::function<std::unique_ptr<IFacePassClient>(const QString& url, const QString& serialNo)>;

// The one-card server's answer to a consumption request.
struct TIDRecAccount {
  int Code = 0;  // 17: done
  QString Account;
  Money Amount;   // charged
  Money Balance;  // after the charge
  QString Name;   // card holder
};

// The one-card server link, as a payment thread uses it.
class IOneCardLink {
 public:
  virtual ~IOneCardLink() = default;
  // Sends a consumption request for a card (its number in decimal) and
  // amount; before sending, the pending request is set and the answer flag
  // cleared under the link's lock. False when it could not be sent.
  virtual bool SendConsumption(const QString& cardNo, Money amount) = 0;
  // The answer flag: an answer for the pending request arrived (acquire).
  virtual bool Answered() const = 0;
  // The last answer received, for whatever account (complete once Answered()
  // was seen true).
  virtual TIDRecAccount Answer() const = 0;
};

// The face feature store's person lookup.
class IPersonLookup {
 public:
  virtual ~IPersonLookup() = default;
  // The cid of the person holding this card; empty when none.
  virtual QString FindCidByIcCode(const QString& icCode) = 0;
  // The person's customer type; false (and -1) when unknown.
  virtual bool GetCustType(const QString& cid, int& custType) = 0;
};

struct TPaymentServiceSet {
  TFacePassFactory facePass;
  std::shared_ptr<IOneCardLink> oneCard;
  std::shared_ptr<IPersonLookup> persons;
};

// The registered services; each module sets its member when it starts and
// clears it when it ends. Readers take a copy.
class TPaymentServices {
 public:
  TPaymentServiceSet Get() const {
    std::lock_guard lock(FLock);
    return FSet;
  }
  void SetFacePass(TFacePassFactory factory) {
    std::lock_guard lock(FLock);
    FSet.facePass = std::move(factory);
  }
  void SetOneCard(std::shared_ptr<IOneCardLink> link) {
    std::lock_guard lock(FLock);
    FSet.oneCard = std::move(link);
  }
  void SetPersons(std::shared_ptr<IPersonLookup> persons) {
    std::lock_guard lock(FLock);
    FSet.persons = std::move(persons);
  }

 private:
  mutable std::mutex FLock;
  TPaymentServiceSet FSet;
};

TPaymentServices& PaymentServices();

}  // namespace payment
