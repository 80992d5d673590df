#pragma once
// The monotonic clock the payment services count their intervals, time-outs
// and back-offs on. The wall clock is no use for that: the program sets it
// itself (the one-card server's time, the database server's time), and a
// clock set back an hour would stop every heartbeat for an hour. Tests give
// their own.

#include <chrono>
#include <functional>

namespace payment {

using TSteadyTime = std::chrono::steady_clock::time_point;
using TSteadyClock = std::function<TSteadyTime()>;

inline TSteadyClock RealSteadyClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace payment
