// ekto-sim: a stand-in for the recognition engine, for the tests and for
// running the program on a machine without the engine. See README.md.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "ApiServer.h"
#include "Callbacks.h"
#include "FrameSource.h"
#include "SimState.h"

using namespace ektosim;

namespace {

// Ends the process with exit code 2, for bad options and for setup that cannot go on. Exit code 1
// is kept for an HTTP port that cannot be listened on. std::exit does not unwind main, so no
// destructor of its locals runs.
[[noreturn]] void Fail(const QString& text) {
  std::fprintf(stderr, "ekto-sim: %s\n", text.toLocal8Bit().constData());
  std::exit(2);
}

// Both bounds are allowed values. Callers cast the result to uint16_t or use it as a size without
// a further check, so the range given here is what protects them: "70000" for a port ends the
// program instead of wrapping to 4464.
int ToInt(const QString& text, const char* what, int low, int high) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < low || v > high)
    Fail(QStringLiteral("bad %1: %2").arg(QString::fromLatin1(what), text));
  return v;
}

// Tells whoever started the process which port to use, which matters most when port 0 was asked
// for. The flush is needed because stdout is buffered when it goes to a pipe, and the reader would
// wait for a line still held back.
void Announce(int port) {
  std::printf("port=%d\n", port);
  std::fflush(stdout);
}

