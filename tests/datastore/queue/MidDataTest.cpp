/*
 * Drives TMidData against real queue files and checks both its answers and the bytes it leaves.
 * The tests share a fixture with the path, an opener and a captured log; many write a hand-built
 * file, open it, act, and read the raw header back. Positions given to PeekAt and RewriteKey count
 * from Head, while ReadSlot and LoseSlot take absolute slots. An open queue holds its file
 * exclusively, so a test that reopens must let the first object go before making the second.
 * Faults come from a file size limit, from bytes zeroed on disk, or from an I/O object that fails
 * on request.
 */
#include "datastore/queue/MidData.h"

#include "Public/LogUtils.h"
#include "datastore/queue/QueueTestSupport.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class Queue : public testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(home.File(QStringLiteral("Data")));
    // The sink writes into the log member through this, so TearDown has to detach it before the
    // fixture is destroyed.
    SetDebugSink([this](QStringView line) { log += line.toString() + u'\n'; });
  }
  void TearDown() override { ResetDebugSink(); }

  QString Path() const { return home.File(QStringLiteral("Data/ConsTmp.ocd")); }
  std::unique_ptr<TMidData> Open() {
    return std::make_unique<TMidData>(QStringLiteral("constmpFile"), Path());
  }
  static QByteArray Rec(int seq) { return NumberedTrade(seq).Pack(); }
  // The number given to NumberedTrade travels in fktime, which lets a test identify a record
  // without comparing its whole contents.
  static int SeqOf(const QByteArray& bytes) { return TConsQueueRec::Unpack(bytes).fktime; }

  TestHome home;
  QString log;
};

// While alive, the file may not grow past the size it has now, as on a full
// disk.
class FileCannotGrow {
 public:
  explicit FileCannotGrow(const QString& path) {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
    // fails with EFBIG instead and the queue can report it. The signal stays ignored after this
    // object is gone.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit tight = saved_;
    // Only the soft limit is lowered, so the destructor can raise it again without privileges. The
    // limit holds for the whole process, not just for this file, so keep the object's scope to the
    // one append under test.
    tight.rlim_cur = static_cast<rlim_t>(FileSize(path));
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  }
  ~FileCannotGrow() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(Queue, NewFileHasTenThousandZeroSlotsAndItsHeader) {
  // The temporary is destroyed at the end of this statement, so the file is closed before it is
  // measured and read.
  Open();
  EXPECT_EQ(FileSize(Path()), 9910220);
  const QByteArray file = home.ReadBytes(QStringLiteral("Data/ConsTmp.ocd"));
  // Five little-endian 32-bit values: capacity, end index, count, head and the sum of those four.
  // 10 27 is 0x2710, or 10000, and with three zeros between them the sum is 10000 too.
  EXPECT_EQ(file.mid(100, 20).toHex(' '),
            QByteArray("10 27 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 27 00 00"));
  QByteArray rest = file;
  rest.replace(100, 20, QByteArray(20, '\0'));
  EXPECT_EQ(rest.count('\0'), rest.size()) << "everything but the header is zero";
}

TEST_F(Queue, AppendAndRemoveMoveHeadCountAndEndIndex) {
  auto q = Open();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(q->Append(Rec(i)));
  // Remove takes from the oldest end: Head goes from 0 to 1 and Count from 3 to 2, while EndIndex
  // stays at 3, the next slot to be written.
  ASSERT_TRUE(q->Remove(1));
  RawHeader h = ReadRawHeader(Path());
  EXPECT_EQ(h.Head, 1);
  EXPECT_EQ(h.Count, 2);
  EXPECT_EQ(h.EndIndex, 3);
  bool ok = false;
  QByteArray rec;
  q->Peek(ok, rec);
  ASSERT_TRUE(ok);
  EXPECT_EQ(SeqOf(rec), 2);
  q->PeekAt(1, ok, rec);
  ASSERT_TRUE(ok);
  EXPECT_EQ(SeqOf(rec), 3);

  ASSERT_TRUE(q->Remove(2));
  h = ReadRawHeader(Path());
  // Taking the last record puts Head back to 0 but leaves EndIndex at 3 until the next append, so
  // the sum is 10003.
  EXPECT_EQ((RawHeader{10000, 3, 0, 0, 10003}), h);

  // The empty queue starts again at slot 0.
  ASSERT_TRUE(q->Append(Rec(4)));
  EXPECT_EQ((RawHeader{10000, 1, 1, 0, 10002}), ReadRawHeader(Path()));
  EXPECT_EQ(ReadSlot(Path(), 0), Rec(4));
  EXPECT_EQ(ReadSlot(Path(), 1), Rec(2)) << "old slots keep their bytes";
}

TEST_F(Queue, RemovingMoreThanThereEmptiesTheQueue) {
  auto q = Open();
  ASSERT_TRUE(q->Append(Rec(1)));
  ASSERT_TRUE(q->Append(Rec(2)));
  // Five is more than the two held, so the call takes what there is and still succeeds; Count
  // stops at 0 and does not go to -3.
  ASSERT_TRUE(q->Remove(5));
  EXPECT_EQ((RawHeader{10000, 2, 0, 0, 10002}), ReadRawHeader(Path()));
  // A count below one removes nothing, rather than adding records.
  ASSERT_TRUE(q->Append(Rec(3)));
  EXPECT_FALSE(q->Remove(0));
  EXPECT_FALSE(q->Remove(-3));
  EXPECT_EQ(q->Count(), 1);
}

TEST_F(Queue, PeekOnEmptyGivesZerosAndFalse) {
  auto q = Open();
  bool ok = true;
  // The buffer starts as x bytes so that the zeros can only have come from Peek. A caller that
  // overlooks ok gets a blank record, not stale data.
  QByteArray rec(991, 'x');
  q->Peek(ok, rec);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec, QByteArray(991, '\0'));
  // Likewise past the newest record.
  ASSERT_TRUE(q->Append(Rec(1)));
  rec.fill('x');
  q->PeekAt(1, ok, rec);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec, QByteArray(991, '\0'));
}

