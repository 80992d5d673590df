/*
 * Lets two threads write their own key of one INI file 150 times each while a third keeps loading
 * it, then checks the last values and that no load went wrong.
 */
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/TestHome.h"

namespace ProfileIni = platform::ProfileIni;

// Two threads writing different keys of one file must both survive, and a
// reader must never see a half-written file.
TEST(ProfileIniConcurrency, WritersOfDifferentKeysBothSurvive) {
  TestHome home;
  const QString path = home.File(QStringLiteral("SYSTEM.INI"));
  // Written before the reader starts, so every load has to find it; a missing anchor means the
  // file was read half-written.
  ASSERT_TRUE(ProfileIni::WriteString(path, u"SYSTEM", u"anchor", u"1"));
  constexpr int kRounds = 150;
  std::atomic<bool> done{false};
  std::atomic<int> broken{0};
  std::thread reader([&] {
    while (!done.load()) {
      const auto doc = ProfileIni::Load(path);
      if (!doc || doc->ReadString(u"SYSTEM", u"anchor") != u"1") broken.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (const char16_t* key : {u"a", u"b"}) {
    // The key is captured by value, as the loop variable changes while the thread runs.
    writers.emplace_back([&, key] {
      for (int i = 1; i <= kRounds; ++i) {
        ASSERT_TRUE(ProfileIni::WriteString(path, u"SYSTEM", key, QString::number(i)));
      }
    });
  }
  // The reader is stopped only after the writers end, so it covers all their writes.
  for (auto& t : writers) t.join();
  done.store(true);
  reader.join();
  const auto doc = ProfileIni::Load(path);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->ReadInteger(u"SYSTEM", u"a", 0), kRounds);
  EXPECT_EQ(doc->ReadInteger(u"SYSTEM", u"b", 0), kRounds);
  EXPECT_EQ(broken.load(), 0);
}
