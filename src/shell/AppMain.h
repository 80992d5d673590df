#pragma once
// The program's main routine: one instance per program folder, the modules
// started in their order, the start-up behind the splash, the message loop
// and the shutdown.

#include "shell/Modules.h"

#include <functional>
#include <vector>

// The lock file that keeps a second instance out, in the program folder.
constexpr char16_t kInstanceLockName[] = u"TOVKVelmoraMutex";

// Runs the program; the modules are made only once this instance holds the
// lock, so that a refused start touches nothing.
int RunVelmora(int argc, char** argv,
               const std::function<std::vector<TModuleInit>()>& programModules);
