// The trade record viewer's rows over SQLite: which trades, in which order,
// how each value reads, the detail lines of a trade, the terminal number
// taken only as a value, and a query that fails.
#include "checkout/viewer/RecViewer.h"

#include <gtest/gtest.h>

#include "ViewerFixture.h"

namespace {

// Each test gets its own empty database and a catalogue with two dishes. The tests insert the
// trades they need and build their own viewer, which receives the catalogue by pointer.
class RecViewer : public testing::Test {
 protected:
  void SetUp() override { FillCatalogue(catalogue); }
  DbHome home;
  Twaress catalogue;
};

QStringList Keys(const std::vector<TTradeRow>& rows) {
  QStringList keys;
  for (const TTradeRow& r : rows) keys << r.key;
  return keys;
}

// Each row misses one condition: the first belongs to this terminal but is unsigned, the second is
// signed but belongs to another. An empty key finds no details either.
TEST_F(RecViewer, NoSignedTradesOfThisTerminalGiveAnEmptyList) {
  home.Exec({TradeRowSql(1, KeyOf(1), QStringLiteral("00001"), "9", "1",
                         "2026-03-02 12:00:00.000", 0, 0),
             TradeRowSql(2, KeyOf(2), QStringLiteral("00002"), "9", "1",
                         "2026-03-02 12:00:00.000", 1, 0)});
  TTradeRecordViewer viewer(home.MakePool(), &catalogue);
  EXPECT_TRUE(viewer.RefreshTrades(QStringLiteral("00001")).empty());
  EXPECT_TRUE(viewer.DetailsOf(QString()).empty());
}

TEST_F(RecViewer, TheTenNewestSignedTradesOfThisTerminalNewestFirst) {
  FillTrades(home);
  TTradeRecordViewer viewer(home.MakePool(), &catalogue);
  const std::vector<TTradeRow> rows = viewer.RefreshTrades(QStringLiteral("00001"));
  QStringList expected;
  // Codes 20, 21 and 30 are newer than all of these, but the first two are not signed and the last
  // is from 00002, so the list starts at 15.
  for (int code = 15; code >= 6; --code) expected << KeyOf(code);
  EXPECT_EQ(Keys(rows), expected);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].amount, QStringLiteral("15.50"));
  // FillTrades stores 100 - 15 with .25 as the balance, and the time with .400 seconds, which the
  // text drops.
  EXPECT_EQ(rows[0].balance, QStringLiteral("85.25"));
  EXPECT_EQ(rows[0].time, QStringLiteral("2026-03-02 11:15:07"));
  EXPECT_EQ(rows[0].upload, QStringLiteral("√"));  // 15 is odd: uploaded
  EXPECT_EQ(rows[1].upload, QStringLiteral("×"));
  EXPECT_EQ(viewer.Trades().Count(), 10);
}

TEST_F(RecViewer, DetailLinesNameTheirDishOrSayFreeInput) {
  FillTrades(home);
  TTradeRecordViewer viewer(home.MakePool(), &catalogue);
  const std::vector<TDetailRow> rows = viewer.DetailsOf(KeyOf(15));
  ASSERT_EQ(rows.size(), 3u);
  for (const TDetailRow& r : rows) EXPECT_EQ(r.key, KeyOf(15));
  EXPECT_EQ(rows[0].tagCode, QStringLiteral("E0040000A1"));
  EXPECT_EQ(rows[0].name, QStringLiteral("红烧肉"));
  EXPECT_EQ(rows[0].count, QStringLiteral("1"));
  EXPECT_EQ(rows[0].subtotal, QStringLiteral("12.50"));
  EXPECT_EQ(rows[1].name, QStringLiteral("自由输入"));
  EXPECT_EQ(rows[1].count, QStringLiteral("1.5"));
  EXPECT_EQ(rows[1].subtotal, QStringLiteral("3.00"));
  EXPECT_EQ(rows[2].name, QString()) << "no dish has the code 999";
  // The stored 0.005 is shown as 0.01: half a cent goes up.
  EXPECT_EQ(rows[2].subtotal, QStringLiteral("0.01"));
  // Without a catalogue only the free lines have a name.
  TTradeRecordViewer bare(home.MakePool(), nullptr);
  // The line of trade 13 names dish 002, which the full catalogue would resolve to a name.
  EXPECT_EQ(bare.DetailsOf(KeyOf(13)).at(0).name, QString());
}

TEST_F(RecViewer, TheTerminalNumberIsOnlyEverAValue) {
  FillTrades(home);
  home.Exec({TradeRowSql(40, QStringLiteral("k-quote"), QStringLiteral("0'1"), "2", "1",
                         "2026-03-02 12:00:00.000", 1, 0)});
  TTradeRecordViewer viewer(home.MakePool(), &catalogue);
  // The quote is part of the terminal number and must match the stored row exactly. As SQL text,
  // the next two values would change the condition and bring back rows; as values they equal no
  // terminal number.
  EXPECT_EQ(Keys(viewer.RefreshTrades(QStringLiteral("0'1"))), QStringList{QStringLiteral("k-quote")});
  EXPECT_TRUE(viewer.RefreshTrades(QStringLiteral("x' or '1'='1")).empty());
  EXPECT_TRUE(viewer.RefreshTrades(QStringLiteral("00001' --")).empty());
}

TEST_F(RecViewer, AFailedQueryLeavesTheListEmpty) {
  FillTrades(home);
  TTradeRecordViewer viewer(home.MakePool(), &catalogue);
  // Fills the list first, so the later count of 0 shows that the failed query emptied it and not
  // that it never held rows.
  ASSERT_EQ(viewer.RefreshTrades(QStringLiteral("00001")).size(), 10u);
  home.Exec({QStringLiteral("DROP TABLE T_C_TotalRec"), QStringLiteral("DROP TABLE T_C_DetailRec")});
  EXPECT_TRUE(viewer.RefreshTrades(QStringLiteral("00001")).empty());
  EXPECT_EQ(viewer.Trades().Count(), 0);
  EXPECT_TRUE(viewer.DetailsOf(KeyOf(15)).empty());
  // A null pool gives an empty list as well, with no crash.
  TTradeRecordViewer noPool(nullptr, &catalogue);
  EXPECT_TRUE(noPool.RefreshTrades(QStringLiteral("00001")).empty());
}

// Only an upload value of 1 gives the tick; 0 and the unlisted 2 both give the cross.
TEST(RecViewerRows, UploadSignAndTime) {
  struct {
    uint8_t upload;
    const char* sign;
  } cases[] = {{0, "×"}, {1, "√"}, {2, "×"}};
  for (const auto& c : cases) {
    TTRecItem t;
    t.Upload = c.upload;
    EXPECT_EQ(TradeRowOf(t).upload, QString::fromUtf8(c.sign)) << int(c.upload);
  }
  TTRecItem t;
  // 2024-01-01 23:59:59.999: the seconds are cut, never rounded up.
  t.ConsTime = *EncodeDateTime({2024, 1, 1, 23, 59, 59, 999});
  // The raw value counts ten-thousandths: -12345 is -1.2345, shown with two decimals as -1.23.
  t.MoneyCons = Money::FromRaw(-12345);
  EXPECT_EQ(TradeRowOf(t).time, QStringLiteral("2024-01-01 23:59:59"));
  EXPECT_EQ(TradeRowOf(t).amount, QStringLiteral("-1.23"));
}

}  // namespace
