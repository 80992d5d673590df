/*
 * Wraps SimProcess for a simulator that may serve HTTPS. SimProcess starts and stops the child and
 * finds its port; the requests are made here instead, because its own client speaks plain HTTP
 * only. Whether `cert` is empty decides the child's arguments, the scheme in Url() and the kind of
 * client, so the three agree.
 */
#include "FacePaySimHarness.h"


#include <httplib.h>

#include <memory>
#include <stdexcept>

namespace {

nlohmann::json Parse(const httplib::Result& r, const std::string& path) {
  if (!r) throw std::runtime_error("simulator unreachable for " + path);
  if (r->status != 200)
    throw std::runtime_error(path + ": HTTP " + std::to_string(r->status) + " " + r->body);
  return nlohmann::json::parse(r->body);
}

}  // namespace

namespace {

// Port 0 lets the kernel choose; the real number comes back through the line SimProcess reads.
QStringList Arguments(const FacePaySim::Options& options) {
  QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keys"),
                   options.keysFile};
  if (!options.cert.isEmpty()) args << "--cert" << options.cert << "--key" << options.key;
  return args;
}

}  // namespace

FacePaySim::FacePaySim(const Options& options)
    : options_(options), sim_(QStringLiteral("ds-facepay-sim"), Arguments(options)) {}

FacePaySim::~FacePaySim() = default;

QString FacePaySim::Url() const {
  return QStringLiteral("%1://127.0.0.1:%2/facepay")
      .arg(options_.cert.isEmpty() ? "http" : "https")
      .arg(Port());
}

namespace {

// ClientImpl is the base class of SSLClient, so callers use either one through the same pointer.
// Over HTTPS the server certificate is checked against `caCert`, so that must be the authority
// which signed `cert`, and the certificate must be valid for 127.0.0.1.
std::unique_ptr<httplib::ClientImpl> Client(const FacePaySim::Options& o, uint16_t port) {
  if (o.cert.isEmpty()) return std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  c->set_ca_cert_path(o.caCert.toLocal8Bit().constData());
  c->enable_server_certificate_verification(true);
  return c;
}

}  // namespace

nlohmann::json FacePaySim::Get(const std::string& path) {
  return Parse(Client(options_, Port())->Get(path.c_str()), path);
}

nlohmann::json FacePaySim::Post(const std::string& path, const nlohmann::json& body) {
  return Parse(Client(options_, Port())->Post(path.c_str(), body.dump(), "application/json"), path);
}

void FacePaySim::Delete(const std::string& path) {
  Parse(Client(options_, Port())->Delete(path.c_str()), path);
}

// Returns the body whatever the HTTP status, unlike the control calls, so a test can look at
// refusals too. Only a missing response throws.
std::string FacePaySim::Raw(const std::string& body) {
  auto r = Client(options_, Port())->Post("/facepay", body, "application/x-www-form-urlencoded");
  if (!r) throw std::runtime_error("simulator unreachable");
  return r->body;
}

// Each step throws on failure, which leaves the later ones undone.
void FacePaySim::Clear() {
  Delete("/sim/knobs");
  Delete("/sim/requests");
  Delete("/sim/ledger");
}
