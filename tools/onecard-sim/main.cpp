// onecard-sim: a stand-in for the one-card server, for the tests and for
// running the program without the server. See README.md.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>

#include "OneCardSim.h"
#include "SimSupport.h"

namespace {

// Ends the process with 2, for a bad option or a port that cannot be held; main returns 1 when the
// listening itself fails.
[[noreturn]] void Fail(const QString& text) {
  std::fprintf(stderr, "onecard-sim: %s\n", text.toLocal8Bit().constData());
  std::exit(2);
}

// Refuses text that is not a plain unsigned number. The range check comes before the cast because
// narrowing would wrap: 65536 would turn into 0 and quietly ask for any free port.
uint16_t PortOption(const QString& text) {
  bool ok = false;
  const uint v = text.toUInt(&ok);
  if (!ok || v > 65535) Fail(QStringLiteral("bad port %1").arg(text));
  return static_cast<uint16_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  const int signalFd = simsupport::StopSignals();

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("onecard-sim"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Stand-in for the one-card server."));
  parser.addHelpOption();
  const QCommandLineOption port({QStringLiteral("port")},
                                QStringLiteral("Frame port on 127.0.0.1 (0: any free one)."),
                                QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption controlPort({QStringLiteral("control-port")},
                                       QStringLiteral("HTTP control port (0: any free one)."),
                                       QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption idVer(
      {QStringLiteral("id-ver")},
      QStringLiteral("Consumption answer layout: 1 (amount first) or 0."), QStringLiteral("n"),
      QStringLiteral("1"));
  const QCommandLineOption notListening({QStringLiteral("not-listening")},
                                        QStringLiteral("Hold the frame port but answer nothing."));
  parser.addOptions({port, controlPort, idVer, notListening});
  parser.process(app);

  // Turns a readable signalFd into quit(), so exec() returns and the code below it still stops the
  // server.
  QSocketNotifier stop(signalFd, QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  const uint16_t framePort = PortOption(parser.value(port));
  int held = -1;
  if (parser.isSet(notListening)) {
    held = simsupport::HoldPort(framePort);
    if (held < 0) Fail(QStringLiteral("cannot hold port %1").arg(framePort));
  }
  int exitCode = 0;
  {
    onecardsim::Server server(parser.value(idVer).toInt());
    // With a held port StartFrames is not called, so the port stays taken with no frame answered,
    // while the control port works as usual.
    const int frames = held >= 0 ? held : server.StartFrames(framePort);
    const int control = server.StartControl(PortOption(parser.value(controlPort)));
    if (frames < 0 || control < 0) {
      std::fprintf(stderr, "onecard-sim: cannot listen on 127.0.0.1\n");
      exitCode = 1;
    } else {
      // The flush matters when stdout is a pipe: buffered text would otherwise leave a parent
      // process waiting for the port numbers until exit.
      std::printf("port=%d\ncontrol=%d\n", frames, control);
      std::fflush(stdout);
      app.exec();
    }
    // Runs on the failure path too, where one of the two ports may have been bound. The enclosing
    // block destroys the server before signalFd is closed.
    server.Stop();
  }
  ::close(signalFd);
  return exitCode;
}