TEST_F(Queue, AppendRejectsARecordOfAnotherSize) {
  auto q = Open();
  // Slots are 991 bytes, so one byte under and one byte over are both refused; nothing is padded
  // or cut to fit.
  EXPECT_FALSE(q->Append(QByteArray(990, 'x')));
  EXPECT_FALSE(q->Append(QByteArray(992, 'x')));
  EXPECT_EQ(q->Count(), 0);
}

struct GrowthCase {
  const char* name;
  int32_t endBefore;
  int32_t capacityAfter;
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class Growth : public Queue, public testing::WithParamInterface<GrowthCase> {};

// The room left is judged with the new record counted. From 9499 the end becomes 9500, 500 slots
// remain and 500 are added, giving 10500. From 9498 it becomes 9499, 501 remain and the file keeps
// its size.
TEST_P(Growth, FileGrowsWhenFiveHundredOrFewerSlotsAreLeft) {
  // 499 records waiting at slots 9000.. in a file made with 10000 slots.
  const int32_t end = GetParam().endBefore;
  const int32_t count = 499;
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(10000, end, count, end - count), 10000));
  auto q = Open();
  ASSERT_TRUE(q->Append(Rec(7)));
  const int32_t cap = GetParam().capacityAfter;
  // The last value is the sum of the other four: cap + (end + 1) + (count + 1) + (end - count) =
  // cap + 2 * end + 2.
  EXPECT_EQ((RawHeader{cap, end + 1, count + 1, end - count, cap + 2 * end + 1 + 1}),
            ReadRawHeader(Path()));
  EXPECT_EQ(FileSize(Path()), 220 + 991LL * cap);
  EXPECT_EQ(ReadSlot(Path(), end), Rec(7));
  if (cap > 10000) {
    // 10499 is the last slot of the grown file, so the new space has to read as zeros right at its
    // end.
    EXPECT_EQ(ReadSlot(Path(), 10499), QByteArray(991, char(0)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Growth,
                         testing::Values(GrowthCase{"reaching_9500", 9499, 10500},
                                         GrowthCase{"reaching_9499", 9498, 10000}),
                         [](const testing::TestParamInfo<GrowthCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Queue, FullFileGrowsBeforeTheRecordIsWritten) {
  // Ten slots, all taken: the record must go to a new slot 10, and the
  // growth must not zero the ten that are waiting.
  QList<QByteArray> records;
  for (int i = 0; i < 10; ++i) records << Rec(i);
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(10, 10, 10, 0), 10, records));
  auto q = Open();
  ASSERT_TRUE(q->Append(Rec(10)));
  EXPECT_EQ(q->Count(), 11);
  for (int i = 0; i <= 10; ++i) {
    bool ok = false;
    QByteArray rec;
    q->PeekAt(i, ok, rec);
    ASSERT_TRUE(ok);
    EXPECT_EQ(rec, Rec(i)) << "record " << i;
  }
  const RawHeader h = ReadRawHeader(Path());
  // Growth goes from 10 to 510 to make room. With the end at 11 that would leave 499, so another
  // 500 are added, and 1010 leaves 999.
  EXPECT_GE(h.Capacity - h.EndIndex, 500);
  EXPECT_EQ(FileSize(Path()), 220 + 991LL * h.Capacity);
}

struct DamageCase {
  const char* name;
  // A function rather than the bytes themselves, so a file is built when its case runs and not
  // while the parameters are registered.
  QByteArray (*file)();
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Damaged : public Queue, public testing::WithParamInterface<DamageCase> {};

// The open itself does the recovery: the original bytes must survive in Data/Log under a 14-digit
// prefix, and the caller must still get a usable, empty queue of full size.
TEST_P(Damaged, FileIsMovedIntoDataLogAndAnEmptyQueueStarts) {
  const QByteArray original = GetParam().file();
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"), original);
  auto q = Open();
  EXPECT_EQ((RawHeader{10000, 0, 0, 0, 10000}), ReadRawHeader(Path()));
  EXPECT_EQ(FileSize(Path()), 9910220);

  const QStringList moved = QDir(home.File(QStringLiteral("Data/Log"))).entryList(QDir::Files);
  ASSERT_EQ(moved.size(), 1);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d{14}ConsTmp\\.ocd$")).match(moved[0]).hasMatch())
      << moved[0].toStdString();
  EXPECT_EQ(home.ReadBytes(QStringLiteral("Data/Log/") + moved[0]), original);
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
}

QList<QByteArray> TwoRecords() { return {NumberedTrade(1).Pack(), NumberedTrade(2).Pack()}; }

// The fifth argument shifts the stored sum by one. The other fields agree with the file, so
// nothing but the sum can give it away.
QByteArray ChecksumOff() { return QueueFileBytes(HeaderBytes(20, 2, 2, 0, 1), 20, TwoRecords()); }
// The header values end at byte 120, so 119 bytes cut the last one short.
QByteArray Short() { return QByteArray(119, '\0'); }
// Count 3 from head -1 still ends at 2, the end index, so comparing head plus count with the end
// would let it through.
QByteArray HeadNegative() { return QueueFileBytes(HeaderBytes(20, 2, 3, -1), 20, TwoRecords()); }
// Likewise head 3 with count -1 adds up to 2; the sign has to be looked at by itself.
QByteArray CountNegative() { return QueueFileBytes(HeaderBytes(20, 2, -1, 3), 20, TwoRecords()); }
// Head 0 plus 3 records reaches 3, past the end index of 2.
QByteArray PastEnd() { return QueueFileBytes(HeaderBytes(20, 2, 3, 0), 20, TwoRecords()); }
// The file does hold 21 slots, and head 19 plus count 2 meets the end at 21; only the capacity of
// 20 contradicts it.
QByteArray EndPastCapacity() {
  return QueueFileBytes(HeaderBytes(20, 21, 2, 19), 21, TwoRecords());
}
// The header promises 20 slots and the file has bytes for 19.
QByteArray FileTooShort() { return QueueFileBytes(HeaderBytes(20, 2, 2, 0), 19, TwoRecords()); }
// What a header zeroed over records looks like: its checksum holds.
QByteArray ZeroedHeaderOverTenRecords() {
  QList<QByteArray> records;
  for (int i = 0; i < 10; ++i) records << NumberedTrade(i).Pack();
  return QueueFileBytes(HeaderBytes(0, 0, 0, 0), 10, records);
}
// A capacity of 0 does not match a file with room for one slot, even when no record was put there.
QByteArray NoSlotsButLonger() { return QueueFileBytes(HeaderBytes(0, 0, 0, 0), 1); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    testing::Values(DamageCase{"checksum_off_by_one", ChecksumOff},
                    DamageCase{"shorter_than_the_header", Short},
                    DamageCase{"head_negative", HeadNegative},
                    DamageCase{"count_negative", CountNegative},
                    DamageCase{"head_plus_count_past_end", PastEnd},
                    DamageCase{"end_past_capacity", EndPastCapacity},
                    DamageCase{"file_shorter_than_capacity", FileTooShort},
                    DamageCase{"zeroed_header_over_ten_records", ZeroedHeaderOverTenRecords},
                    DamageCase{"no_slots_in_a_longer_file", NoSlotsButLonger}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(Queue, SoundFileFromElsewhereIsKeptAsItIs) {
  // Twenty slots are far fewer than a new file gets and leave 18 free, yet opening neither grows
  // nor rewrites the file; growth belongs to the appends.
  const QByteArray original = QueueFileBytes(HeaderBytes(20, 2, 2, 0), 20, TwoRecords());
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"), original);
  {
    auto q = Open();
    EXPECT_EQ(q->Count(), 2);
  }
  EXPECT_EQ(home.ReadBytes(QStringLiteral("Data/ConsTmp.ocd")), original);
  EXPECT_FALSE(QDir(home.File(QStringLiteral("Data/Log"))).exists());
}

TEST_F(Queue, DamagedFileThatCannotBeMovedIsNotReplaced) {
  const QByteArray original = QueueFileBytes(HeaderBytes(20, 2, 2, 0, 1), 20, TwoRecords());
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"), original);
  home.WriteBytes(QStringLiteral("Data/Log"), "a file where the folder should be");
  // Setting the old file aside comes before starting an empty one. When the move fails the open
  // throws, since going on would overwrite the records still in the file.
  EXPECT_THROW(Open(), EMIdData);
  EXPECT_EQ(home.ReadBytes(QStringLiteral("Data/ConsTmp.ocd")), original);
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
}

TEST_F(Queue, FileIsSharedWithNobody) {
  auto first = Open();
  try {
    // The lock refuses a second open even within one process, and the refusal carries the same
    // text as a failed creation.
    TMidData second(QStringLiteral("constmpFile"), Path());
    FAIL() << "a second open of the same file succeeded";
  } catch (const EMIdData& e) {
    EXPECT_EQ(e.Text(), QStringLiteral("文件创建错误："));
  }
  ASSERT_TRUE(first->Append(Rec(1)));
  first.reset();
  EXPECT_EQ(Open()->Count(), 1) << "the lock goes with the file";
}

TEST_F(Queue, FileThatCannotBeCreatedRaisesWithItsErrorCode) {
  try {
    TMidData q(QStringLiteral("x"), home.File(QStringLiteral("NoSuchFolder/ConsTmp.ocd")));
    FAIL() << "created a file in a missing folder";
  } catch (const EMIdData& e) {
    EXPECT_EQ(e.Text(), QStringLiteral("文件创建错误："));
    // ENOENT is 2 on Linux, the number that Message() appends to the text.
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_EQ(e.Message(), QStringLiteral("文件创建错误： (win error code: 2)"));
  }
}

TEST_F(Queue, StoredKeyIsKeptAndReopensUnchanged) {
  {
    auto q = Open();
    ASSERT_TRUE(q->Append(Rec(1)));
    ASSERT_TRUE(q->Append(Rec(2)));
    // Position 1 is the newest record, whose contents are checked on the next open. The rewrite
    // changes its bytes in place, and still the reopened queue must count 2. Position 2 is past
    // the newest and is refused.
    ASSERT_TRUE(q->RewriteKey(1, u"2024010100001000042"));
    EXPECT_FALSE(q->RewriteKey(2, u"beyond the newest"));
  }
  auto q = Open();
  ASSERT_EQ(q->Count(), 2) << "a stored key does not upset the check of the newest record";
  bool ok = false;
  QByteArray rec;
  q->PeekAt(1, ok, rec);
  ASSERT_TRUE(ok);
  TConsQueueRec expected = NumberedTrade(2);
  expected.Key = QStringLiteral("2024010100001000042");
  EXPECT_EQ(rec, expected.Pack());
}

TEST_F(Queue, NewestRecordThatNeverReachedTheDiskIsDropped) {
  // What a power loss during an append can leave: the new header is on the
  // disk, the record's slot still holds what was there before.
  {
    auto q = Open();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(q->Append(Rec(i)));
  }
  QFile f(Path());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Slot 2, the third record, starts at 220 + 991 * 2 = 2202. Zeroing it leaves the header as it
  // was, still counting 3.
  ASSERT_TRUE(f.seek(220 + 991 * 2));
  ASSERT_EQ(f.write(QByteArray(991, '\0')), 991);
  f.close();

  auto q = Open();
  EXPECT_EQ(q->Count(), 2);
  const RawHeader h = ReadRawHeader(Path());
  // The end index steps back with the count, so the next append takes slot 2 again and no blank
  // record is left in the middle.
  EXPECT_EQ(h.EndIndex, 2);
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]")));
  ASSERT_TRUE(q->Append(Rec(4)));
  bool ok = false;
  QByteArray rec;
  q->PeekAt(2, ok, rec);
  EXPECT_EQ(SeqOf(rec), 4);
}

TEST_F(Queue, QueueSaysWhetherItCanKeepRecords) {
  // Ten slots, all taken, and a file that may not grow: the append fails
  // without counting anything, and the queue says it is not working until
  // a write succeeds again.
  QList<QByteArray> records;
  for (int i = 0; i < 10; ++i) records << Rec(i);
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(10, 10, 10, 0), 10, records));
  auto q = Open();
  EXPECT_TRUE(q->Working());

  bool appended = false;
  {
    FileCannotGrow full(Path());
    appended = q->Append(Rec(10));
  }

  EXPECT_FALSE(appended);
  EXPECT_FALSE(q->Working());
  // The failed growth must not reach the header: a capacity larger than the file can back would be
  // treated as damage on the next open. The sum is 10 + 10 + 10 + 0 = 30.
  EXPECT_EQ((RawHeader{10, 10, 10, 0, 30}), ReadRawHeader(Path()));

  // With the limit lifted the same object recovers without being reopened, and the retried record
  // becomes the eleventh.
  ASSERT_TRUE(q->Append(Rec(10)));
  EXPECT_TRUE(q->Working());
  EXPECT_EQ(q->Count(), 11);
}

// A header that lost its capacity while the queue was open (someone zeroed
// it): the next growth writes past what the file holds, never over it.
TEST_F(Queue, GrowthNeverZeroesBytesTheFileHolds) {
  auto q = Open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->Append(Rec(i)));
  {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(100));
    // The 28 bytes cover the five header values and the eight bytes after them. Capacity now reads
    // 0 in the file while three records still sit in their slots.
    ASSERT_EQ(f.write(QByteArray(28, '\0')), 28);
  }
  // Counted from a capacity of 0, 500 slots need 220 + 991 * 500 = 495720 bytes, well inside the
  // file. Zeroing that range as if it were new would wipe the three records.
  ASSERT_TRUE(q->Allocate(500));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadSlot(Path(), i), Rec(i)) << "slot " << i;
  EXPECT_EQ(FileSize(Path()), 9910220) << "the file held the 500 slots already";
}

