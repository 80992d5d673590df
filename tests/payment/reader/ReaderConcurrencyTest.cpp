// The library keeps one state for the process, so calls into it never
// overlap, whichever reader and thread they come from; the message list is
// written by its own thread while the reader adds to it.
#include "payment/reader/TovkReader.h"

#include "Public/AppRunClass.h"
#include "Public/InstallKeys.h"
#include "payment/reader/SimLibrary.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ReaderConcurrency, LibraryCallsNeverOverlap) {
  TestHome home;
  TInstallKeys keys;
  keys.Set(kKeyCardDefaultSector, QStringLiteral("A0A1A2A3A4A5"));
  SetInstallKeys(keys);
  SimLibrary sim;
  sim.Control({{"card", {{"present", true}, {"balance", 100000}}}, {"delayMs", 1}});
  constexpr int kThreads = 3;
  constexpr int kPayments = 10;
  std::vector<std::unique_ptr<payment::TTovkReader>> readers;
  for (int t = 0; t < kThreads; ++t) {
    // A port each: closing one reader's port must not close the others'.
    readers.push_back(std::make_unique<payment::TTovkReader>(
        3 + t, payment::TCardReaderLibrary::Load(SimLibrary::Path())));
    // glibc's local-time conversion locks inside glibc, where the sanitizer
    // cannot see it; a fixed clock keeps that out of this test.
    readers.back()->SetClock([] { return QDateTime(QDate(2024, 3, 15), QTime(12, 0)); });
  }
  {
    std::vector<std::jthread> threads;
    for (auto& reader : readers) {
      threads.emplace_back([r = reader.get()] {
        for (int i = 0; i < kPayments; ++i) {
          EXPECT_TRUE(r->ReadCard(false));
          EXPECT_EQ(r->Pay(Money::FromCents(10)), payment::kPayDone);
        }
      });
    }
  }
  readers.clear();
  EXPECT_EQ(sim.State()["maxInFlight"], 1);
  const auto writes = sim.CallsOf("WriteICCardMessage");
  EXPECT_EQ(writes.size(), static_cast<size_t>(kThreads * kPayments));
  for (const auto& w : writes) EXPECT_EQ(w["result"], 3);
  SetInstallKeys(TInstallKeys());
}

TEST(ReaderConcurrency, TheListIsWrittenWhileLinesArrive) {
  TestHome home;
  {
    payment::TReaderLog log(home.File(QStringLiteral("log.txt")), std::chrono::milliseconds(1));
    std::jthread writer([&log] {
      for (int i = 0; i < 3000; ++i) log.Add(QString::number(i), QStringLiteral("line %1").arg(i % 7));
    });
    for (int i = 0; i < 50; ++i) (void)log.Lines();
  }
  const QByteArray file = home.ReadBytes(QStringLiteral("log.txt"));
  EXPECT_TRUE(file.endsWith("2999 - line 3\r\n")) << file.right(40).toStdString();
  EXPECT_EQ(file.count("\r\n"), payment::TReaderLog::kMaxLines);
}

}  // namespace
