// What a paid trade costs in the pending queue: one durable append of the
// trade with its detail lines as one unit, against the floor of a bare
// 991-byte pwrite followed by fdatasync on a file of the same kind in the
// same folder. Units of ten records and of eleven (a ten-line trade). The
// queue is emptied after each append outside the timed part, as the record
// writer keeps it, so every append lands on the same slots.
//
// The run ends with the ratios of a paired run that alternates the two
// operations one by one (a disk whose speed drifts slows both alike), and
// the load average. The files go to VELMORA_BENCH_DIR, or the current
// folder: run it on the file system the program's Data/ folder lives on.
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
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString BenchFolder() {
  const QByteArray dir = qgetenv("VELMORA_BENCH_DIR");
  return dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
}

// A trade of `records - 1` lines and its details, as the checkout packs them.
std::vector<QByteArray> SampleUnit(int records) {
  TConsQueueRec trade;
  trade.POSCode = QStringLiteral("00001");
  trade.MoneySum = Money::FromCents(1234 * (records - 1));
  trade.MoneyCons = trade.MoneySum;
  trade.PayType = 1;
  trade.ConsTime = 45292.5;
  trade.CardNo = QStringLiteral("12345678");
  trade.DetailCount = Money::FromYuan(records - 1);
  trade.Sign = 1;
  trade.LocalNo = QStringLiteral("L0001");
  std::vector<QByteArray> unit{trade.Pack()};
  for (int i = 1; i < records; ++i) {
    TConsQueueRec d;
    d.RecType = kConsRecDetail;
    d.WaresCode = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    d.TagCode = QStringLiteral("E00400000000%1").arg(i);
    d.Count = Money::FromYuan(1);
    d.UnitPrice = Money::FromCents(1234);
    d.MoneySum = d.UnitPrice;
    d.MoneyCons = d.UnitPrice;
    d.ConsTime = trade.ConsTime;
    d.Sign = 1;
    unit.push_back(d.Pack());
  }
  return unit;
}

// A file shaped as a new queue file: 10000 slots of written zeros.
int FloorFile(const QTemporaryDir& dir) {
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("floor.ocd")));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<char> zeros(QueueSlotOffset(kQueueInitialCapacity), '\0');
  if (fd < 0) return -1;
  if (::pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()) ||
      ::fsync(fd) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool BareWrite(int fd, const QByteArray& record) {
  return ::pwrite(fd, record.constData(), static_cast<size_t>(record.size()),
                  kQueueFirstRecord) == kConsQueueRecSize &&
         ::fdatasync(fd) == 0;
}

void BM_BarePwriteFdatasync(benchmark::State& state) {
  QTemporaryDir dir(BenchFolder() + QStringLiteral("/bench-unit-XXXXXX"));
  const int fd = FloorFile(dir);
  if (fd < 0) {
    state.SkipWithError("cannot prepare the file");
    return;
  }
  const QByteArray record = SampleUnit(2).front();
  for (auto _ : state) {
    if (!BareWrite(fd, record)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
}

void BM_UnitAppend(benchmark::State& state) {
  QTemporaryDir dir(BenchFolder() + QStringLiteral("/bench-unit-XXXXXX"));
  TMidData queue(QStringLiteral("benchunitFile"), dir.filePath(QStringLiteral("ConsTmp.ocd")));
  const std::vector<QByteArray> unit = SampleUnit(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!queue.AppendUnit(unit)) {
      state.SkipWithError("append failed");
      break;
    }
    state.PauseTiming();
    const bool removed = queue.Remove(static_cast<int>(unit.size()));
    state.ResumeTiming();
    if (!removed) {
      state.SkipWithError("removal failed");
      break;
    }
  }
}

struct Paired {
  double floorUs = 0;
  double unitUs = 0;
};

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Alternates one bare write with one unit append; the medians of each.
Paired PairedRun(int records, int pairs) {
  QTemporaryDir dir(BenchFolder() + QStringLiteral("/bench-unit-XXXXXX"));
  const int fd = FloorFile(dir);
  if (fd < 0) return {};
  TMidData queue(QStringLiteral("benchpairunitFile"),
                 dir.filePath(QStringLiteral("ConsTmp.ocd")));
  const std::vector<QByteArray> unit = SampleUnit(records);
  std::vector<double> bare, appended;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = Clock::now();
    if (!BareWrite(fd, unit.front())) return {};
    const auto t1 = Clock::now();
    if (!queue.AppendUnit(unit)) return {};
    const auto t2 = Clock::now();
    if (!queue.Remove(records)) return {};
    bare.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    appended.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  ::close(fd);
  return {Median(bare), Median(appended)};
}

}  // namespace

BENCHMARK(BM_BarePwriteFdatasync)
    ->MinTime(1.0)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitAppend)
    ->Arg(10)
    ->Arg(11)
    ->MinTime(1.0)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const int records : {10, 11}) {
    const Paired p = PairedRun(records, 2000);
    std::printf("unit of %d records: append %.1f us, bare pwrite + fdatasync %.1f us, "
                "ratio %.2f (paired medians, 2000 pairs)\n",
                records, p.unitUs, p.floorUs, p.floorUs > 0 ? p.unitUs / p.floorUs : 0.0);
  }
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, f)) std::printf("load average: %s", line);
    std::fclose(f);
  }
  benchmark::Shutdown();
  return 0;
}
