#pragma once
// The engine's side of the callbacks: it posts tray notices ("/plate") and
// recognition results ("/discern") to the addresses registered with it,
// following the scenario, and fetches the menu ("/getmenu") once a menu
// address is registered. Posts go out one after another from a thread of
// their own, each at its time.

#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "SimState.h"

namespace ektosim {

class Callbacks {
 public:
  explicit Callbacks(SimState& state);
  ~Callbacks();  // Stop()
  void Stop();

  // Caller holds state.m for all of these.
  void QueuePlate(const std::string& status, int64_t afterMs);
  void QueueDiscern(int tray, int64_t afterMs);  // tray -1: an empty counter
  void QueueMenu(int64_t afterMs);
  // A body of the test's own to the tray or result address.
  void QueueRaw(const std::string& kind, const std::string& body);

  // The bodies as the engine writes them.
  static std::string PlateBody(const Scenario& s, const std::string& status);
  static std::string DiscernBody(const Scenario& s, int tray);
  static std::string MenuBody(const Scenario& s);

 private:
  struct Item {
    int64_t dueMs;
    std::string kind;  // plate, discern, menu
    std::string body;
  };
  void Run(std::stop_token stop);
  void Send(const Item& item);
  void Timeline(std::stop_token stop);

  SimState& state_;
  std::deque<Item> queue_;  // under state.m, ordered by due time
  std::jthread poster_;
  std::jthread timeline_;
};

}  // namespace ektosim
