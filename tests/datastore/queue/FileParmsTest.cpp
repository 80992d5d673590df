/*
 * Exercises opening, replacing and ageing-out of the on-disk record queues, working on real files
 * under a TestHome. The first tests go through OpenRecordQueues or TFileParms and look at mutex
 * names, paths, the working state and what a failed open leaves behind. The parameterized part
 * fills Data/ with nine files, runs DeleteOldArchiveQueues once with a fixed date and compares the
 * names that remain. Tests that capture log lines bind a debug sink to a local vector and must
 * reset it before that vector goes out of scope.
 */
#include "datastore/queue/FileParms.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/queue/QueueTestSupport.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace {

TEST(RecordQueues, ContextOpensArchiveAndPendingQueueUnderTheConsNames) {
  TestHome home;
  auto parms = OpenRecordQueues();
  ASSERT_TRUE(parms);
  ASSERT_TRUE(parms->DateFile());
  ASSERT_TRUE(parms->TmpFile());
  EXPECT_EQ(parms->DateFile()->MutexName(), QStringLiteral("consdateFile"));
  EXPECT_EQ(parms->TmpFile()->MutexName(), QStringLiteral("constmpFile"));
  EXPECT_EQ(parms->DateFile()->FileName(),
            home.File(QStringLiteral("Data/ConsData") + QDate::currentDate().toString(u"yyyyMMdd") +
                      QStringLiteral(".ocd")));
  EXPECT_EQ(parms->TmpFile()->FileName(), home.File(QStringLiteral("Data/ConsTmp.ocd")));
  EXPECT_FALSE(parms->BadFile()) << "the dead-letter queue is made only when needed";
  EXPECT_TRUE(parms->Working());
  // A new queue file is 220 bytes ahead of the slots plus 10000 slots of 991 bytes: 220 + 9910000
  // = 9910220.
  EXPECT_EQ(FileSize(home.File(QStringLiteral("Data/ConsTmp.ocd"))), 9910220);
}

TEST(RecordQueues, NoQueuesWhenDataCannotHoldThem) {
  TestHome home;
  std::vector<QString> lines;
  SetDebugSink([&](QStringView line) { lines.push_back(line.toString()); });
  // A plain file named Data takes the place of the folder, so no queue file can be made under it.
  // The failure has to come back as an empty result with an error as the last log line, not as an
  // exception.
  home.WriteBytes(QStringLiteral("Data"), "not a folder");
  EXPECT_FALSE(OpenRecordQueues());
  ResetDebugSink();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().contains(QStringLiteral("[ERROR]")));
}

TEST(RecordQueues, ReopeningAQueueClosesTheOldOneFirst) {
  TestHome home;
  // OpenTmpFile needs the folder to exist already; FailedOpenPassesItsErrorAndLeavesTheQueueAbsent
  // leaves this step out and gets the exception.
  QDir().mkpath(TFilePath::DataPath());
  TFileParms parms;
  ASSERT_TRUE(parms.OpenTmpFile(QStringLiteral("cons"), TFilePath::ConsTmpFile()));
  ASSERT_TRUE(parms.TmpFile()->Append(NumberedTrade(1).Pack()));
  // The file is locked by the queue being replaced; that must not stop it.
  ASSERT_TRUE(parms.OpenTmpFile(QStringLiteral("cons"), TFilePath::ConsTmpFile()));
  // A count of 1 shows that the record appended through the replaced queue was read back from the
  // file.
  EXPECT_EQ(parms.TmpFile()->Count(), 1);
  ASSERT_TRUE(parms.OpenBadFile(QStringLiteral("cons"), ConsBadFileName()));
  EXPECT_EQ(parms.BadFile()->MutexName(), QStringLiteral("consbadFile"));
  EXPECT_EQ(parms.BadFile()->FileName(), home.File(QStringLiteral("Data/ConsBad.ocd")));
}

TEST(RecordQueues, FailedOpenPassesItsErrorAndLeavesTheQueueAbsent) {
  TestHome home;
  TFileParms parms;
  EXPECT_FALSE(parms.Working());
  EXPECT_THROW(parms.OpenTmpFile(QStringLiteral("cons"), TFilePath::ConsTmpFile()), EMIdData);
  EXPECT_FALSE(parms.TmpFile());
  EXPECT_FALSE(parms.Working());
}

