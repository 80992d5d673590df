#pragma once
// A program folder for the payment services' tests: a SQLite database made
// from the schema, a run-time context with its pool, card lists and trade
// container (reached through AppRunClass), the installation keys the link
// needs, and the daily logs in the folder.

#include "records/RecordsFixture.h"

#include "datastore/TradeRecords.h"

#include <QString>

#include <functional>
#include <memory>

class PaymentHome : public RecordsHome {
 public:
  explicit PaymentHome(const QString& systemIni = QStringLiteral(
                           "[SYSTEM]\nsPosID=00001\nsCardIP=10.0.0.9\niCardPort=41489\n"));
  ~PaymentHome();

  // A trade of this terminal, not uploaded, paid by card through the
  // one-card server (PayType 1) unless `change` says otherwise; its Code.
  int AddTrade(int seq, uint8_t sign = 1, int back = 0,
               const QString& pos = QStringLiteral("00001"),
               const std::function<void(TTRecItem&)>& change = {});
  // The trade of that Code as stored.
  TTRecItem Trade(int code) const;
  // Everything the one-card log, or the main log, holds.
  QString CardLogText() const;
  QString MainLogText() const;

  std::shared_ptr<TADOConnectionPool> pool;
};
