/*
 * Four threads keep reading two fields through Para() while the main thread saves sixty times with
 * both set to the same letter, so unequal fields can only come from a mixed read.
 */
#include "Public/AppRunClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/TestHome.h"

// Readers hold whole snapshots: while saves replace the settings, a reader
// never sees half of one save and half of another.
TEST(SettingsConcurrency, ReadersSeeWholeSnapshots) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nsPosID=A\nsReaderPort=A\n"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // p holds one snapshot for both reads; calling Para() for each field could straddle a save
        // and count a false tear.
        const auto p = ctx.Para();
        if (p->sPosID != p->sReaderPort) torn.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    TRunPara edit = *ctx.Para();
    // i ends at 59, which is odd, so the last save writes B.
    edit.sPosID = edit.sReaderPort = (i % 2) ? QStringLiteral("B") : QStringLiteral("A");
    ASSERT_TRUE(ctx.SaveRunPara(QStringLiteral("sysSet"), edit));
  }
  done.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  TAppRunClass reread;
  ASSERT_TRUE(reread.LoadSysPara());
  EXPECT_EQ(reread.Para()->sPosID, QStringLiteral("B"));
}