// The calls a queue makes, with faults on request and a clock of the test's.
class FaultyIo : public TQueueFileIo {
 public:
  ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
    // The queue sees what a failing system call gives: -1 with errno set. The flag is read on each
    // call, so a test can switch the fault on and off while the queue is open.
    if (failReads.load()) {
      errno = EIO;
      return -1;
    }
    return TQueueFileIo::PRead(fd, data, size, offset);
  }
  int DataSync(int fd) override {
    if (failSyncs.load()) {
      errno = EIO;
      return -1;
    }
    return TQueueFileIo::DataSync(fd);
  }
  // Time moves only when a test adds to now, so intervals are exact and no test has to sleep.
  std::chrono::steady_clock::time_point Now() override { return now; }

  std::atomic<bool> failReads{false};
  std::atomic<bool> failSyncs{false};
  std::chrono::steady_clock::time_point now{};
};

class FaultyQueue : public Queue {
 protected:
  std::unique_ptr<TMidData> OpenFaulty() {
    TQueueOptions options;
    options.io = io;
    return std::make_unique<TMidData>(QStringLiteral("constmpFile"), Path(), options);
  }
  // Handed to the queue through the options as a shared pointer, so the test can go on changing
  // faults and clock after the open.
  std::shared_ptr<FaultyIo> io = std::make_shared<FaultyIo>();
};

