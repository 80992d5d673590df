#include "shell/menu/EngineWindow.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace {

// An X server of the test's own on a free display number.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    server_.start(xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (server_.waitForReadyRead(10000))
      display_ = QStringLiteral(":") + server_.readLine().trimmed();
  }
  ~VirtualDisplay() {
    server_.terminate();
    server_.waitForFinished(5000);
  }
  QString Name() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

TEST(EngineWindow, FindsTheWindowsOfAProcessByItsPid) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb did not start";
  QProcess holder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display.Name());
  // The keyboard library of the X11 platform reads past a string end in a
  // way the strict string checks of the sanitizer build object to; the
  // holder is only the window to be found.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  holder.setProcessEnvironment(env);
  holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  holder.start(QStringLiteral(VELMORA_X11_WINDOW_HOLDER), {});
  ASSERT_TRUE(holder.waitForReadyRead(10000))
      << "the window holder ended with " << holder.exitCode();
  ASSERT_EQ(holder.readLine().trimmed(), "shown");

  qputenv("DISPLAY", display.Name().toLocal8Bit());
  EXPECT_TRUE(MinimizeX11ProcessWindows(holder.processId()));
  EXPECT_FALSE(MinimizeX11ProcessWindows(holder.processId() + 100000));
  holder.kill();
  holder.waitForFinished(5000);
}

TEST(EngineWindow, WithoutADisplayNothingIsFound) {
  qputenv("DISPLAY", ":9999");
  EXPECT_FALSE(MinimizeX11ProcessWindows(1));
}

}  // namespace
