/*
 * Builds the program folder and run-time context the record tests work in, and the sample trades
 * and details they queue. The samples are computed from their arguments alone, so a test can build
 * the same record again and compare it byte for byte.
 */
#include "RecordsFixture.h"

RecordsHome::RecordsHome(const QString& systemIni) {
  // The file has to be there before LoadSysPara reads it, and the global pointer is set once the
  // settings are loaded.
  WriteGbk(QStringLiteral("SYSTEM.INI"), systemIni);
  context.LoadSysPara();
  AppRunClass = &context;
}

// The body runs before the members are destroyed, so the pointer is cleared while context still
// exists.
RecordsHome::~RecordsHome() { AppRunClass = nullptr; }

TConsQueueRec QueuedTrade(int seq, int lines) {
  TConsQueueRec r;
  r.RecType = kConsRecTrade;
  r.POSCode = QStringLiteral("00001");
  r.MoneySum = Money::FromCents(1000 + seq);
  r.MoneyDisCount = Money::FromCents(100);
  r.MoneyPaid = Money::FromCents(900 + seq);
  r.MoneyCons = Money::FromCents(900 + seq);
  r.PayType = 1;
  // Days since 1899-12-30: 45292.5 is noon on 2024-01-01, and each seq adds one second.
  r.ConsTime = 45292.5 + seq / 86400.0;
  r.OperCode = 1;
  r.CardNo = QStringLiteral("%1").arg(10000000 + seq);
  r.CardPhysical = QStringLiteral("A1B2C3D4");
  r.fktime = seq;
  r.CardMOld = Money::FromCents(50000);
  r.CardMCons = r.MoneyCons;
  r.CardMNew = r.CardMOld - r.MoneyCons;
  r.DetailCount = Money::FromYuan(lines);
  r.Sign = 1;
  r.LocalNo = QStringLiteral("L%1").arg(seq);
  return r;
}

TConsQueueRec QueuedDetail(int seq, int n) {
  TConsQueueRec r;
  r.RecType = kConsRecDetail;
  r.iType = 0;
  r.WaresCode = QStringLiteral("%1").arg(n + 1, 3, 10, QLatin1Char('0'));
  r.TagCode = QString();
  r.Count = Money::FromYuan(1);
  r.UnitPrice = Money::FromCents(300 + n);
  r.MoneySum = r.UnitPrice;
  r.MoneyCons = r.UnitPrice;
  r.CardMOld = Money::FromCents(50000);
  r.CardMCons = r.MoneyCons;
  r.CardMNew = r.CardMOld - r.MoneyCons;
  r.fktime = seq;
  r.ConsTime = 45292.5 + seq / 86400.0;
  r.Sign = 1;
  return r;
}
