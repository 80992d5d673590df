// A DS face payment round trip (signature, the cipher library both ways,
// HTTPS on a new connection, the reply read) against ds-facepay-sim, next to
// a bare libcurl POST of the same bytes to the same simulator on a new
// connection, the two taken in turn in one run. Prints p50 and p99 of each
// and their ratios (target: within 1.3), and the machine's load.

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "payment/terminals/DSPos.h"
#include "support/TestCerts.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// These three values reach both ends, the simulator through keys.ini and the wrapper through
// SetInstallKeys, so a change here keeps the two in step.
constexpr char kMerchant[] = "MK3vT9pQ2xL7aR1s";
constexpr char kCipher[] = "CK8hJ2nB5wE4yU6i";
constexpr char kIv[] = "1234567890123456";
constexpr char kAccount[] = "20230815";
constexpr char kRecord[] = "000011709267296789";

// Members are destroyed in reverse order, so pos goes before the simulator and the context, and
// the folder with the certificates and keys goes last.
struct World {
  QTemporaryDir dir;
  TestCerts certs;
  TAppRunClass context;
  QProcess sim;
  int port = 0;
  std::unique_ptr<payment::TDSPOS> pos;
  QString operateKey;
  std::string url;
  std::string body;  // what the wrapper posts, for the bare POST
};
World* gWorld = nullptr;
std::vector<double> gWrapperMs, gBareMs;

// libcurl takes a count other than the full size as a write error and aborts; without a callback
// it would print the reply to stdout.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// A fresh handle for each call holds no earlier connection, so the TLS handshake is paid every
// time. True means a completed transfer, whatever the HTTP status.
bool BarePost(const World& w) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const char* h : {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8",
                        "User-Agent: Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)",
                        "Accept: */*", "Connection: close", "Expect:"})
    headers = curl_slist_append(headers, h);
  const std::string ca = w.certs.caCert.toStdString();
  curl_easy_setopt(curl, CURLOPT_URL, w.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only this pointer, so body must stay unchanged until the transfer ends.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, w.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(w.body.size()));
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Both calls share one iteration, so the time the library reports covers the pair; the separate
// figures come from the two vectors.
void BM_FacePayRoundTrip(benchmark::State& state) {
  World& w = *gWorld;
  for (auto _ : state) {
    QString msg;
    auto t0 = Clock::now();
    const int paid = w.pos->FacePay(kAccount, w.operateKey, kRecord, Money::FromCents(1250), msg);
    gWrapperMs.push_back(Ms(Clock::now() - t0));
    t0 = Clock::now();
    const bool bare = BarePost(w);
    gBareMs.push_back(Ms(Clock::now() - t0));
    if (paid != 0 || !bare) {
      state.SkipWithError("a request failed");
      break;
    }
  }
}
// The fixed count gives 400 samples of each kind, enough for p99 to leave four larger ones above
// it.
BENCHMARK(BM_FacePayRoundTrip)->Iterations(400)->Unit(benchmark::kMillisecond);

// Nearest rank on a sorted copy, so the caller's vector keeps its order. With 400 values p50 takes
// index 200 (199.5 + 0.5) and p99 index 395 (395.01 + 0.5, cut down). No samples give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5))];
}

std::string Load() {
  QFile f("/proc/loadavg");
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : "unknown";
}

