/*
 * Passes port 0 to the child process unless the arguments already name a port, and builds its
 * loopback base URL.
 */
#include "VexaSimHarness.h"

namespace {

QStringList WithPort(QStringList args) {
  if (!args.contains(QStringLiteral("--port")))
    args << QStringLiteral("--port") << QStringLiteral("0");
  return args;
}

}  // namespace

VexaSim::VexaSim(const QStringList& args)
    : SimProcess(QStringLiteral("vexa-sim"), WithPort(args)) {}

QString VexaSim::BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }
