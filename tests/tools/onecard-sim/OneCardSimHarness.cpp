/*
 * Starts the one-card simulator with two reported ports, one for frames and one for control, and
 * picks recorded frames out of its request log by direction and command.
 */
#include "OneCardSimHarness.h"

namespace {

QStringList WithPorts(QStringList args) {
  if (!args.contains(QStringLiteral("--port")))
    args << QStringLiteral("--port") << QStringLiteral("0");
  args << QStringLiteral("--control-port") << QStringLiteral("0");
  return args;
}

}  // namespace

OneCardSim::OneCardSim(const QStringList& args)
    : SimProcess(QStringLiteral("onecard-sim"), WithPorts(args),
                 {QStringLiteral("port"), QStringLiteral("control")}, QStringLiteral("control")) {}

nlohmann::json OneCardSim::Frames(const std::string& dir, int command) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : Requests()) {
    // Records lacking either key fall back to defaults instead of throwing.
    if (r.value("dir", "") == dir && r.value("cmd", -1) == command) out.push_back(r);
  }
  return out;
}