// Returns false at the first step that fails. The order matters: certificates and keys must exist
// before the simulator starts, and its port must be known before pos gets the URL.
bool Setup(World& w) {
  if (!w.dir.isValid() || !MakeTestCerts(w.dir.path() + "/certs", w.certs)) return false;
  TFilePath::SetAppPath(w.dir.path());
  QFile ini(w.dir.filePath("SYSTEM.INI"));
  QFile keys(w.dir.filePath("keys.ini"));
  if (!ini.open(QIODevice::WriteOnly) || !keys.open(QIODevice::WriteOnly)) return false;
  ini.write("[SYSTEM]\r\nsPayCAFile=" + w.certs.caCert.toLocal8Bit() + "\r\n");
  // Closing flushes the buffered text to the file before LoadSysPara runs; keys.ini is closed
  // early for the same reason, ahead of the simulator's start.
  ini.close();
  keys.write(QByteArray("[Keys]\r\nDSMerchantKey=") + kMerchant + "\r\nDSCipherKey=" + kCipher +
             "\r\nDSCipherIV=" + kIv + "\r\n");
  keys.close();
  if (!w.context.LoadSysPara()) return false;
  AppRunClass = &w.context;
  TInstallKeys k;
  k.Set(kKeyDSMerchant, kMerchant);
  k.Set(kKeyDSCipher, kCipher);
  k.Set(kKeyDSCipherIV, kIv);
  SetInstallKeys(k);

  w.sim.start(DS_FACEPAY_SIM, {"--port", "0", "--keys", keys.fileName(), "--cert",
                               w.certs.serverCert, "--key", w.certs.serverKey});
  if (!w.sim.waitForStarted(10000) || !w.sim.waitForReadyRead(30000)) return false;
  const QByteArray line = w.sim.readLine().trimmed();
  if (!line.startsWith("port=")) return false;
  // A line "port=40123" gives 40123; the simulator was started with port 0 and reports the real
  // one.
  w.port = line.mid(5).toInt();
  w.url = "https://127.0.0.1:" + std::to_string(w.port) + "/facepay";

  payment::TDsSetup s;
  s.deviceNo = "DEV01";
  s.payUrl = QString::fromStdString(w.url);
  s.cipherLib = XECRYPTION_SIM;
  // A fixed clock: every payment sends the very same bytes.
  const TDateTime moment = *EncodeDateTime({2024, 3, 1, 12, 34, 56, 789});
  s.now = [moment] { return moment; };
  w.pos = std::make_unique<payment::TDSPOS>(s);
  QString msg;
  if (!w.pos->GetOperateKey(kAccount, w.operateKey, msg)) return false;
  // One payment first, to take its bytes for the bare POST.
  if (w.pos->FacePay(kAccount, w.operateKey, kRecord, Money::FromCents(1250), msg) != 0)
    return false;
  CURL* curl = curl_easy_init();
  const std::string requests = "https://127.0.0.1:" + std::to_string(w.port) + "/sim/requests";
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, requests.c_str());
  const std::string ca = w.certs.caCert.toStdString();
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  // curl_easy_setopt is variadic, so the plus sign turns the lambda into the plain function
  // pointer it needs. The reply may come in several pieces, hence the append.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char* p, size_t size, size_t n, void* out) {
                     static_cast<std::string*>(out)->append(p, size * n);
                     return size * n;
                   });
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  if (!ok) return false;
  // The newest entry is taken as the payment just made, so no other payment may come between that
  // one and this read.
  w.body = nlohmann::json::parse(reply)["requests"].back()["body"].get<std::string>();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetDebugSink({});
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  World world;
  if (!Setup(world)) {
    std::fprintf(stderr, "bench_terminals: set-up failed (openssl, simulator or first payment)\n");
    return 1;
  }
  const std::string loadBefore = Load();
  gWorld = &world;
  benchmark::RunSpecifiedBenchmarks();
  gWorld = nullptr;
  benchmark::Shutdown();
  // The wrapper goes first, while the simulator still runs and AppRunClass still points at the
  // context.
  world.pos.reset();
  world.sim.terminate();
  world.sim.waitForFinished(10000);
  AppRunClass = nullptr;

  const double w50 = Percentile(gWrapperMs, 50), w99 = Percentile(gWrapperMs, 99);
  const double b50 = Percentile(gBareMs, 50), b99 = Percentile(gBareMs, 99);
  std::printf("face pay round trip: p50 %.2f ms, p99 %.2f ms (%zu)\n", w50, w99, gWrapperMs.size());
  std::printf("bare libcurl POST:   p50 %.2f ms, p99 %.2f ms (%zu)\n", b50, b99, gBareMs.size());
  // A wrapper p50 of 13 ms against a bare 10 ms prints 1.30. If a filter skips the benchmark, both
  // vectors are empty and the ratio prints 0 instead of dividing by zero.
  std::printf("ratio: p50 %.2f, p99 %.2f (target within 1.3)\n", b50 > 0 ? w50 / b50 : 0,
              b99 > 0 ? w99 / b99 : 0);
  std::printf("load average before %s, after %s\n", loadBefore.c_str(), Load().c_str());
  return 0;
}
