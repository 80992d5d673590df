// vexa-sim: a stand-in for the Vexa face-pass platform, for the tests and
// for running the program without the platform. See README.md.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>

#include "SimSupport.h"
#include "VexaSim.h"

namespace {

// Bad options, unreadable files and a port that cannot be held end with status 2, while a failed
// Platform::Start gives 1. Because std::exit does not unwind the stack, locals of main are not
// destroyed on this path.
[[noreturn]] void Fail(const QString& text) {
  std::fprintf(stderr, "vexa-sim: %s\n", text.toLocal8Bit().constData());
  std::exit(2);
}

// Standard output is fully buffered when it goes to a pipe, so without the flush a parent process
// waiting for the port would see nothing while the event loop runs.
void Announce(int port) {
  std::printf("port=%d\n", port);
  std::fflush(stdout);
}

nlohmann::json ReadJson(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read %1").arg(file));
  // With exceptions turned off, malformed or empty input yields a discarded value instead of a
  // throw, which the next check turns into a message.
  const auto doc = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
  if (doc.is_discarded()) Fail(QStringLiteral("%1 is not JSON").arg(file));
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  const int signalFd = simsupport::StopSignals();

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vexa-sim"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Stand-in for the face-pass platform."));
  parser.addHelpOption();
  const QCommandLineOption port({QStringLiteral("port")},
                                QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption accounts({QStringLiteral("accounts")},
                                    QStringLiteral("JSON file {cid: balance in cents}."),
                                    QStringLiteral("file"));
  const QCommandLineOption features({QStringLiteral("features")},
                                    QStringLiteral("JSON file: the feature items."),
                                    QStringLiteral("file"));
  const QCommandLineOption roles({QStringLiteral("roles")},
                                 QStringLiteral("JSON file: the role items."),
                                 QStringLiteral("file"));
  const QCommandLineOption cert({QStringLiteral("cert")},
                                QStringLiteral("Serve HTTPS with this certificate (PEM)."),
                                QStringLiteral("file"));
  const QCommandLineOption key({QStringLiteral("key")},
                               QStringLiteral("The certificate's private key (PEM)."),
                               QStringLiteral("file"));
  const QCommandLineOption notListening({QStringLiteral("not-listening")},
                                        QStringLiteral("Hold the port but answer nothing."));
  parser.addOptions({port, accounts, features, roles, cert, key, notListening});
  parser.process(app);

  bool ok = false;
  // toUInt clears ok for text such as "abc" or "-1". The range check matters for the casts below:
  // 65536 would wrap to 0 and silently mean any free port.
  const uint port16 = parser.value(port).toUInt(&ok);
  if (!ok || port16 > 65535) Fail(QStringLiteral("bad port %1").arg(parser.value(port)));
  // A readable descriptor becomes an ordinary quit, so exec() returns and the shutdown code after
  // it still runs.
  QSocketNotifier stop(signalFd, QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  // This mode returns before the certificate check and the data files, so those options have no
  // effect here.
  if (parser.isSet(notListening)) {
    const int held = simsupport::HoldPort(static_cast<uint16_t>(port16));
    if (held < 0) Fail(QStringLiteral("cannot hold port %1").arg(port16));
    Announce(held);
    return app.exec();
  }
  if (parser.isSet(cert) != parser.isSet(key)) Fail(QStringLiteral("--cert needs --key"));

  int exitCode = 0;
  {
    // The inner block destroys the platform before the signal descriptor is closed. Features,
    // roles and balances go in before Start, so the first request already finds them.
    vexasim::Platform platform;
    if (parser.isSet(features)) platform.SetFeatures(ReadJson(parser.value(features)));
    if (parser.isSet(roles)) platform.SetRoles(ReadJson(parser.value(roles)));
    if (parser.isSet(accounts)) {
      // The parsed object needs a name because items() only refers to it; iterating over a
      // temporary would leave the loop with a dangling reference. An entry {"A1": 1250} gives cid
      // A1 a balance of 12.50.
      const nlohmann::json given = ReadJson(parser.value(accounts));
      for (const auto& [cid, cents] : given.items()) {
        platform.SetBalance(cid, cents.get<int64_t>());
      }
    }
    const int bound =
        platform.Start(static_cast<uint16_t>(port16), parser.value(cert).toStdString(),
                       parser.value(key).toStdString());
    if (bound < 0) {
      std::fprintf(stderr, "vexa-sim: cannot listen on 127.0.0.1:%u\n", port16);
      exitCode = 1;
    } else {
      // Printed only once the port is bound, and with the actual number, which a caller that asked
      // for port 0 cannot know otherwise.
      Announce(bound);
      app.exec();
    }
    // Also reached when Start returned -1, so Stop has to cope with a server that never listened.
    platform.Stop();
  }
  ::close(signalFd);
  return exitCode;
}
