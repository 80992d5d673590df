/*
 * Makes a program folder on which payment code can run in a test, and reads back what that code
 * left there. The constructor hands one connection pool to the whole context; the trade helpers
 * open their own TTRecss on the same pool, so they work on the database and not on the context's
 * container. Installation keys and logs are set up outside the object, so the destructor resets
 * both for the next test.
 */
#include "PaymentHome.h"

#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "datastore/BAWLists.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>

PaymentHome::PaymentHome(const QString& systemIni) : RecordsHome(systemIni) {
  pool = MakePool();
  context.FPool = pool;
  context.FBAWLists = std::make_shared<TBAWLists>(pool);
  context.FTRecss = std::make_shared<TTRecss>(pool);
  // LoadCSConfig reads this file, so it has to be in the folder before the call.
  WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(TCSConfig::kSize, '\0'));
  context.LoadCSConfig();
  TInstallKeys keys;
  keys.Set(kKeyCardPassPhrase, QStringLiteral("card-key-pass-phrase-for-tests"));
  keys.Set(kKeyScrambleDefault, QStringLiteral("ScrambleKey-14"));
  keys.Set(kKeyScrambleFallback, QStringLiteral("scramble-fallback-key-30-chars"));
  SetInstallKeys(keys);
  InitLogs();
}

PaymentHome::~PaymentHome() {
  FinalizeLogs();
  SetInstallKeys(TInstallKeys());
}

// Every amount follows from `seq`: 3 gives a trade of 10.03, a card balance of 500.00 going to
// 489.97, and a time three seconds past 06:00. Returns -1 when the insert fails.
int PaymentHome::AddTrade(int seq, uint8_t sign, int back, const QString& pos,
                          const std::function<void(TTRecItem&)>& change) {
  TTRecItem r;
  r.POSCode = pos;
  r.MoneySum = Money::FromCents(1000 + seq);
  r.MoneyPaid = r.MoneySum;
  r.MoneyCons = r.MoneySum;
  r.PayType = 1;
  r.ConsTime = 45418.25 + seq / 86400.0;
  r.CardNo = QString::number(10000 + seq);
  r.CardMOld = Money::FromCents(50000);
  r.CardMCons = r.MoneyCons;
  r.CardMNew = r.CardMOld - r.MoneyCons;
  r.DetailCount = Money::FromYuan(1);
  r.fktime = seq;
  r.Sign = sign;
  r.Back = back;
  // Runs after all defaults, so it can override any of them, but sums already derived, such as
  // CardMNew, are not worked out again.
  if (change) change(r);
  TTRecss trades(pool);
  if (!trades.Insert(r)) return -1;
  if (back != 0)
    Exec({QStringLiteral("update T_C_TotalRec set fBack = %1 where fCode = %2")
              .arg(back)
              .arg(r.Code)});
  return r.Code;
}

TTRecItem PaymentHome::Trade(int code) const {
  TTRecss trades(pool);
  trades.Select(QStringLiteral("where fCode = ?"), false, 0, {code});
  const auto items = trades.Items();
  // An unknown code gives a default record, not an error.
  return items.empty() ? TTRecItem() : items.front();
}

namespace {

QString LogText(const PaymentHome& home, const QString& pattern) {
  QString text;
  for (const QString& name : QDir(home.File(QStringLiteral("Log"))).entryList({pattern})) {
    QFile f(home.File(QStringLiteral("Log/") + name));
    if (f.open(QIODevice::ReadOnly)) text += platform::GbkDecode(f.readAll());
  }
  return text;
}

}  // namespace

QString PaymentHome::CardLogText() const { return LogText(*this, QStringLiteral("YKT_*")); }

QString PaymentHome::MainLogText() const { return LogText(*this, QStringLiteral("Pyrt_*")); }
