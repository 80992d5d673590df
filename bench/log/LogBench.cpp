// Lines per second of the main daily log, each line written and flushed on
// its own, from one thread and from eight. The debugger output is switched
// off so that the figure is the file's, not the terminal's.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "Public/FilePath.h"
#include "Public/LogUtils.h"

namespace {

QTemporaryDir* gHome = nullptr;

void Setup(const benchmark::State& state) {
  if (state.thread_index() != 0) return;
  gHome = new QTemporaryDir();
  TFilePath::SetAppPath(gHome->path());
  SetDebugSink({});
  InitLogs();
}

void Teardown(const benchmark::State& state) {
  if (state.thread_index() != 0) return;
  FinalizeLogs();
  ResetDebugSink();
  delete gHome;
  gHome = nullptr;
}

void BM_WriteLog(benchmark::State& state) {
  const QString text = QStringLiteral("TWaress.CheckSync 红烧肉 price 12.50 -> 13.00 thread %1")
                           .arg(state.thread_index());
  for (auto _ : state) WriteLog(LOG_MSG, text);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WriteLog)->Setup(Setup)->Teardown(Teardown)->Threads(1)->UseRealTime();
BENCHMARK(BM_WriteLog)->Setup(Setup)->Teardown(Teardown)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
