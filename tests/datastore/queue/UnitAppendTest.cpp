// A trade and its details appended to the record queue as one unit: where
// the records go and what the header says, byte for byte; the refusals that
// write nothing; growth for a unit that does not fit; and the unit that a
// power loss left on the disk in part, which goes whole.
#include "datastore/queue/MidData.h"

#include "Public/LogUtils.h"
#include "datastore/queue/QueueTestSupport.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

class QueueUnit : public testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(home.File(QStringLiteral("Data")));
    SetDebugSink([this](QStringView line) { log += line.toString() + u'\n'; });
  }
  void TearDown() override { ResetDebugSink(); }

  QString Path() const { return home.File(QStringLiteral("Data/ConsTmp.ocd")); }
  QByteArray File() const { return home.ReadBytes(QStringLiteral("Data/ConsTmp.ocd")); }
  std::unique_ptr<TMidData> Open() {
    return std::make_unique<TMidData>(QStringLiteral("constmpFile"), Path());
  }
  static std::vector<QByteArray> Numbered(int from, int count) {
    std::vector<QByteArray> unit;
    for (int i = from; i < from + count; ++i) unit.push_back(NumberedTrade(i).Pack());
    return unit;
  }
  // Overwrites slot i with zeros, as a disk that never got it.
  void LoseSlot(int slot) {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(QueueSlotOffset(slot)));
    ASSERT_EQ(f.write(QByteArray(kQueueRecordSize, '\0')), kQueueRecordSize);
  }
  std::vector<QByteArray> Held(TMidData& q) {
    std::vector<QByteArray> records;
    for (int i = 0; i < q.Count(); ++i) {
      bool ok = false;
      QByteArray rec;
      q.PeekAt(i, ok, rec);
      EXPECT_TRUE(ok);
      records.push_back(rec);
    }
    return records;
  }

  TestHome home;
  QString log;
};

TEST_F(QueueUnit, ATradeAndItsDetailsGoInWithOneHeader) {
  const QByteArray trade = FixtureRecord(QStringLiteral("trade_record.hex"));
  const QByteArray detail = FixtureRecord(QStringLiteral("detail_record.hex"));
  auto q = Open();
  ASSERT_TRUE(q->AppendUnit({trade, detail, detail}));
  const QByteArray file = File();
  // data/unit_header.py: the header and the tail check over the three slots.
  EXPECT_EQ(file.mid(100, 32).toHex(' '),
            QByteArray("10 27 00 00 03 00 00 00 03 00 00 00 00 00 00 00 16 27 00 00 "
                       "55 43 54 51 c4 ba 2c 14 03 00 00 00"));
  EXPECT_EQ(file.mid(QueueSlotOffset(0), kQueueRecordSize), trade);
  EXPECT_EQ(file.mid(QueueSlotOffset(1), kQueueRecordSize), detail);
  EXPECT_EQ(file.mid(QueueSlotOffset(2), kQueueRecordSize), detail);
  EXPECT_EQ(file.mid(QueueSlotOffset(3), kQueueRecordSize), QByteArray(kQueueRecordSize, '\0'));
  EXPECT_EQ(file.size(), QueueSlotOffset(10000));
}

TEST_F(QueueUnit, AUnitFollowsTheRecordsBeforeItAndReopensWhole) {
  {
    auto q = Open();
    ASSERT_TRUE(q->Append(NumberedTrade(1).Pack()));
    ASSERT_TRUE(q->Append(NumberedTrade(2).Pack()));
    ASSERT_TRUE(q->Remove(1));
    ASSERT_TRUE(q->AppendUnit(Numbered(3, 4)));
    ASSERT_TRUE(q->Append(NumberedTrade(7).Pack()));
    ASSERT_TRUE(q->AppendUnit(Numbered(8, 2)));
    // The writer stores the trade's key in the unit's first slot.
    ASSERT_TRUE(q->RewriteKey(6, u"2024010100001000042"));
  }
  auto q = Open();
  TConsQueueRec keyed = NumberedTrade(8);
  keyed.Key = QStringLiteral("2024010100001000042");
  std::vector<QByteArray> expected = Numbered(2, 6);
  expected.push_back(keyed.Pack());
  expected.push_back(NumberedTrade(9).Pack());
  EXPECT_EQ(Held(*q), expected);
  EXPECT_EQ(ReadRawHeader(Path()), (RawHeader{10000, 9, 8, 1, 10018}));
  EXPECT_FALSE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
}

TEST_F(QueueUnit, RefusedUnitsWriteNothing) {
  auto q = Open();
  ASSERT_TRUE(q->Append(NumberedTrade(1).Pack()));
  const QByteArray before = File();
  std::vector<QByteArray> shortOne = Numbered(2, 3);
  shortOne[1].chop(1);
  std::vector<QByteArray> longOne = Numbered(2, 3);
  longOne[2].append('\0');
  EXPECT_FALSE(q->AppendUnit({}));
  EXPECT_FALSE(q->AppendUnit(shortOne));
  EXPECT_FALSE(q->AppendUnit(longOne));
  EXPECT_EQ(File(), before);
  EXPECT_TRUE(q->Working()) << "a refused call is no fault of the file";
}

