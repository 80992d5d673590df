#pragma once
// A run-time context over a SQLite database with two meals (lunch "1",
// dinner "2") and a few dishes arranged for Friday 2024-03-01, made the run
// context of the test while alive.

#include "Public/AppRunClass.h"
#include "Public/DateTimeUtils.h"

#include "../../datastore/DbFixture.h"

#include <QString>

class MenuContext {
 public:
  MenuContext();
  ~MenuContext();

  // Friday, the day the arrangement is for.
  static TDateTime Friday();
  // Reloads the containers from the database.
  bool Load();

  DbHome home;
  TAppRunClass context;
};
