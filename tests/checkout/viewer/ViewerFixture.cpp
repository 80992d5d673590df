/*
 * Writes the viewer's test data as plain INSERT statements, so the rows do not depend on the
 * program's own code for storing trades. TradeRowSql and DetailRowSql only build text; FillTrades
 * collects their statements and runs them together on the given database. KeyOf ties the two
 * tables together, as a detail line belongs to the trade with the same key.
 */
#include "ViewerFixture.h"

#include "Public/Money.h"

// Amounts are passed as text and placed unquoted, so the database gets the digits as written.
// Quotes are doubled in `pos` alone; the other texts must not contain any.
QString TradeRowSql(int code, const QString& key, const QString& pos, const char* cons,
                    const char* balanceAfter, const char* time, int sign, int upload) {
  return QStringLiteral(
             "INSERT INTO T_C_TotalRec (fCode, fKey, fPOSCode, fMoneyCons, fCardMNew, fConsTime,"
             " fSign, fUpload) VALUES (%1, '%2', '%3', %4, %5, '%6', %7, %8)")
      .arg(code)
      .arg(key, QString(pos).replace(u'\'', QStringLiteral("''")), QString::fromLatin1(cons), QString::fromLatin1(balanceAfter),
           QString::fromLatin1(time))
      .arg(sign)
      .arg(upload);
}

// A null QString becomes '' here, so a line without a dish has an empty code and not NULL.
QString DetailRowSql(const QString& key, const QString& waresCode, const QString& tagCode,
                     const char* count, const char* cardCons) {
  return QStringLiteral(
             "INSERT INTO T_C_DetailRec (fKey, fWaresCode, fTagCode, fCount, fCardMCons,"
             " fConsTime) VALUES ('%1', '%2', '%3', %4, %5, '2026-03-02 12:00:00.000')")
      .arg(key, waresCode, tagCode, QString::fromLatin1(count), QString::fromLatin1(cardCons));
}

// Pads the code to six digits, so keys sort as text in the order of their codes: 15 gives
// 2026030200001000015.
QString KeyOf(int code) { return QStringLiteral("2026030200001%1").arg(code, 6, 10, QChar(u'0')); }

void FillTrades(const DbHome& home) {
  QStringList sql;
  // Mixed up on purpose of the ordering checks: rows returned in the order of insertion would
  // start with 7, not 15.
  const int order[15] = {7, 1, 15, 3, 12, 9, 2, 14, 5, 10, 4, 13, 6, 11, 8};
  for (int code : order) {
    // Code 15 gives 15.5, a balance of 85.25 and the time 11:15:07.400, so a higher code is also a
    // later trade. The named arrays keep the bytes alive for the constData pointers below.
    const QByteArray cons = QByteArray::number(code) + ".5";
    const QByteArray balance = QByteArray::number(100 - code) + ".25";
    const QByteArray time = QStringLiteral("2026-03-02 11:%1:07.400")
                                .arg(code, 2, 10, QChar(u'0'))
                                .toLatin1();
    sql << TradeRowSql(code, KeyOf(code), QStringLiteral("00001"), cons.constData(),
                       balance.constData(), time.constData(), 1, code % 2);
  }
  // Not signed: an abandoned payment, and a sign the viewer does not know.
  sql << TradeRowSql(20, KeyOf(20), QStringLiteral("00001"), "9", "1", "2026-03-02 12:00:00.000",
                     0, 0);
  // Later than every signed trade of 00001, so it would head the list if any sign other than 0
  // were accepted.
  sql << TradeRowSql(21, KeyOf(21), QStringLiteral("00001"), "9", "1", "2026-03-02 12:01:00.000",
                     2, 0);
  // Another terminal.
  sql << TradeRowSql(30, QStringLiteral("20260302000020000030"), QStringLiteral("00002"), "9", "1",
                     "2026-03-02 12:02:00.000", 1, 1);
  // Three lines for trade 15: a known dish, free input without a code, and a code missing from the
  // catalogue. Trade 13 gets one line, and the other trades have none.
  sql << DetailRowSql(KeyOf(15), QStringLiteral("001"), QStringLiteral("E0040000A1"), "1", "12.5");
  sql << DetailRowSql(KeyOf(15), QString(), QString(), "1.5", "3");
  sql << DetailRowSql(KeyOf(15), QStringLiteral("999"), QStringLiteral("E0040000A2"), "2", "0.005");
  sql << DetailRowSql(KeyOf(13), QStringLiteral("002"), QString(), "1", "1");
  home.Exec(sql);
}

// Holds just the dishes 001 and 002, so code 999 finds no name. Prices are given in cents: 1250 is
// 12.50.
void FillCatalogue(Twaress& catalogue) {
  TwareItem meat;
  meat.DishID = QStringLiteral("001");
  meat.DishName = QStringLiteral("红烧肉");
  meat.DishPrice = Money::FromCents(1250);
  TwareItem rice;
  rice.DishID = QStringLiteral("002");
  rice.DishName = QStringLiteral("米饭");
  rice.DishPrice = Money::FromCents(100);
  catalogue.SetItems({meat, rice});
}