struct GrowthCase {
  int capacity;
  int held;
  int unit;
  int grown;  // capacity afterwards
};

class QueueUnitGrowth : public QueueUnit, public testing::WithParamInterface<GrowthCase> {};

TEST_P(QueueUnitGrowth, AUnitThatDoesNotFitGrowsTheFileFirst) {
  const GrowthCase c = GetParam();
  QList<QByteArray> records;
  for (int i = 0; i < c.held; ++i) records << NumberedTrade(i).Pack();
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(c.capacity, c.held, c.held, 0), c.capacity, records));
  auto q = Open();
  ASSERT_TRUE(q->AppendUnit(Numbered(c.held, c.unit)));
  const RawHeader h = ReadRawHeader(Path());
  EXPECT_EQ(h.Capacity, c.grown);
  EXPECT_EQ(h.Count, c.held + c.unit);
  EXPECT_EQ(FileSize(Path()), QueueSlotOffset(c.grown));
  EXPECT_EQ(Held(*q), Numbered(0, c.held + c.unit));
}

// Growth comes in steps of 500: as many as the unit needs, then one more
// when 500 or fewer slots are left.
INSTANTIATE_TEST_SUITE_P(Cases, QueueUnitGrowth,
                         testing::Values(GrowthCase{10, 8, 5, 1010},
                                         GrowthCase{10, 0, 700, 1510},
                                         GrowthCase{1200, 0, 5, 1200},
                                         GrowthCase{1200, 0, 700, 1700},
                                         GrowthCase{10, 10, 1, 1010}));

TEST_F(QueueUnit, AUnitPartlyLostToAPowerFailureGoesWhole) {
  // The header of the unit reached the disk, one of its slots did not.
  for (int lost = 2; lost <= 4; ++lost) {
    QFile::remove(Path());
    {
      auto q = Open();
      ASSERT_TRUE(q->AppendUnit(Numbered(0, 2)));
      ASSERT_TRUE(q->AppendUnit(Numbered(2, 3)));
    }
    LoseSlot(lost);
    log.clear();
    auto q = Open();
    EXPECT_EQ(Held(*q), Numbered(0, 2)) << "slot " << lost << " lost";
    EXPECT_EQ(ReadRawHeader(Path()).EndIndex, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]")));
    // The queue goes on from there.
    ASSERT_TRUE(q->AppendUnit(Numbered(5, 2)));
    std::vector<QByteArray> expected = Numbered(0, 2);
    for (const QByteArray& r : Numbered(5, 2)) expected.push_back(r);
    EXPECT_EQ(Held(*q), expected);
  }
}

TEST_F(QueueUnit, AnEarlierUnitsSlotsAreNotWhatTheCheckCovers) {
  // Only the last append can be cut short by a power loss; an earlier
  // unit's bytes were on the disk before that append began.
  {
    auto q = Open();
    ASSERT_TRUE(q->AppendUnit(Numbered(0, 3)));
    ASSERT_TRUE(q->Append(NumberedTrade(3).Pack()));
  }
  LoseSlot(3);
  auto q = Open();
  EXPECT_EQ(Held(*q), Numbered(0, 3));
  // A unit the writer has begun to take out was whole on the disk.
  ASSERT_TRUE(q->AppendUnit(Numbered(10, 3)));
  ASSERT_TRUE(q->Remove(4));
  q.reset();
  LoseSlot(5);
  q = Open();
  EXPECT_EQ(q->Count(), 2);
}

TEST_F(QueueUnit, AUnitTheFileCannotTakeLeavesTheQueueAsItWas) {
  QList<QByteArray> records;
  for (int i = 0; i < 8; ++i) records << NumberedTrade(i).Pack();
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(10, 8, 8, 0), 10, records));
  auto q = Open();
  const QByteArray before = File();
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(FileSize(Path()));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  // Two slots are free; the unit needs three and the file may not grow.
  const bool appended = q->AppendUnit(Numbered(8, 3));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(appended);
  EXPECT_FALSE(q->Working());
  EXPECT_EQ(File(), before);
  ASSERT_TRUE(q->AppendUnit(Numbered(8, 3)));
  EXPECT_EQ(Held(*q), Numbered(0, 11));
}

TEST(QueueUnitCrc, OfOneRecordIsTheRecordsOwn) {
  const QByteArray a = NumberedTrade(1).Pack();
  const QByteArray b = NumberedTrade(2).Pack();
  const QByteArrayView one[] = {a};
  EXPECT_EQ(QueueRecordsCrc(one), QueueRecordCrc(a));
  const QByteArrayView two[] = {a, b};
  const QByteArrayView swapped[] = {b, a};
  EXPECT_NE(QueueRecordsCrc(two), QueueRecordsCrc(swapped));
}

}  // namespace
