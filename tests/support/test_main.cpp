#include <gtest/gtest.h>

#include <cstdlib>

#ifdef VELMORA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  // Screens are tested without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Fixtures live under the test sources; helper programs (the engine
  // simulator among them) under the build folder.
  setenv("VELMORA_TEST_SOURCE", VELMORA_TESTS_DIR, 0);
  setenv("VELMORA_BUILD_DIR", VELMORA_BINARY_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
