#pragma once
// Tests that need monitors of given sizes run again in a child process
// whose offscreen platform has exactly those monitors (the platform reads
// them once, when the application object is made). Qt orders them by name
// and makes the first the primary one.
//
//   TEST(Placement, TwoMonitors) {
//     RUN_WITH_SCREENS({"a", 0, 0, 1366, 768}, {"b", 1366, 0, 768, 1366});
//     ... runs in the child only ...
//   }

#include <QString>

#include <vector>

struct TScreenSpec {
  const char* name;
  int x, y, width, height;
};

bool InScreensChild();
// Runs the current test in the child; its exit code, its output in `output`.
int RunCurrentTestWithScreens(const std::vector<TScreenSpec>& screens, QString* output);

#define RUN_WITH_SCREENS(...)                                                       \
  do {                                                                              \
    if (!InScreensChild()) {                                                        \
      QString childOutput;                                                          \
      const int childExit = RunCurrentTestWithScreens({__VA_ARGS__}, &childOutput); \
      EXPECT_EQ(childExit, 0) << childOutput.toStdString();                         \
      return;                                                                       \
    }                                                                               \
  } while (0)
