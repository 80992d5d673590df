// onecard-sim: a stand-in for the one-card server, for the tests and for
// running the program without the server. See README.md.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "OneCardSim.h"

namespace {

[[noreturn]] void Fail(const QString& text) {
  std::fprintf(stderr, "onecard-sim: %s\n", text.toLocal8Bit().constData());
  std::exit(2);
}

uint16_t PortOption(const QString& text) {
  bool ok = false;
  const uint v = text.toUInt(&ok);
  if (!ok || v > 65535) Fail(QStringLiteral("bad port %1").arg(text));
  return static_cast<uint16_t>(v);
}

// A port that is taken but answers nothing: connecting to it is refused.
int Reserve(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT are taken as events of the main loop; every thread
  // made from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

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
  const QCommandLineOption idVer({QStringLiteral("id-ver")},
                                 QStringLiteral("Consumption answer layout: 1 (amount first) or 0."),
                                 QStringLiteral("n"), QStringLiteral("1"));
  const QCommandLineOption notListening({QStringLiteral("not-listening")},
                                        QStringLiteral("Hold the frame port but answer nothing."));
  parser.addOptions({port, controlPort, idVer, notListening});
  parser.process(app);

  QSocketNotifier stop(signalFd, QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  const uint16_t framePort = PortOption(parser.value(port));
  int held = -1;
  if (parser.isSet(notListening)) {
    held = Reserve(framePort);
    if (held < 0) Fail(QStringLiteral("cannot hold port %1").arg(framePort));
  }
  int exitCode = 0;
  {
    onecardsim::Server server(parser.value(idVer).toInt());
    const int frames = held >= 0 ? held : server.StartFrames(framePort);
    const int control = server.StartControl(PortOption(parser.value(controlPort)));
    if (frames < 0 || control < 0) {
      std::fprintf(stderr, "onecard-sim: cannot listen on 127.0.0.1\n");
      exitCode = 1;
    } else {
      std::printf("port=%d\ncontrol=%d\n", frames, control);
      std::fflush(stdout);
      app.exec();
    }
    server.Stop();
  }
  ::close(signalFd);
  return exitCode;
}
