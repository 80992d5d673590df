// ds-facepay-sim: a stand-in for the DS face-pay service, the peer of the
// program's face payments. See README.md.

#include "FacePayService.h"
#include "platform/HttpServerSetup.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using dsfacepay::json;

namespace {

// Prints the problem and the usage line, then ends with status 2. Being [[noreturn]], it lets
// callers go on without a return of their own, as the lambda `value` does after a missing value.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr,
               "ds-facepay-sim: %s\n"
               "usage: ds-facepay-sim --keys FILE [--port N] [--cert FILE --key FILE]\n",
               problem.c_str());
  std::exit(2);
}

// A header sent more than once keeps its first value only. The JSON keys are case-sensitive, so
// two spellings of one name stay two members.
json HeadersOf(const httplib::Request& req) {
  json h = json::object();
  for (const auto& [name, value] : req.headers) {
    if (!h.contains(name)) h[name] = value;
  }
  return h;
}

void JsonReply(httplib::Response& res, const json& body) {
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT are waited for below; every thread made from here on
  // inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // sigwait() at the end needs both signals blocked. Unblocked, their default action would end the
  // process before the stop and join below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string keysFile, cert, key;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves `i` onto it, so the loop does not read the
    // value as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--keys") keysFile = value();
    else if (a == "--cert") cert = value();
    else if (a == "--key") key = value();
    else if (a == "--port") {
      const std::string p = value();
      char* end = nullptr;
      const long n = std::strtol(p.c_str(), &end, 10);
      // `end` stops at the first character that is no digit: "80x" leaves 'x' and is refused. An
      // empty text would pass as 0, hence its own check; a number too long for `long` comes back
      // as LONG_MAX and fails the range.
      if (p.empty() || *end != '\0' || n < 0 || n > 65535) Usage("bad port " + p);
      port = static_cast<int>(n);
    } else Usage("unknown option " + a);
  }
  if (keysFile.empty()) Usage("--keys is required");
  if (cert.empty() != key.empty()) Usage("--cert and --key go together");
  std::string error;
  const auto keys = dsfacepay::ReadKeysFile(keysFile, error);
  if (!keys) Usage(error);

  // Declared before the server because the handlers hold it by reference; locals are destroyed in
  // reverse order, so it outlives them.
  dsfacepay::TFacePayService service(*keys);
  std::unique_ptr<httplib::Server> server;
  if (cert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!tls->is_valid()) Usage("certificate or key cannot be used");
    server = std::move(tls);
  }
  platform::PrepareHttpServer(*server);
  server->set_read_timeout(20, 0);
  server->set_write_timeout(20, 0);

  server->Get("/sim/requests", [&](const httplib::Request&, httplib::Response& res) {
    JsonReply(res, {{"requests", service.Requests()}});
  });
  server->Delete("/sim/requests", [&](const httplib::Request&, httplib::Response& res) {
    service.ClearRequests();
    JsonReply(res, json::object());
  });
  server->Get("/sim/ledger", [&](const httplib::Request&, httplib::Response& res) {
    JsonReply(res, {{"ledger", service.Ledger()}});
  });
  server->Delete("/sim/ledger", [&](const httplib::Request&, httplib::Response& res) {
    service.ClearLedger();
    JsonReply(res, json::object());
  });
  server->Get("/sim/knobs", [&](const httplib::Request&, httplib::Response& res) {
    JsonReply(res, {{"knobs", service.Knobs()}});
  });
  // Text that is not JSON and a knob that SetKnobs refuses both arrive as exceptions, and both
  // become a 400 with the reason.
  server->Post("/sim/knobs", [&](const httplib::Request& req, httplib::Response& res) {
    try {
      service.SetKnobs(json::parse(req.body));
      JsonReply(res, {{"knobs", service.Knobs()}});
    } catch (const std::exception& e) {
      res.status = 400;
      JsonReply(res, {{"error", e.what()}});
    }
  });
  server->Delete("/sim/knobs", [&](const httplib::Request&, httplib::Response& res) {
    service.ClearKnobs();
    JsonReply(res, json::object());
  });
  // The service itself: one address, the operation named inside the request.
  server->Post(R"(/(?!sim/).*)", [&](const httplib::Request& req, httplib::Response& res) {
    // The lookahead in the route keeps the controls out: "/pay" comes here, "/sim/knobs" does not.
    json record = {{"method", req.method}, {"path", req.path}, {"version", req.version},
                   {"headers", HeadersOf(req)}, {"body", req.body}};
    const dsfacepay::TReply reply = service.Handle(req.body, std::move(record));
    // The wait comes after Handle has returned, so it holds back only the reply.
    if (reply.delayMs > 0) service.Delay(reply.delayMs);
    res.set_content(reply.body, "text/plain; charset=UTF-8");
  });

  // Binding apart from listening gives the real port before the listener thread starts.
  const int bound = platform::BindHttpServer(*server, "127.0.0.1", static_cast<uint16_t>(port));
  if (bound <= 0) {
    std::fprintf(stderr, "ds-facepay-sim: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::thread listener([&] { server->listen_after_bind(); });
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::printf("port=%d\n", bound);
  // A piped stdout is buffered in full, so without the flush a parent process waiting for the port
  // line would not see it.
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  // Stop() comes first to end the waits in Delay(); otherwise the join would last until the
  // longest delay had run out.
  service.Stop();
  server->stop();
  listener.join();
  return 0;
}