// One read error must not stop the payments for good: once the file reads
// well again, the queue says so within a re-check interval.
TEST_F(FaultyQueue, ReadErrorIsOverAsSoonAsTheFileReadsWellAgain) {
  auto q = OpenFaulty();
  ASSERT_TRUE(q->Append(Rec(1)));
  io->failReads = true;
  bool ok = true;
  QByteArray rec;
  q->Peek(ok, rec);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(q->Working());
  // Still failing at the next check.
  io->now += TMidData::kRecheckInterval;
  EXPECT_FALSE(q->Working());
  io->failReads = false;
  // Half an interval after the failed check the file is readable again, but Working() still
  // answers from that check. The second half completes the interval and allows a new look at the
  // file.
  io->now += TMidData::kRecheckInterval / 2;
  EXPECT_FALSE(q->Working()) << "checked at most once per interval";
  io->now += TMidData::kRecheckInterval / 2;
  EXPECT_TRUE(q->Working());
  EXPECT_EQ(q->Count(), 1);
}

// The append is promised only once it is on the disk: a sync that fails is
// a failed append, the record is not counted, and no money may be taken
// until the disk takes a write again.
TEST_F(FaultyQueue, AppendWhoseSyncFailsIsNotKept) {
  auto q = OpenFaulty();
  ASSERT_TRUE(q->Append(Rec(1)));
  io->failSyncs = true;
  EXPECT_FALSE(q->Append(Rec(2)));
  EXPECT_EQ(q->Count(), 1);
  // The header in the file is compared as well: if it still counted 2, a reopen could bring back a
  // record whose append was reported as failed.
  EXPECT_EQ(ReadRawHeader(Path()).Count, 1);
  EXPECT_FALSE(q->Working());
  // Reads work throughout this test, so a good read is not enough to recover from a failed write;
  // the queue stays down until a sync succeeds.
  io->now += TMidData::kRecheckInterval;
  EXPECT_FALSE(q->Working()) << "a header that cannot reach the disk is no recovery";
  io->failSyncs = false;
  io->now += TMidData::kRecheckInterval;
  EXPECT_TRUE(q->Working());
  ASSERT_TRUE(q->Append(Rec(2)));
  EXPECT_EQ(q->Count(), 2);
}

