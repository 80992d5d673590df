// A camera frame from shared memory into FrameBitmap, at 1024 x 768 and at
// 1920 x 1080, against a plain memcpy of the same bytes out of the same block.
// The ratios (conversion time / memcpy time) are printed at the end of the
// run; the pixels are checked against the block before timing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Public/LogUtils.h"
#include "engine/ConnEKTO.h"
#include "platform/SharedMemoryView.h"
#include "platform/WorkerPool.h"

namespace {

// The engine's side: a block with a header and a painted frame.
class Block {
 public:
  // The process number and the width keep block names apart between runs and between the two
  // sizes. Six header bytes precede three bytes per pixel: 1024 x 768 makes 2,359,302 bytes.
  Block(int w, int h)
      : name_("smbench" + std::to_string(::getpid()) + "_" + std::to_string(w)),
        size_(6 + int64_t{w} * h * 3) {
    const std::string path = "/" + name_;
    const int fd = ::shm_open(path.c_str(), O_CREAT | O_RDWR, 0600);
    // A new shared memory object is empty and needs its length before the mapping can be written.
    if (fd < 0 || ::ftruncate(fd, size_) != 0) std::abort();
    auto* p = static_cast<unsigned char*>(
        ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    // Width and height are stored with the high byte first: 1920 becomes 7 and 128. The frame
    // starts at byte 6.
    p[0] = static_cast<unsigned char>(w >> 8);
    p[1] = static_cast<unsigned char>(w);
    p[2] = static_cast<unsigned char>(h >> 8);
    p[3] = static_cast<unsigned char>(h);
    // The product alone would repeat every 256 bytes; the added term shifts the pattern every 512,
    // so data read from a wrong offset is more likely to show.
    for (int64_t i = 6; i < size_; ++i) p[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    ::munmap(p, static_cast<size_t>(size_));
  }
  // Only the name goes away here; existing mappings stay valid, but nobody can open the block by
  // name any more.
  ~Block() { ::shm_unlink(("/" + name_).c_str()); }
  QString Name() const { return QString::fromStdString(name_); }
  int64_t Size() const { return size_; }

 private:
  std::string name_;
  int64_t size_;
};

platform::WorkerPool* Pool() {
  static platform::WorkerPool pool(1);
  return &pool;
}

void BM_Convert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Block block(w, h);
  TEKTO client(1, Pool());
  client.ShmName = block.Name();
  int64_t now = 0;
  // The client reads this variable as its time, so the benchmark can move time on without waiting.
  client.Clock = [&now] { return now; };
  // These offsets must match the header that Block writes.
  client.FrameShm.frame_width_byte_offset = 0;
  client.FrameShm.frame_height_byte_offset = 2;
  client.FrameShm.frame_offset = 6;
  client.FrameNotice(QString::number(block.Size()));
  Pool()->ClearOwner(&client);  // the benchmark converts itself

  // The picture must hold the block's pixels: red, green, blue per pixel.
  now = 1000000;
  client.DoShareMemory();
  platform::SharedMemoryView view(block.Name());
  const unsigned char* b = view.Data();
  // Every seventh row and fifth column is compared, 22,550 pixels at 1024 x 768, and the loops
  // stop at the first difference.
  bool same = client.FrameBitmap.size() == QSize(w, h);
  for (int y = 0; same && y < h; y += 7) {
    for (int x = 0; same && x < w; x += 5) {
      const unsigned char* p = b + 6 + (int64_t{y} * w + x) * 3;
      same = client.FrameBitmap.pixel(x, y) == qRgb(p[0], p[1], p[2]);
    }
  }
  if (!same) {
    state.SkipWithError("the picture does not hold the block's pixels");
    return;
  }
  int64_t converted = 0;
  for (auto _ : state) {
    // Time moves on by one full frame interval before each call, so the client's limit on the
    // frame rate does not turn the call away.
    now += TEKTO::kFrameIntervalTicks;
    client.DoShareMemory();
    // A converted frame leaves the current time in LastFrameTick, so the comparison adds one for
    // each frame done. Dropped frames would make the conversion look faster than it is, hence the
    // check after the loop.
    converted += client.LastFrameTick.load() == now;
  }
  if (converted != state.iterations()) state.SkipWithError("a frame was dropped");
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 3);
}

// The baseline copies the same number of pixel bytes from behind the header into one buffer that
// is reused.
void BM_Memcpy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Block block(w, h);
  platform::SharedMemoryView view(block.Name());
  const size_t n = static_cast<size_t>(w) * h * 3;
  std::vector<unsigned char> into(n);
  for (auto _ : state) {
    std::memcpy(into.data(), view.Data() + 6, n);
    benchmark::DoNotOptimize(into.data());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// Shows the usual table and keeps the times for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The key is the full name with its arguments, such as BM_Convert/1024/768; a later run of
      // the same name replaces the earlier time.
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* size : {"1024/768", "1920/1080"}) {
      const auto c = times_.find(std::string("BM_Convert/") + size);
      const auto m = times_.find(std::string("BM_Memcpy/") + size);
      // A size is left out when either time is missing, as after an error or with a filter.
      if (c == times_.end() || m == times_.end()) continue;
      std::printf("frame %-9s conversion / memcpy = %.2f\n", size, c->second / m->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Both benchmarks need the same sizes and the same unit, because the ratio divides the reported
// times as they are.
BENCHMARK(BM_Convert)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetDebugSink({});
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
