#pragma once
// The menu the engine is served, taken from the run-time context: its meal
// table, today's dish arrangement and the dish catalogue.

#include "Public/DateTimeUtils.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <cstdint>
#include <mutex>

class TAppRunClass;

// BuildMenuJson over AppRunClass's containers, for the day of `now`. Each
// meal is read from copies the containers hand out under their own locks,
// so a re-sync running meanwhile never changes what the reply walks.
bool BuildContextMenuJson(QByteArrayView body, QByteArray& reply, TDateTime now = NowDateTime());

// The containers the menu comes from have changed (the re-sync calls it
// after every pass): no menu kept from before is given out again.
void MenuDataChanged();

// The menu server's menu. It is built once and kept, since the engine may
// ask many times between two re-syncs and building walks every arranged
// dish. A kept menu is given out only for the day it was built for and until
// the next re-sync pass; once it is a second old the next request builds it
// anew, so that a change made outside the re-sync (the checkout reloads the
// catalogue) reaches the engine within a second. Its text is logged when it
// is built, and each request logs its count: a busy engine would otherwise
// fill the disk with copies of one long line.
class TContextMenu {
 public:
  static constexpr std::chrono::milliseconds kMaxAge{1000};

  // BuildContextMenuJson's answer, from the kept menu where it may be.
  bool Reply(QByteArrayView body, QByteArray& reply, TDateTime now = NowDateTime());

 private:
  using Clock = std::chrono::steady_clock;
  enum class TState { Fresh, Old, Wrong };
  struct TKept {
    QByteArray reply;
    int dishes = 0;
    TAppRunClass* context = nullptr;
    int day = 0;
    uint64_t generation = 0;
    Clock::time_point built;
    bool valid = false;
  };
  TState Check(TAppRunClass* context, int day, uint64_t generation) const;
  // True when the menu was built for this request.
  bool Menu(TAppRunClass* context, TDateTime now, QByteArray& reply, int& dishes);

  std::mutex keptLock_;   // guards kept_
  std::mutex buildLock_;  // one build at a time
  TKept kept_;
};
