// What a record costs in the pending queue: one append and one removal, each
// on the disk before it returns, against the floor of a bare 991-byte
// pwrite followed by fdatasync on a file of the same kind in the same
// folder. The run ends with two ratios: of the medians of the two benchmarks,
// and of a paired run that alternates the two operations one by one, so that
// a disk whose speed drifts (a shared or virtual one) slows both alike.
//
// The files go to VELMORA_BENCH_DIR, or the current folder: run it on the
// file system the program's Data/ folder lives on.
#include <benchmark/benchmark.h>

#include "datastore/queue/ConsQueueRec.h"
#include "datastore/queue/MidData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString BenchFolder() {
  const QByteArray dir = qgetenv("VELMORA_BENCH_DIR");
  return dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
}

QByteArray SampleRecord() {
  TConsQueueRec r;
  r.POSCode = QStringLiteral("00001");
  r.MoneySum = Money::FromCents(1234);
  r.MoneyCons = Money::FromCents(1234);
  r.PayType = 1;
  r.ConsTime = 45292.5;
  r.CardNo = QStringLiteral("12345678");
  r.DetailCount = Money::FromYuan(3);
  r.Sign = 1;
  r.UpInfo = QStringLiteral("红烧肉 12.34");
  return r.Pack();
}

void BM_BarePwriteFdatasync(benchmark::State& state) {
  QTemporaryDir dir(BenchFolder() + QStringLiteral("/bench-queue-XXXXXX"));
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("floor.ocd")));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The same shape as a new queue file: 10000 slots of written zeros.
  const std::vector<char> zeros(QueueSlotOffset(kQueueInitialCapacity), '\0');
  if (fd < 0 || ::pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()) ||
      ::fsync(fd) != 0) {
    state.SkipWithError("cannot prepare the file");
    return;
  }
  const QByteArray record = SampleRecord();
  for (auto _ : state) {
    if (::pwrite(fd, record.constData(), kConsQueueRecSize, kQueueFirstRecord) !=
            kConsQueueRecSize ||
        ::fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
}

void BM_QueueAppendRemove(benchmark::State& state) {
  QTemporaryDir dir(BenchFolder() + QStringLiteral("/bench-queue-XXXXXX"));
  auto queue = std::make_unique<TMidData>(QStringLiteral("benchtmpFile"),
                                          dir.filePath(QStringLiteral("ConsTmp.ocd")));
  const QByteArray record = SampleRecord();
  for (auto _ : state) {
    if (!queue->Append(record) || !queue->Remove(1)) {
      state.SkipWithError("queue operation failed");
      break;
    }
  }
}

// Keeps the median of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

BENCHMARK(BM_BarePwriteFdatasync)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueAppendRemove)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Alternates one bare write with one queue append + remove and returns the
// ratio of their median times.
double PairedRatio(int pairs) {
  QTemporaryDir dir(BenchFolder() + QStringLiteral("/bench-queue-XXXXXX"));
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("floor.ocd")));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<char> zeros(QueueSlotOffset(kQueueInitialCapacity), '\0');
  if (fd < 0 || ::pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()) ||
      ::fsync(fd) != 0) {
    return 0;
  }
  TMidData queue(QStringLiteral("benchpairFile"), dir.filePath(QStringLiteral("ConsTmp.ocd")));
  const QByteArray record = SampleRecord();
  std::vector<double> bare, queued;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = Clock::now();
    if (::pwrite(fd, record.constData(), kConsQueueRecSize, kQueueFirstRecord) !=
            kConsQueueRecSize ||
        ::fdatasync(fd) != 0) {
      return 0;
    }
    const auto t1 = Clock::now();
    if (!queue.Append(record) || !queue.Remove(1)) return 0;
    const auto t2 = Clock::now();
    bare.push_back(std::chrono::duration<double>(t1 - t0).count());
    queued.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  ::close(fd);
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return median(queued) / median(bare);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto floor = reporter.medians.find("BM_BarePwriteFdatasync");
  const auto queue = reporter.medians.find("BM_QueueAppendRemove");
  if (floor != reporter.medians.end() && queue != reporter.medians.end() && floor->second > 0) {
    std::printf("append + remove / bare pwrite + fdatasync = %.2f (medians of the benchmarks)\n",
                queue->second / floor->second);
  }
  std::printf("append + remove / bare pwrite + fdatasync = %.2f (paired, 2000 pairs)\n",
              PairedRatio(2000));
  benchmark::Shutdown();
  return 0;
}