struct KeepCase {
  // An archive goes when its age in days is greater than this; 0 turns the deletion off.
  int keepDays;
  const char* kept;  // the files left, in name order
};
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.keepDays << "_days"; }
class ArchiveCleanUp : public testing::TestWithParam<KeepCase> {};

// Archives older than the days kept go, on the day the start-up says it is;
// other files of Data/ stay whatever their names.
TEST_P(ArchiveCleanUp, DeletesArchivesOlderThanTheDaysKept) {
  TestHome home;
  // ConsData2024.ocd has too few digits and ConsData20240101.ocd.bak has a further suffix, so
  // neither counts as an archive although both begin like one.
  for (const char* name : {"ConsData20240101.ocd", "ConsData20240301.ocd", "ConsData20240330.ocd",
                           "ConsData20240331.ocd", "ConsTmp.ocd", "ConsBad.ocd", "ConsData2024.ocd",
                           "ConsData20240101.ocd.bak", "Velmora.db"}) {
    home.WriteBytes(QStringLiteral("Data/") + QLatin1String(name), "x");
  }
  QDir().mkpath(home.File(QStringLiteral("Data/Log")));
  // A dated name one folder down, in the form that files set aside as damaged get: the clean-up
  // must not descend into Data/Log.
  home.WriteBytes(QStringLiteral("Data/Log/20240101120000ConsData20240101.ocd"), "x");
  std::vector<QString> lines;
  SetDebugSink([&](QStringView line) { lines.push_back(line.toString()); });
  const QDate today(2024, 3, 31);
  const int deleted =
      DeleteOldArchiveQueues(home.File(QStringLiteral("Data")), today, GetParam().keepDays);
  ResetDebugSink();
  const QStringList left =
      QDir(home.File(QStringLiteral("Data"))).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left.join(u',').toStdString(), GetParam().kept);
  // The return value has to match what is gone: with 29 days kept, two archives go and seven of
  // the nine names are left.
  EXPECT_EQ(deleted, 9 - left.size());
  int logged = 0;
  for (const QString& l : lines) logged += l.contains(QStringLiteral("ConsData")) ? 1 : 0;
  EXPECT_EQ(logged, deleted) << "a line for each file";
  EXPECT_TRUE(
      QFileInfo::exists(home.File(QStringLiteral("Data/Log/20240101120000ConsData20240101.ocd"))));
}

// A file exactly as old as the limit stays, so 90 keeps the January archive and 89 drops it. 29
// also drops the one of 1 March, and 1 still keeps that of the day before.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveCleanUp,
    testing::Values(
        // 2024-01-01 is exactly 90 days before, 2024-03-01 exactly 30.
        KeepCase{90,
                 "ConsBad.ocd,ConsData2024.ocd,ConsData20240101.ocd,ConsData20240101.ocd.bak,"
                 "ConsData20240301.ocd,ConsData20240330.ocd,ConsData20240331.ocd,ConsTmp.ocd,"
                 "Velmora.db"},
        KeepCase{89,
                 "ConsBad.ocd,ConsData2024.ocd,ConsData20240101.ocd.bak,ConsData20240301.ocd,"
                 "ConsData20240330.ocd,ConsData20240331.ocd,ConsTmp.ocd,Velmora.db"},
        KeepCase{29,
                 "ConsBad.ocd,ConsData2024.ocd,ConsData20240101.ocd.bak,ConsData20240330.ocd,"
                 "ConsData20240331.ocd,ConsTmp.ocd,Velmora.db"},
        KeepCase{1,
                 "ConsBad.ocd,ConsData2024.ocd,ConsData20240101.ocd.bak,ConsData20240330.ocd,"
                 "ConsData20240331.ocd,ConsTmp.ocd,Velmora.db"},
        KeepCase{0,
                 "ConsBad.ocd,ConsData2024.ocd,ConsData20240101.ocd,ConsData20240101.ocd.bak,"
                 "ConsData20240301.ocd,ConsData20240330.ocd,ConsData20240331.ocd,ConsTmp.ocd,"
                 "Velmora.db"}));

}  // namespace
