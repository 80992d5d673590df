#pragma once
// The program's module start and end as one ordered list: each module
// starts once before the main routine runs, and at exit the ones that
// started end in the reverse order.

#include <QString>

#include <functional>
#include <vector>

struct TModuleInit {
  QString name;
  std::function<void()> init;
  std::function<void()> finalize;
};

class TModuleList {
 public:
  explicit TModuleList(std::vector<TModuleInit> modules);
  // Ends what started.
  ~TModuleList();
  TModuleList(const TModuleList&) = delete;
  TModuleList& operator=(const TModuleList&) = delete;

  // Starts the modules in list order. When one throws, those already
  // started end (in reverse) and the exception goes on to the caller.
  void InitializeAll();
  // Ends the started modules in reverse order; a second call does nothing.
  // A module whose end throws does not keep the others from ending.
  void FinalizeAll();

  int Started() const { return FStarted; }

 private:
  std::vector<TModuleInit> FModules;
  int FStarted = 0;
};
