// What the abstract reader gives every reader, the payment thread's fakes
// included: the message list with its stamps and last error, the base read
// and the configuration slot.
#include "payment/reader/CardBase.h"

#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class ScriptedReader : public payment::TCardBase {
 public:
  ScriptedReader() : TCardBase(0) {}
  bool OpenComport() override { return true; }
  void CloseComport() override {}
  bool SelectCard() override { return false; }
  int Pay(Money) override { return payment::kPayNotRead; }
  void Fill() {
    FCardNo = QStringLiteral("10001");
    FPhysicalNo = QStringLiteral("305419896");
    FBalance = Money::FromCents(500);
    FName = QStringLiteral("张三");
    FTimes = 3;
  }
};

TEST(CardBase, MessagesAreStampedAndErrorsBecomeTheLastMessage) {
  TestHome home;
  {
    ScriptedReader reader;
    reader.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); });
    reader.AddMsg(QStringLiteral("ReadPhysical Error."), 2);
    reader.AddMsg(QStringLiteral("OpenComport Success - Comport is COM3."), 0);
    EXPECT_EQ(reader.LastMessage(), QStringLiteral("ReadPhysical Error."));
    EXPECT_EQ(reader.Messages(),
              QStringList({"20240305.070809 - ReadPhysical Error.",
                           "20240305.070809 - OpenComport Success - Comport is COM3."}));
  }
  EXPECT_EQ(home.ReadBytes(QStringLiteral("TOVKReaderLog.txt")),
            QByteArray("20240305.070809 - ReadPhysical Error.\r\n"
                       "20240305.070809 - OpenComport Success - Comport is COM3.\r\n"));
}

TEST(CardBase, TheBaseReadClearsTheCardAndReadsNothing) {
  TestHome home;
  ScriptedReader reader;
  reader.Fill();
  EXPECT_FALSE(reader.LoadConfig());
  EXPECT_FALSE(reader.ReadCard(true));
  EXPECT_EQ(reader.CardNo(), QString());
  EXPECT_EQ(reader.PhysicalNo(), QString());
  EXPECT_EQ(reader.Balance(), Money());
  EXPECT_EQ(reader.Name(), QString());
  EXPECT_EQ(reader.Times(), 3);  // the use counter is not the base read's
}

}  // namespace
