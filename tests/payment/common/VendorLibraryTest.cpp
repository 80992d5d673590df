// Vendor libraries: a missing file or function leaves the path off with a
// text naming it; port numbers from the serial-port setting.
#include "payment/common/VendorLibrary.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

TEST(VendorLibrary, MissingFileOrFunctionIsNamedAndNothingLoads) {
  TestHome home;
  payment::TVendorLibrary lib;
  EXPECT_FALSE(lib.Load(QString(), {"A"}));
  EXPECT_FALSE(lib.Error().isEmpty());
  EXPECT_FALSE(lib.Load(QStringLiteral("nothere.so"), {"A"}));
  EXPECT_TRUE(lib.Error().contains(home.File("nothere.so"))) << lib.Error().toStdString();
  // The C library is on every machine: a function it has and one it lacks.
  EXPECT_TRUE(lib.Load(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"), {"strlen"}))
      << lib.Error().toStdString();
  EXPECT_NE(lib.Function<size_t (*)(const char*)>("strlen"), nullptr);
  EXPECT_EQ(lib.Function<size_t (*)(const char*)>("strlen")("abc"), 3u);
  EXPECT_FALSE(lib.Load(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"),
                        {"strlen", "DS_OpenPort"}));
  EXPECT_TRUE(lib.Error().contains("DS_OpenPort"));
  EXPECT_FALSE(lib.Loaded());
  EXPECT_EQ(lib.Function<size_t (*)(const char*)>("strlen"), nullptr);
}

TEST(VendorLibrary, RelativeFilesAreInTheProgramFolder) {
  TestHome home;
  EXPECT_EQ(payment::TVendorLibrary::ResolvePath(QStringLiteral("lib/x.so")), home.File("lib/x.so"));
  EXPECT_EQ(payment::TVendorLibrary::ResolvePath(QStringLiteral("/opt/x.so")), "/opt/x.so");
}

TEST(SerialPortNumber, FromTheSetting) {
  struct Case {
    const char* setting;
    int port;
  } cases[] = {{"COM3", 3}, {"COM12", 12}, {"com7", 7}, {"/dev/ttyS0", 1}, {"/dev/ttyUSB1", 2},
               {"/dev/ttyS11", 12}, {"X", 3}, {"", 3}, {"COMX", 3}, {"/dev/serial", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(payment::SerialPortNumber(QString::fromLatin1(c.setting)), c.port) << c.setting;
  }
}

}  // namespace
