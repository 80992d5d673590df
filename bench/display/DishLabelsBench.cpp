// The recognition overlay on a camera frame of 1920 x 1080 with 12 regions,
// as the checkout draws it after each recognition: the document read, the
// labels laid out and drawn, the picture copied back. Each run is timed on
// its own; the median, p99 and worst run are printed as counters (the
// frame job posts a frame at most every 150 ms, so a tenth of that, 15 ms,
// is the limit for p99).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "checkout/display/DrawLineAndText.h"

namespace {

QString TwelveRegions(const QSize& frame) {
  QString doc = QStringLiteral(R"({"dish":[)");
  for (int i = 0; i < 12; ++i) {
    if (i) doc += u',';
    doc += QStringLiteral(
               R"({"valid":%1,"center_x":%2,"center_y":%3,"color":%4,"name":"菜品名称%5","price":%6,"score":0.9%5})")
               .arg(i % 5 ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(frame.width() / 8 + (i % 4) * frame.width() / 4)
               .arg(frame.height() / 6 + (i / 4) * frame.height() / 3)
               .arg(0x30A0F0 + i * 0x1020)
               .arg(i)
               .arg(4.5 + i);
  }
  return doc + QStringLiteral("]}");
}

void BM_DrawDishLabels(benchmark::State& state) {
  const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  QImage frame(size, QImage::Format_RGB888);
  frame.fill(QColor(70, 64, 58));
  const QString doc = TwelveRegions(size);
  std::vector<double> ms;
  for (auto _ : state) {
    QImage picture = frame;
    picture.detach();
    const auto start = std::chrono::steady_clock::now();
    const bool drawn = DrawDishLabels(doc, picture);
    const auto end = std::chrono::steady_clock::now();
    if (!drawn) {
      state.SkipWithError("the document did not draw");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    benchmark::DoNotOptimize(picture.constBits());
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
}

BENCHMARK(BM_DrawDishLabels)->Args({1920, 1080})->Args({1024, 768})->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
