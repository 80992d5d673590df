/*
 * Runs module starts in order and their ends in reverse; FStarted is both the number started and
 * the index of the next to start.
 */
#include "shell/Modules.h"

#include "Public/LogUtils.h"

#include <exception>

TModuleList::TModuleList(std::vector<TModuleInit> modules) : FModules(std::move(modules)) {}

TModuleList::~TModuleList() { FinalizeAll(); }

void TModuleList::InitializeAll() {
  try {
    while (FStarted < static_cast<int>(FModules.size())) {
      const TModuleInit& m = FModules[static_cast<size_t>(FStarted)];
      if (m.init) m.init();
      // Counted only after init returns: if the third module throws, FStarted is 2 and its own
      // finalize is not run.
      ++FStarted;
    }
  } catch (...) {
    FinalizeAll();
    throw;
  }
}

void TModuleList::FinalizeAll() {
  while (FStarted > 0) {
    // Lowered before the call, so an end that throws is not run again.
    --FStarted;
    const TModuleInit& m = FModules[static_cast<size_t>(FStarted)];
    if (!m.finalize) continue;
    try {
      m.finalize();
    } catch (const std::exception& e) {
      SendDebugOutput(LOG_ERROR, QStringLiteral("%1: %2").arg(m.name, QString::fromUtf8(e.what())));
    } catch (...) {
      SendDebugOutput(LOG_ERROR, m.name);
    }
  }
}
