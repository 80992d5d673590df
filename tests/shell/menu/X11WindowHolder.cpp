// A program with one window on the X11 display of $DISPLAY, for the test that
// finds a process's windows: prints "shown" once the window is mapped, then
// waits to be ended.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QWidget window;
  window.resize(200, 100);
  window.show();
  QTimer::singleShot(200, [] {
    std::printf("shown\n");
    std::fflush(stdout);
  });
  return app.exec();
}
