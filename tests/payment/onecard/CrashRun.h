#pragma once
// Drives the crash tests: runs the service in a child process on a program
// folder and kills it (SIGKILL) again and again, at random moments and at
// the moments the peer's progress shows (a request arrived, a charge was
// booked), then lets it finish.

#include "ServiceRun.h"

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

struct CrashReport {
  int runs = 0;
  int kills = 0;
  bool finished = false;  // the last child ended by itself with every trade uploaded
};

// `triggers` each give a count the peer raises; a run of trigger k is killed
// as soon as its count grows. Runs go round: a random moment, then each
// trigger in turn, `kills` times; the last run is left to finish.
CrashReport RunWithKills(PaymentService service, const QString& folder, int trades,
                         const std::vector<std::function<int()>>& triggers, int kills,
                         std::chrono::seconds limit);
