#include "datastore/queue/FileParms.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/queue/QueueTestSupport.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>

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
  EXPECT_EQ(FileSize(home.File(QStringLiteral("Data/ConsTmp.ocd"))), 9910220);
}

TEST(RecordQueues, NoQueuesWhenDataCannotHoldThem) {
  TestHome home;
  std::vector<QString> lines;
  SetDebugSink([&](QStringView line) { lines.push_back(line.toString()); });
  home.WriteBytes(QStringLiteral("Data"), "not a folder");
  EXPECT_FALSE(OpenRecordQueues());
  ResetDebugSink();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().contains(QStringLiteral("[ERROR]")));
}

TEST(RecordQueues, ReopeningAQueueClosesTheOldOneFirst) {
  TestHome home;
  QDir().mkpath(TFilePath::DataPath());
  TFileParms parms;
  ASSERT_TRUE(parms.OpenTmpFile(QStringLiteral("cons"), TFilePath::ConsTmpFile()));
  ASSERT_TRUE(parms.TmpFile()->Append(NumberedTrade(1).Pack()));
  // The file is locked by the queue being replaced; that must not stop it.
  ASSERT_TRUE(parms.OpenTmpFile(QStringLiteral("cons"), TFilePath::ConsTmpFile()));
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

}  // namespace
