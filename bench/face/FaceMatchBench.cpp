// One face match against 50,000 enrolled persons as the recognition makes
// it (the store's lock, the simulated engine's comparison through the
// loaded library, the bookkeeping of the best score and the candidates),
// against a plain loop computing the same similarity over the same features
// held in one contiguous block. Printed at the end: the ratio of the two,
// the 99th percentile of one match and the machine's load.
#include <benchmark/benchmark.h>

#include "FaceSimModel.h"
#include "Public/LogUtils.h"
#include "payment/facestore/FaceEngineLibrary.h"
#include "payment/facestore/FaceMatcher.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace payment::facestore;

namespace {

constexpr int kPersons = 50000;
// The customer in front of the camera: one enrolled person.
constexpr uint32_t kCustomer = 25000;

struct Enrolment {
  TFaceFeatures store;
  TFaceFeatures similar;
  std::vector<uint8_t> contiguous;  // the same features, one after the other
  QByteArray own;

  // Person i is made from seed i + 1 and named to match, so customer 25000 is C25000 at index
  // 24999. The same bytes go into the store and into the contiguous block, and the store's lock is
  // held until the constructor ends.
  Enrolment() : contiguous(size_t{kPersons} * facesim::kFeatureBytes), own(facesim::kFeatureBytes, '\0') {
    TStoreLock guard(store);
    for (int i = 0; i < kPersons; ++i) {
      uint8_t* feature = contiguous.data() + size_t(i) * facesim::kFeatureBytes;
      facesim::MakeFeature(static_cast<uint32_t>(i + 1), feature);
      TFaceFeatureItem item;
      item.cid = QStringLiteral("C%1").arg(i + 1);
      item.icCode = QString::number(100000 + i);
      item.name = QStringLiteral("测试%1").arg(i + 1);
      item.SetFeature(QByteArrayView(feature, facesim::kFeatureBytes));
      store.Items().Add(std::move(item));
    }
    // The customer's feature comes from the same seed as that of the enrolled person, so the two
    // are identical.
    facesim::MakeFeature(kCustomer, reinterpret_cast<uint8_t*>(own.data()));
  }
};

// Both benchmarks share one enrolment, made on the first call and outside the timed loops.
Enrolment& Persons() {
  static Enrolment enrolment;
  return enrolment;
}

// Collects the time of each timed match. The library may call BM_Match several times while it
// looks for an iteration count, and those matches are kept too.
std::vector<double> gMatchMs;

void BM_Match(benchmark::State& state) {
  Enrolment& e = Persons();
  const auto engine = TFaceEngineLibrary::Load(QStringLiteral(FACE_ENGINE_SIM_LIB));
  if (!engine) {
    state.SkipWithError("the simulated face engine cannot be loaded");
    return;
  }
  // The matcher is given the engine by reference; the engine is declared first and so outlives it.
  TFaceMatcher matcher(*engine);
  // One untimed match with the same arguments proves that the right person is found before
  // anything is measured.
  const TFaceMatch check = matcher.Match(e.own, true, 0.8, e.store, e.similar);
  if (check.verdict != TFaceVerdict::Pass || check.best.cid != QStringLiteral("C%1").arg(kCustomer)) {
    state.SkipWithError("the match does not find the customer");
    return;
  }
  for (auto _ : state) {
    // Each match is timed on its own because the benchmark library reports a mean, from which no
    // percentile can be taken.
    const auto start = std::chrono::steady_clock::now();
    const TFaceMatch m = matcher.Match(e.own, true, 0.8, e.store, e.similar);
    benchmark::DoNotOptimize(m.bestIndex);
    gMatchMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
}

// The lower bound for a match: the same similarity over the same features, without the lock, the
// store's items or the loaded library.
void BM_PlainLoop(benchmark::State& state) {
  Enrolment& e = Persons();
  const auto* own = reinterpret_cast<const uint8_t*>(e.own.constData());
  for (auto _ : state) {
    float best = 0.0f;
    int bestIndex = -1;
    for (int i = 0; i < kPersons; ++i) {
      const float score = facesim::Similarity(own, e.contiguous.data() + size_t(i) * facesim::kFeatureBytes);
      // Only a strictly higher score replaces the best, so the first of equal scores wins, and a
      // score of zero selects nobody.
      if (score > best) {
        best = score;
        bestIndex = i;
      }
    }
    benchmark::DoNotOptimize(bestIndex);
    if (bestIndex != int(kCustomer) - 1) state.SkipWithError("the loop does not find the customer");
  }
}

// The file exists on Linux; where it cannot be opened the load is given as unknown.
std::string LoadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return "unknown";
  return f.readLine().trimmed().toStdString();
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintSummary() const {
    // The library adds the minimum time to the name, so these keys must follow the MinTime values
    // at the registration. With a key that no longer matches, the ratio is silently left out.
    const auto match = times_.find("BM_Match/min_time:3.000");
    const auto plain = times_.find("BM_PlainLoop/min_time:3.000");
    if (match != times_.end() && plain != times_.end()) {
      std::printf("match / plain loop over %d persons = %.2f\n", kPersons, match->second / plain->second);
    }
    if (!gMatchMs.empty()) {
      std::vector<double> sorted = gMatchMs;
      std::sort(sorted.begin(), sorted.end());
      // Integer arithmetic picks the position: of 250 sorted times it takes index 247, and of a
      // single one index 0.
      const size_t at = std::min(sorted.size() - 1, sorted.size() * 99 / 100);
      std::printf("one match: median %.2f ms, p99 %.2f ms, max %.2f ms over %zu matches\n",
                  sorted[sorted.size() / 2], sorted[at], sorted.back(), sorted.size());
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(BM_Match)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetDebugSink({});
  benchmark::Initialize(&argc, argv);
  // The load is read before the enrolment and the matches begin, so the first figure shows what
  // else the machine was doing; the second also contains the benchmark's own work.
  const std::string before = LoadAverage();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  std::printf("load average before: %s, after: %s\n", before.c_str(), LoadAverage().c_str());
  benchmark::Shutdown();
  return 0;
}