// A new archive every start day: only what is written takes disk, while
// the pending queue keeps its space, so an append never meets a full disk.
TEST_F(Queue, SparseQueueTakesDiskOnlyForWrittenSlots) {
  TQueueOptions sparse;
  sparse.sparse = true;
  const QString archive = home.File(QStringLiteral("Data/ConsData20240102.ocd"));
  auto a = std::make_unique<TMidData>(QStringLiteral("consdateFile"), archive, sparse);
  auto p = Open();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &st), 0);
  EXPECT_EQ(st.st_size, 9910220);
  // st_blocks counts units of 512 bytes, so this is the space really taken, as opposed to the
  // length in st_size. Staying under 1 MiB means that unwritten slots are holes.
  EXPECT_LT(int64_t{st.st_blocks} * 512, 1 << 20) << "a sparse file of 9.9 MB";
  ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
  EXPECT_GE(int64_t{st.st_blocks} * 512, int64_t{9910220}) << "the pending queue is allocated";

  // Grown the same way: a full archive of ten slots gets 500 more.
  a.reset();
  QList<QByteArray> records;
  for (int i = 0; i < 10; ++i) records << Rec(i);
  home.WriteBytes(QStringLiteral("Data/ConsData20240102.ocd"),
                  QueueFileBytes(HeaderBytes(10, 10, 10, 0), 10, records));
  a = std::make_unique<TMidData>(QStringLiteral("consdateFile"), archive, sparse);
  ASSERT_TRUE(a->Append(Rec(10)));
  EXPECT_EQ(ReadRawHeader(archive).Capacity, 1010);
  EXPECT_EQ(FileSize(archive), 220 + 991LL * 1010);
  ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &st), 0);
  // Eleven of the 1010 slots are in use. Staying under the size of 100 slots shows that growth
  // added holes and not written zeros.
  EXPECT_LT(int64_t{st.st_blocks} * 512, 220 + 991LL * 100);
  for (int i = 0; i <= 10; ++i) {
    bool ok = false;
    QByteArray rec;
    a->PeekAt(i, ok, rec);
    ASSERT_TRUE(ok);
    EXPECT_EQ(SeqOf(rec), i);
  }
}

