/*
 * Runs a background loop that probes the database host and publishes the outcome in bDBHostOnline.
 * The address is worked out once, when the loop starts, and without one no probe is made. Each
 * round waits one tick first, and one tick in ten probes. Terminate asks the loop to stop and
 * wakes it, WaitFor joins it, and the destructor does both.
 */
#include "datastore/NetCheckThread.h"

#include "Public/Ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

TNetCheckThread::TNetCheckThread(bool paused, const QString& dbServer)
    : TNetCheckThread(paused, dbServer, &TNetCheckThread::ResolveIPv4, TProbe(),
                      std::chrono::milliseconds(100)) {}

// FThread is initialised last, so Execute starts with every field it reads in place. An empty
// `probe` is replaced by a ping, whose lambda shares ownership of FPing.
TNetCheckThread::TNetCheckThread(bool paused, const QString& dbServer, TResolver resolver,
                                 TProbe probe, std::chrono::milliseconds tick)
    : FPaused(paused),
      FServer(dbServer),
      FResolver(std::move(resolver)),
      FPing(std::make_shared<Tping>()),
      FProbe(probe ? std::move(probe) : TProbe([ping = FPing](const QString& host) {
        QString info;
        return ping->Ping(host, info);
      })),
      FTick(tick),
      FThread([this](std::stop_token stop) { Execute(stop); }) {}

TNetCheckThread::~TNetCheckThread() {
  Terminate();
  WaitFor();
}

void TNetCheckThread::Terminate() {
  FThread.request_stop();
  FWake.notify_all();
}

void TNetCheckThread::WaitFor() {
  // The check lets the destructor call this again after an earlier WaitFor.
  if (FThread.joinable()) FThread.join();
}

QString TNetCheckThread::ResolveIPv4(const QString& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) return {};
  char text[INET_ADDRSTRLEN] = {};
  // The cast holds because the hints ask for AF_INET only; the first address of the list is taken.
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  return ok ? QString::fromLatin1(text) : QString();
}

QString TNetCheckThread::HostFor(const QString& dbServer, const TResolver& resolver) {
  const QString server = dbServer.toUpper();
  if (server.isEmpty()) return {};
  if (server == u"." || server == u"(LOCAL)") return QStringLiteral("127.0.0.1");
  if (IsValidIP(server)) return server;
  return resolver ? resolver(server) : QString();
}

void TNetCheckThread::Execute(std::stop_token stop) {
  auto wait = [&](std::chrono::milliseconds d) {
    std::unique_lock lock(FWaitLock);
    // The predicate stays false, so the wait ends only by time-out or by a stop request.
    FWake.wait_for(lock, stop, d, [] { return false; });
  };
  const QString host = HostFor(FServer, FResolver);
  int failures = 0;
  int turn = 0;
  while (!stop.stop_requested()) {
    if (FPaused) {
      wait(3 * FTick);
      continue;
    }
    wait(FTick);
    // With no address the loop just idles and leaves the flag as it was.
    if (stop.stop_requested() || host.isEmpty()) continue;
    if (turn % 10 == 0) {
      // Counted before the probe and reset on success, so a throw leaves the failure counted. The
      // fourth failure in a row still stores true, the fifth false.
      ++failures;
      try {
        if (FProbe(host)) failures = 0;
      } catch (...) {
        // A probe that throws counts as one failure.
      }
      FProbes.fetch_add(1);
      bDBHostOnline.store(failures < 5);
      turn = 0;
    }
    ++turn;
  }
}

void RegisterNetCheckThread(TAppRunClass& context) {
  TThreadSlot slot;
  slot.name = QStringLiteral("TNetCheckThread");
  slot.startOrder = 1;
  slot.stopOrder = 1;
  slot.create = [](TAppRunClass& ctx) -> std::unique_ptr<TBackgroundThread> {
    return std::make_unique<TNetCheckThread>(false, ctx.Para()->sDBServer);
  };
  context.RegisterThread(std::move(slot));
}
