/*
 * Checks how TNetCheckThread turns the server setting into an address and how its probes drive the
 * global flag bDBHostOnline. The address rules are tested through the static HostFor with a
 * resolver that notes its questions. The thread tests pass in a probe function and an interval of
 * their own, count the probes, and end the thread by leaving the block it is declared in. As the
 * flag is shared by the whole process, tests that depend on it set it first.
 */
#include "datastore/NetCheckThread.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct HostCase {
  const char* name;
  const char* server;
  const char* host;
  const char* asked;  // what the resolver was asked, "" when it was not
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }
class NetCheckHost : public testing::TestWithParam<HostCase> {};

TEST_P(NetCheckHost, SettingNamesTheAddressToProbe) {
  QStringList asked;
  // Knows a single name, in capitals, and answers anything else with an empty string. Since it
  // notes each question, the joined list also shows a lookup made twice or made needlessly.
  auto resolver = [&](const QString& name) {
    asked << name;
    return name == u"DBHOST" ? QStringLiteral("10.0.0.7") : QString();
  };
  EXPECT_EQ(TNetCheckThread::HostFor(QLatin1String(GetParam().server), resolver),
            QLatin1String(GetParam().host));
  EXPECT_EQ(asked.join(u','), QLatin1String(GetParam().asked));
}

// Addresses and the two local spellings pass without a lookup, and 10.1 stays as written because
// inet_addr accepts short forms. Names are put in capitals before they are looked up: dbhost is
// asked as DBHOST. An unknown name gives an empty host.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetCheckHost,
    testing::Values(HostCase{"empty", "", "", ""}, HostCase{"dot", ".", "127.0.0.1", ""},
                    HostCase{"local", "(local)", "127.0.0.1", ""},
                    HostCase{"short_address", "10.1", "10.1", ""},
                    HostCase{"address", "192.168.1.20", "192.168.1.20", ""},
                    // inet_addr's error value is no address: it is looked up as a name
                    HostCase{"broadcast", "255.255.255.255", "", "255.255.255.255"},
                    HostCase{"name", "dbhost", "10.0.0.7", "DBHOST"},
                    HostCase{"unknown_name", "nowhere", "", "NOWHERE"}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST(NetCheck, HostIsOfflineAfterFiveFailedProbesInARowAndBackOnTheNextSuccess) {
  // Each probe first notes the flag the previous one left.
  const std::vector<bool> answers = {false, false, false, false, true, false,
                                     false, false, false, false, true, true};
  std::mutex lock;
  std::vector<bool> flags;
  std::atomic<size_t> calls{0};
  auto probe = [&](const QString& host) {
    EXPECT_EQ(host, "127.0.0.1");
    const size_t i = calls.fetch_add(1);
    std::lock_guard guard(lock);
    // The flag is read on entry, so entry k of flags is the state after probe k. One probe beyond
    // the twelve answers is needed to see what the last of them left.
    if (i > 0 && i <= answers.size()) flags.push_back(bDBHostOnline.load());
    // Probe 7 lies inside the run of five; if an exception did not count as a failure, the host
    // would not go offline after probe 9.
    if (i == 7) throw std::runtime_error("a probe that throws counts as a failure");
    return i < answers.size() ? bool(answers[i]) : true;
  };
  bDBHostOnline.store(true);
  {
    TNetCheckThread check(false, QStringLiteral("."), nullptr, probe, std::chrono::milliseconds(1));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The time limit keeps a thread that has stopped probing from hanging the test; the comparison
    // of the flags then fails instead.
    while (calls.load() <= answers.size() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::lock_guard guard(lock);
  // The single false is entry 9, the state after the fifth failure in a row; probe 10 turns it
  // back to true.
  const std::vector<bool> expected = {true, true, true, true,  true, true,
                                      true, true, true, false, true, true};
  EXPECT_EQ(flags, expected);
  bDBHostOnline.store(true);
}

TEST(NetCheck, NoHostNoProbeAndStopIsImmediate) {
  std::atomic<int> calls{0};
  const auto started = std::chrono::steady_clock::now();
  {
    TNetCheckThread check(
        false, QString(), nullptr,
        [&](const QString&) {
          calls.fetch_add(1);
          return true;
        },
        std::chrono::milliseconds(1000));
    // Time enough for a probe to happen if an empty host did not prevent it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The interval is a full second, so ending within half a second shows that the stop interrupts
  // the wait and does not sit it out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(calls.load(), 0);
}

TEST(NetCheck, ProbeReportsEveryHostReachable) {
  // Starts from false, so that the true at the end can only come from a probe.
  bDBHostOnline.store(false);
  {
    TNetCheckThread check(false, QStringLiteral("(local)"), nullptr, nullptr,
                          std::chrono::milliseconds(1));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (check.Probes() < 3 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(check.Probes(), 3);
  }
  EXPECT_TRUE(bDBHostOnline.load());
}

}  // namespace