// ---- a trade and its details as one unit ----

class QueueUnit : public Queue {
 protected:
  QByteArray File() const { return home.ReadBytes(QStringLiteral("Data/ConsTmp.ocd")); }
  static std::vector<QByteArray> Numbered(int from, int count) {
    std::vector<QByteArray> unit;
    for (int i = from; i < from + count; ++i) unit.push_back(Rec(i));
    return unit;
  }
  // Overwrites slot i with zeros, as a disk that never got it.
  void LoseSlot(int slot) {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(QueueSlotOffset(slot)));
    ASSERT_EQ(f.write(QByteArray(kQueueRecordSize, '\0')), kQueueRecordSize);
  }
  // Reads by position from Head, oldest first, so the result can be compared directly with what
  // Numbered() gives.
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
};

TEST_F(QueueUnit, ATradeAndItsDetailsGoInWithOneHeader) {
  const QByteArray trade = FixtureRecord(QStringLiteral("trade_record.hex"));
  const QByteArray detail = FixtureRecord(QStringLiteral("detail_record.hex"));
  auto q = Open();
  // The header below reads capacity 10000, end 3, count 3 and head 0, with 16 27 for their sum,
  // 10006. The check data follows at byte 120 and ends in 3, the number of slots in this unit.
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
    ASSERT_TRUE(q->Append(Rec(1)));
    ASSERT_TRUE(q->Append(Rec(2)));
    ASSERT_TRUE(q->Remove(1));
    ASSERT_TRUE(q->AppendUnit(Numbered(3, 4)));
    ASSERT_TRUE(q->Append(Rec(7)));
    // Records 8 and 9 go into slots 7 and 8. Head is 1 after the Remove, so position 6 in the
    // RewriteKey below is slot 7.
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
  // Nine slots were written and one record removed: 10000 + 9 + 8 + 1 = 10018.
  EXPECT_EQ(ReadRawHeader(Path()), (RawHeader{10000, 9, 8, 1, 10018}));
  EXPECT_FALSE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
}