// A port that is taken but answers nothing: connecting to it is refused.
int Reserve(uint16_t port) {
  // On success this descriptor stays open until the process ends; closing it would give the port
  // back.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  // With port 0 the kernel picked the number at bind, so it has to be read back before it can be
  // announced.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

// Works in a fixed order: block the signals, read the options, fill SimState, build the parts that
// share it, announce the port, run the event loop until a signal comes, then take everything down
// again.
int main(int argc, char** argv) {
  // SIGTERM and SIGINT are taken as events of the main loop; every thread
  // made from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // The signals must already be blocked here. Left unblocked, their default action would end the
  // process before the descriptor could report them.
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ekto-sim"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Stand-in for the recognition engine."));
  parser.addHelpOption();
  // The program's engine client takes VELMORA_ENGINE_PORT too, so that a
  // program and the simulator it starts meet on a port of their own.
  const QCommandLineOption port(
      {QStringLiteral("port")},
      QStringLiteral("HTTP port on 127.0.0.1 (0: any free one; default VELMORA_ENGINE_PORT, "
                     "else 12803)."),
      QStringLiteral("n"), qEnvironmentVariable("VELMORA_ENGINE_PORT", QStringLiteral("12803")));
  const QCommandLineOption wsPort({QStringLiteral("ws-port")},
                                  QStringLiteral("WebSocket port (0: any free one)."),
                                  QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption scenario({QStringLiteral("scenario")},
                                    QStringLiteral("Scenario file, or \"none\"."),
                                    QStringLiteral("file"));
  const QCommandLineOption notReady({QStringLiteral("not-ready")},
                                    QStringLiteral("State polls answered \"not ready\"."),
                                    QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption knob(
      {QStringLiteral("knob")},
      QStringLiteral("Fault for an endpoint: endpoint=JSON (repeatable)."),
      QStringLiteral("endpoint=JSON"));
  const QCommandLineOption interval({QStringLiteral("frame-interval-ms")},
                                    QStringLiteral("Time between frames."), QStringLiteral("ms"),
                                    QStringLiteral("40"));
  const QCommandLineOption frameSize({QStringLiteral("frame-size")},
                                     QStringLiteral("Picture size WxH."), QStringLiteral("size"),
                                     QStringLiteral("1024x768"));
  const QCommandLineOption layout({QStringLiteral("frame-layout")},
                                  QStringLiteral("Offsets of width, height and pixels."),
                                  QStringLiteral("w,h,p"), QStringLiteral("0,2,6"));
  const QCommandLineOption shmSize({QStringLiteral("shm-size")},
                                   QStringLiteral("Block size in bytes (default: just enough)."),
                                   QStringLiteral("n"));
  const QCommandLineOption announce(
      {QStringLiteral("announce")},
      QStringLiteral("First WebSocket text (default: the block size)."), QStringLiteral("text"));
  const QCommandLineOption freeze({QStringLiteral("freeze-frames")},
                                  QStringLiteral("Keep the picture still (notices go on)."));
  const QCommandLineOption notListening({QStringLiteral("not-listening")},
                                        QStringLiteral("Hold the port but answer nothing."));
  parser.addOptions({port, wsPort, scenario, notReady, knob, interval, frameSize, layout, shmSize,
                     announce, freeze, notListening});
  // Handles --help and unknown options itself by ending the process, so the code below sees only
  // options that were declared.
  parser.process(app);

  // The environment's port arrives as the option's default value, so a bad VELMORA_ENGINE_PORT is
  // refused here just like a bad --port.
  const auto httpPort = static_cast<uint16_t>(ToInt(parser.value(port), "port", 0, 65535));
  // This mode returns before any simulator state exists. Values such as --knob or --scenario are
  // therefore not checked when it is on.
  if (parser.isSet(notListening)) {
    const int held = Reserve(httpPort);
    if (held < 0) Fail(QStringLiteral("cannot hold port %1").arg(httpPort));
    Announce(held);
    QSocketNotifier stop(signalFd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
  }

  // Done while main has not yet built any of the simulator's parts, because curl's global setup
  // should come before threads that use the library.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Declared before the objects that hold a reference to it, so it outlives them. It is filled
  // without taking its lock because none of them has been built yet.
  SimState state;
  state.notReadyPolls = ToInt(parser.value(notReady), "not-ready", 0, 1000000);
  state.freeze = parser.isSet(freeze);
  if (parser.isSet(announce)) state.announce = parser.value(announce).toStdString();
  {
    // Exactly two parts are needed: "1024x768" gives 1024 and 768, while "1024" and "1024x768x3"
    // are refused.
    const QStringList size = parser.value(frameSize).split(u'x');
    if (size.size() != 2) Fail(QStringLiteral("bad frame-size"));
    state.layout.width = ToInt(size[0], "frame width", 1, 65535);
    state.layout.height = ToInt(size[1], "frame height", 1, 65535);
    const QStringList at = parser.value(layout).split(u',');
    if (at.size() != 3) Fail(QStringLiteral("bad frame-layout"));
    state.layout.widthAt = ToInt(at[0], "width offset", 0, 1 << 30);
    state.layout.heightAt = ToInt(at[1], "height offset", 0, 1 << 30);
    state.layout.pixelsAt = ToInt(at[2], "pixel offset", 0, 1 << 30);
    if (parser.isSet(shmSize))
      state.layout.blockSize = ToInt(parser.value(shmSize), "shm-size", 1, 1 << 30);
  }
  for (const QString& given : parser.values(knob)) {
    // Only the first '=' separates, so the JSON may contain more of them. An index of -1 (no '=')
    // and of 0 (no endpoint name) are both refused. When an endpoint is given twice, the later
    // knob replaces the earlier.
    const qsizetype eq = given.indexOf(u'=');
    if (eq <= 0) Fail(QStringLiteral("bad knob %1").arg(given));
    try {
      state.knobs[given.left(eq).toStdString()] =
          ParseKnob(nlohmann::json::parse(given.mid(eq + 1).toStdString()));
    } catch (const std::exception& e) {
      Fail(QStringLiteral("bad knob %1: %2").arg(given, QString::fromUtf8(e.what())));
    }
  }
  QString scenarioFile = parser.value(scenario);
  // Tests whether the option was given, not whether it is empty, so that "none" can keep the
  // sample from loading. If the sample does not exist either, the default Scenario with no trays
  // stays.
  if (!parser.isSet(scenario)) {
    // Started by the program like the real engine: the sample canteen.
    const QString sample =
        QCoreApplication::applicationDirPath() + QStringLiteral("/scenarios/canteen.json");
    if (QFileInfo::exists(sample)) scenarioFile = sample;
  }
  if (!scenarioFile.isEmpty() && scenarioFile != u"none") {
    QFile file(scenarioFile);
    if (!file.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read %1").arg(scenarioFile));
    try {
      state.scenario = ParseScenario(file.readAll().toStdString());
    } catch (const std::exception& e) {
      Fail(QStringLiteral("scenario %1: %2").arg(scenarioFile, QString::fromUtf8(e.what())));
    }
  }

  Blocks blocks(state);
  FrameSource frames(state, blocks, ToInt(parser.value(interval), "frame-interval-ms", 1, 60000));
  // Comes before the HTTP server starts, so a client that reads the announced port finds the
  // WebSocket side already set up.
  if (!frames.Listen(static_cast<uint16_t>(ToInt(parser.value(wsPort), "ws-port", 0, 65535)))) {
    Fail(QStringLiteral("cannot listen for WebSockets"));
  }
  int exitCode = 0;
  {
    // The inner scope destroys the callbacks and the server before curl_global_cleanup runs. The
    // server refers to the callbacks, so it is declared after them and destroyed first.
    Callbacks callbacks(state);
    ApiServer api(state, blocks, callbacks);
    const int bound = api.Start(httpPort);
    if (bound < 0) {
      // Does not use Fail, so that the exit code is 1 and the normal stop sequence below still
      // runs.
      std::fprintf(stderr, "ekto-sim: cannot listen on 127.0.0.1:%d\n", httpPort);
      exitCode = 1;
    } else {
      Announce(bound);
      // The signal is not read from the descriptor; the first activation already ends the loop,
      // and with it the process.
      QSocketNotifier stop(signalFd, QSocketNotifier::Read);
      QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
      app.exec();
    }
    // Both stops also run when the server could not start.
    callbacks.Stop();
    api.Stop();
  }
  curl_global_cleanup();
  ::close(signalFd);
  return exitCode;
}
