#pragma once
// A program folder with a SQLite database made from the shipped schema and
// a run-time context whose settings come from its SYSTEM.INI, reachable
// through the global AppRunClass for the test's lifetime.

#include "DbFixture.h"

#include "Public/AppRunClass.h"
#include "datastore/queue/ConsQueueRec.h"

#include <QString>

class RecordsHome : public DbHome {
 public:
  explicit RecordsHome(const QString& systemIni = QStringLiteral("[SYSTEM]\nsPosID=00001\n"));
  ~RecordsHome();

  TAppRunClass context;
};

// A paid trade of `lines` order lines, as the checkout queues it (empty
// key); `seq` tells trades apart (LocalNo, fktime, card number).
TConsQueueRec QueuedTrade(int seq, int lines);
// Its n-th line (0-based).
TConsQueueRec QueuedDetail(int seq, int n);