TEST_F(QueueUnit, RefusedUnitsWriteNothing) {
  auto q = Open();
  ASSERT_TRUE(q->Append(Rec(1)));
  const QByteArray before = File();
  std::vector<QByteArray> shortOne = Numbered(2, 3);
  // The badly sized records sit second and third, behind good ones, so the whole unit has to be
  // checked before its first slot is written.
  shortOne[1].chop(1);
  std::vector<QByteArray> longOne = Numbered(2, 3);
  longOne[2].append('\0');
  EXPECT_FALSE(q->AppendUnit({}));
  EXPECT_FALSE(q->AppendUnit(shortOne));
  EXPECT_FALSE(q->AppendUnit(longOne));
  EXPECT_EQ(File(), before);
  EXPECT_TRUE(q->Working()) << "a refused call is no fault of the file";
}

struct UnitGrowthCase {
  int capacity;
  int held;
  int unit;
  int grown;  // capacity afterwards
};

void PrintTo(const UnitGrowthCase& c, std::ostream* os) {
  *os << c.unit << " onto " << c.held << " of " << c.capacity;
}

class QueueUnitGrowth : public QueueUnit, public testing::WithParamInterface<UnitGrowthCase> {};

TEST_P(QueueUnitGrowth, AUnitThatDoesNotFitGrowsTheFileFirst) {
  const UnitGrowthCase c = GetParam();
  QList<QByteArray> records;
  for (int i = 0; i < c.held; ++i) records << Rec(i);
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(c.capacity, c.held, c.held, 0), c.capacity, records));
  auto q = Open();
  ASSERT_TRUE(q->AppendUnit(Numbered(c.held, c.unit)));
  const RawHeader h = ReadRawHeader(Path());
  // For 700 records and 10 slots, two steps give 1010 and room for the unit; 310 are then left, so
  // a third makes 1510. With 1200 slots the same unit fits, but exactly 500 remain and one step is
  // added.
  EXPECT_EQ(h.Capacity, c.grown);
  EXPECT_EQ(h.Count, c.held + c.unit);
  EXPECT_EQ(FileSize(Path()), QueueSlotOffset(c.grown));
  EXPECT_EQ(Held(*q), Numbered(0, c.held + c.unit));
}

