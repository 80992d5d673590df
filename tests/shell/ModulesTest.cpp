/*
 * Checks the order in which a module list starts and ends its modules, also when one of them
 * throws. Each fake module writes its name to a shared log, with + for a start and - for an end,
 * and the tests compare that log.
 */
#include "shell/Modules.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include <QStringList>

#include <stdexcept>

namespace {

std::vector<TModuleInit> Recording(QStringList* log, const QString& failing = {}) {
  std::vector<TModuleInit> list;
  for (const char* name : {"logs", "pool", "engine", "tree"}) {
    const QString n = QString::fromLatin1(name);
    // The name is captured by value because n ends with each pass. The log is held by pointer and
    // must outlive the list.
    list.push_back({n,
                    [log, n, failing] {
                      if (n == failing) throw std::runtime_error("cannot start");
                      *log << u'+' + n;
                    },
                    [log, n] { *log << u'-' + n; }});
  }
  return list;
}

}  // namespace

TEST(ModuleList, StartsInOrderAndEndsInReverseOnce) {
  QStringList log;
  {
    TModuleList modules(Recording(&log));
    modules.InitializeAll();
    modules.FinalizeAll();
    // Neither this second call nor the destructor may end anything again.
    modules.FinalizeAll();
  }
  EXPECT_EQ(log, QStringList(
                     {"+logs", "+pool", "+engine", "+tree", "-tree", "-engine", "-pool", "-logs"}));
}

// A module that cannot start must not leave the ones before it running, and
// the ones after it must not end without having started.
TEST(ModuleList, FailedStartEndsOnlyWhatStarted) {
  QStringList log;
  TModuleList modules(Recording(&log, QStringLiteral("engine")));
  EXPECT_THROW(modules.InitializeAll(), std::runtime_error);
  EXPECT_EQ(log, QStringList({"+logs", "+pool", "-pool", "-logs"}));
  EXPECT_EQ(modules.Started(), 0);
}

TEST(ModuleList, AnEndThatThrowsDoesNotStopTheOthers) {
  QStringList log;
  std::vector<TModuleInit> list = Recording(&log);
  // Index 2 is engine.
  list[2].finalize = [] { throw std::runtime_error("stuck"); };
  {
    TModuleList modules(std::move(list));
    modules.InitializeAll();
  }
  // Skips the four starts. The ends come from the destructor, which must not let the exception
  // out.
  EXPECT_EQ(log.mid(4), QStringList({"-tree", "-pool", "-logs"}));
}
