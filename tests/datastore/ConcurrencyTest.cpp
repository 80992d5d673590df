#include "DbFixture.h"

#include "Public/LogUtils.h"
#include "datastore/BAWLists.h"
#include "datastore/Waress.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <barrier>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class QuietDebug {
 public:
  QuietDebug() { SetDebugSink({}); }
  ~QuietDebug() { ResetDebugSink(); }
};

}  // namespace

// Another terminal (here: another connection) inserting between our insert
// and our identity read must not hand us its row.
TEST(Concurrency, TheIdentityOfANewRowIsOurs) {
  QuietDebug quiet;
  DbHome home;
  auto pool = home.MakePool();
  const auto main = std::this_thread::get_id();
  std::atomic<bool> interleaved{false};
  pool->SetAfterRunHook([&](const QString& sql) {
    if (std::this_thread::get_id() != main || !sql.startsWith(u"insert into [T_B_BAWList]")) {
      return false;
    }
    std::thread other([&] {
      TPoolLease conn = pool->GetConnection();
      int64_t id = 0;
      interleaved = conn && conn->SQLInsert(
                                QStringLiteral("insert into [T_B_BAWList] ([fCardNo]) values (?)"),
                                {QStringLiteral("other")}, id);
    });
    other.join();
    return false;
  });

  TBAWLists cards(pool);
  TBAWListItem card{0, QStringLiteral("k"), QStringLiteral("ours"), 0, 0, 0};
  ASSERT_TRUE(cards.Add(card));
  ASSERT_TRUE(interleaved);
  EXPECT_EQ(home.Scalar(
                QStringLiteral("select fCardNo from T_B_BAWList where fCode = %1").arg(card.Code)),
            "ours");
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_B_BAWList")), "2");
}

// Four threads look dishes up while the catalogue is re-synced and reloaded;
// every copy they get is a whole dish of one version.
TEST(Concurrency, FindsDuringResyncSeeWholeDishes) {
  QuietDebug quiet;
  DbHome home;
  auto pool = home.MakePool();
  constexpr int kDishes = 200;
  auto fill = [&](int version) {
    QStringList statements{QStringLiteral("delete from T_B_Dish")};
    for (int i = 0; i < kDishes; ++i) {
      // Every other version drops the odd dishes.
      if (version % 2 == 1 && i % 2 == 1) continue;
      statements << QStringLiteral(
                        "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, "
                        "fupdatetime) values ('%1', 'n-%1-v%2', %2, 'g-%1', "
                        "'2024-01-01 00:00:%3.000')")
                        .arg(i)
                        .arg(version)
                        .arg(version % 60, 2, 10, QChar(u'0'));
    }
    home.Exec(statements);
  };
  fill(0);
  Twaress waress(pool);
  ASSERT_TRUE(waress.LoadFromDB());

  std::atomic<bool> stop{false};
  std::atomic<int> broken{0}, found{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      while (!stop.load()) {
        const QString id = QString::number(rng() % kDishes);
        const auto dish = (rng() % 2) ? waress.Find(id, Twaress::kByDishID)
                                      : waress.Find(QStringLiteral("g-") + id, Twaress::kByGuid);
        if (!dish) continue;
        ++found;
        const QString version = dish->DishName.section(u'-', 2);
        if (dish->DishID != id || !dish->DishName.startsWith(QStringLiteral("n-") + id + u'-') ||
            QStringLiteral("v") + QString::number(dish->DishPrice.Raw() / Money::kScale) !=
                version) {
          ++broken;
        }
        waress.Count();
      }
    });
  }
  for (int version = 1; version <= 12; ++version) {
    fill(version);
    int u, a, d;
    if (version % 3 == 0) {
      EXPECT_TRUE(waress.LoadFromDB());
    } else {
      waress.CheckSync(u, a, d);
    }
    EXPECT_EQ(waress.Count(), version % 2 == 1 ? kDishes / 2 : kDishes);
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_GT(found.load(), 0);
}

// Leases on several threads at once: each opens its own session.
TEST(Concurrency, LeasesFromFourThreads) {
  QuietDebug quiet;
  DbHome home;
  auto pool = home.MakePool();
  home.Exec({"insert into T_B_Dish (fDishID) values ('001')"});
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        TPoolLease conn = pool->GetConnection();
        TResultSet rows;
        if (!conn || !conn->SQLQuery(QStringLiteral("select count(*) from T_B_Dish"), rows) ||
            rows.Int(0, 0) != 1) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pool->BusyCount(), 0);
  EXPECT_LE(pool->Count(), 4);
}

// A server that accepts the connection and never answers: the connect waits
// for its login time-out, and meanwhile the pool's list stays free for
// others; afterwards new leases fail at once instead of waiting again.
TEST(Concurrency, AHangingConnectHoldsNoLockAndIsNotRepeated) {
  LocalSocket silent(true);
  ASSERT_GT(silent.port, 0);
  TestHome home;
  TADOConnectionPool pool(3);
  pool.SetConnParam(ServerAt(silent.port));
  std::atomic<bool> done{false};
  std::thread leaser([&] {
    TPoolLease lease = pool.GetConnection();
    EXPECT_FALSE(lease);
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(done.load());
  QElapsedTimer timer;
  timer.start();
  // Far below the 10 s the hanging connect takes, with room for a busy
  // machine.
  EXPECT_EQ(pool.Count(), 1);  // takes the list lock
  EXPECT_LT(timer.elapsed(), 2000);
  leaser.join();
  timer.restart();
  EXPECT_FALSE(pool.GetConnection());
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_EQ(pool.Count(), 0);
}

// Eight threads take a lease each at the same moment and hold it while all
// the others hold theirs, round after round: no connection is ever lent to
// two of them, and each lease works on its own thread.
TEST(Concurrency, LeasesTakenAtOnceAreNeverShared) {
  QuietDebug quiet;
  DbHome home;
  auto pool = home.MakePool();
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  std::barrier sync(kThreads);
  std::vector<TADOPoolConnection*> held(kThreads);
  std::atomic<int> shared{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        TPoolLease lease = pool->GetConnection();
        TResultSet rows;
        if (!lease || !lease->SQLQuery(QStringLiteral("select count(*) from T_B_Dish"), rows)) {
          failed.fetch_add(1);
        }
        held[static_cast<size_t>(t)] = lease.get();
        // Everybody holds a lease now.
        sync.arrive_and_wait();
        for (int other = 0; other < kThreads; ++other) {
          if (other != t && lease && held[static_cast<size_t>(other)] == lease.get()) {
            shared.fetch_add(1);
          }
        }
        sync.arrive_and_wait();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(shared.load(), 0);
  EXPECT_LE(pool->Count(), kThreads);
  EXPECT_EQ(pool->BusyCount(), 0);
}
