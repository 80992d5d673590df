#pragma once
// A small trade fixture for the summary: two terminals (00001 is this one),
// three meals, and trades chosen to sit on and beside every bound. The
// expected rows are worked out by hand from the table in the .cpp.

#include "backoffice/Summary.h"

#include "../datastore/DbFixture.h"

#include <memory>
#include <vector>

// Lays the fixture into a database.
void FillSummaryFixture(const DbHome& home);

// A database of its own holding the fixture.
class SummaryDb {
 public:
  SummaryDb();
  // 2021.04.01 to 2021.04.08 for terminal 00001, and for all terminals.
  static std::vector<TSumRow> WeekMine();
  static std::vector<TSumRow> WeekAll();

  DbHome home;
  std::shared_ptr<TADOConnectionPool> pool;
};
