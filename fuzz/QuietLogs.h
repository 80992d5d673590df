#pragma once
// The logs' copies to the debugger output would drown the fuzzer's own
// report; the targets that log send them nowhere.

#include "Public/LogUtils.h"

namespace fuzz {

inline void QuietLogs() {
  static const bool done = [] {
    SetDebugSink([](QStringView) {});
    return true;
  }();
  (void)done;
}

}  // namespace fuzz
