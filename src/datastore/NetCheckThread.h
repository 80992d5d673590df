#pragma once
// The network check: probes the database host about once a second and keeps
// bDBHostOnline (false after five failed probes in a row, true again on the
// next success). The probe sends nothing and counts every host as
// reachable, so the thread costs next to nothing and the flag stays true.

#include "Public/AppRunClass.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Tping;

class TNetCheckThread : public TBackgroundThread {
 public:
  // The first IPv4 address of a host name as dotted text, or "" when the
  // name does not resolve.
  using TResolver = std::function<QString(const QString& name)>;
  // True when the host answered; throwing counts as a failure.
  using TProbe = std::function<bool(const QString& host)>;

  // `dbServer` is the setting sDBServer. The host is looked up on the
  // thread, never on the caller's (a name lookup can take seconds).
  TNetCheckThread(bool paused, const QString& dbServer);
  TNetCheckThread(bool paused, const QString& dbServer, TResolver resolver, TProbe probe,
                  std::chrono::milliseconds tick);
  ~TNetCheckThread() override;

  void Terminate() override;
  void WaitFor() override;

  // The address probed for a sDBServer value: "" for none; "." and
  // "(LOCAL)" (any case) are 127.0.0.1; an IPv4 address text stands for
  // itself; anything else is a host name for the resolver.
  static QString HostFor(const QString& dbServer, const TResolver& resolver);
  static QString ResolveIPv4(const QString& name);

  // Probes made so far, for tests.
  int Probes() const { return FProbes.load(); }

 private:
  void Execute(std::stop_token stop);

  const bool FPaused;
  const QString FServer;
  TResolver FResolver;
  std::shared_ptr<Tping> FPing;
  TProbe FProbe;
  const std::chrono::milliseconds FTick;
  std::atomic<int> FProbes{0};

  std::mutex FWaitLock;
  std::condition_variable_any FWake;
  std::jthread FThread;
};

// The network check as the context's thread table starts it: first to start
// and first to stop, whenever threads run.
void RegisterNetCheckThread(TAppRunClass& context);