// Growth comes in steps of 500: as many as the unit needs, then one more
// when 500 or fewer slots are left.
INSTANTIATE_TEST_SUITE_P(Cases, QueueUnitGrowth,
                         testing::Values(UnitGrowthCase{10, 8, 5, 1010},
                                         UnitGrowthCase{10, 0, 700, 1510},
                                         UnitGrowthCase{1200, 0, 5, 1200},
                                         UnitGrowthCase{1200, 0, 700, 1700},
                                         UnitGrowthCase{10, 10, 1, 1010}));

TEST_F(QueueUnit, AUnitPartlyLostToAPowerFailureGoesWhole) {
  // The header of the unit reached the disk, one of its slots did not.
  for (int lost = 2; lost <= 4; ++lost) {
    // Each round starts from a new file; the queue of the round before was closed when its loop
    // body ended.
    QFile::remove(Path());
    {
      auto q = Open();
      ASSERT_TRUE(q->AppendUnit(Numbered(0, 2)));
      ASSERT_TRUE(q->AppendUnit(Numbered(2, 3)));
    }
    LoseSlot(lost);
    // Cleared so that the error looked for below must come from this open and not from an earlier
    // one.
    log.clear();
    auto q = Open();
    EXPECT_EQ(Held(*q), Numbered(0, 2)) << "slot " << lost << " lost";
    // The whole unit is given up, even its two intact slots: the end goes from 5 back to 2.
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
    ASSERT_TRUE(q->Append(Rec(3)));
  }
  // Slot 3 is the single record appended last. The check covers just that slot, so the unit of
  // three before it stays.
  LoseSlot(3);
  auto q = Open();
  EXPECT_EQ(Held(*q), Numbered(0, 3));
  // A unit the writer has begun to take out was whole on the disk.
  ASSERT_TRUE(q->AppendUnit(Numbered(10, 3)));
  // The new unit took slots 3 to 5. Removing four records takes 0 to 2 and the unit's first, which
  // moves Head to 4 and leaves slots 4 and 5.
  ASSERT_TRUE(q->Remove(4));
  q.reset();
  // Slot 5 belongs to the last append, but that unit's first slot is already behind Head, so the
  // open leaves the two remaining records counted although one now holds zeros.
  LoseSlot(5);
  q = Open();
  EXPECT_EQ(q->Count(), 2);
}

TEST_F(QueueUnit, AUnitTheFileCannotTakeLeavesTheQueueAsItWas) {
  QList<QByteArray> records;
  for (int i = 0; i < 8; ++i) records << Rec(i);
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(10, 8, 8, 0), 10, records));
  auto q = Open();
  const QByteArray before = File();
  bool appended = false;
  {
    // Two slots are free; the unit needs three and the file may not grow.
    FileCannotGrow full(Path());
    appended = q->AppendUnit(Numbered(8, 3));
  }
  EXPECT_FALSE(appended);
  EXPECT_FALSE(q->Working());
  // The comparison is byte for byte: not even the two records that would have fitted may be
  // written.
  EXPECT_EQ(File(), before);
  ASSERT_TRUE(q->AppendUnit(Numbered(8, 3)));
  EXPECT_EQ(Held(*q), Numbered(0, 11));
}

TEST(QueueUnitCrc, OfOneRecordIsTheRecordsOwn) {
  const QByteArray a = NumberedTrade(1).Pack();
  const QByteArray b = NumberedTrade(2).Pack();
  const QByteArrayView one[] = {a};
  // A check over one record equals that record's own, so a unit of one and a single append give
  // the same value.
  EXPECT_EQ(QueueRecordsCrc(one), QueueRecordCrc(a));
  const QByteArrayView two[] = {a, b};
  const QByteArrayView swapped[] = {b, a};
  // Order counts: the same two records swapped give another value, so the check notices slots that
  // changed places.
  EXPECT_NE(QueueRecordsCrc(two), QueueRecordsCrc(swapped));
}

}  // namespace
