/*
 * Writes log lines along two paths. The daily loggers format and write each line in the calling
 * thread, under a mutex per logger, and change files when the date changes; Route first sends a
 * copy of short lines to the debug output. The asynchronous log formats in the caller but queues
 * the bytes for one worker thread, which writes them in batches and sets a full file aside.
 * InitLogs and InitAsyncLog create the global writers; before that, and after the matching
 * finalizers, lines for those files are dropped.
 */
#include "Public/LogUtils.h"

#include "Public/FilePath.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kTags[8] = {"[EMG]", "[ALERT]", "[FATAL]", "[ERROR]",
                              "[WARN]", "[HINT]", "[MSG]", "[DEBUG]"};

int DateKey(const TLogMoment& m) { return m.year * 10000 + m.month * 100 + m.day; }

// "MM-DD HH:MM:SS.zzz|[TAG] | text\r\n" in code page 936.
QByteArray FormatLine(const TLogMoment& m, int level, QStringView text) {
  // Formatted by hand: this runs for every line of every log.
  const auto two = [](char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
  };
  char head[20] = "MM-DD HH:MM:SS.zzz|";
  two(head, m.month);
  two(head + 3, m.day);
  two(head + 6, m.hour);
  two(head + 9, m.minute);
  two(head + 12, m.second);
  head[15] = static_cast<char>('0' + m.msec / 100 % 10);
  two(head + 16, m.msec % 100);
  QByteArray line;
  line.reserve(40 + text.size() * 2);
  line.append(head, 19);
  line.append(LogLevelTag(level));
  line.append(" | ", 3);
  line += platform::GbkEncode(text);
  line += "\r\n";
  return line;
}

bool WriteAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size());
  while (left > 0) {
    // write() may take only part of the data or be interrupted by a signal; the loop goes on with
    // the rest, and other errors give false.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

// `custom` tells an empty sink, which discards the output, from no sink, which means stderr.
struct SinkState {
  bool custom = false;
  TDebugSink sink;
};

SinkState& Sink() {
  static SinkState state;
  return state;
}

std::atomic<TLog*> gMain{nullptr};
std::atomic<TLog*> gCard{nullptr};
std::atomic<TLog*> gVexa{nullptr};

// The debug copy ignores the logger's Level and is made even when no logger exists; texts over 300
// UTF-16 units go to the file alone.
void Route(std::atomic<TLog*>& logger, int level, const QString& text) {
  if (text.size() <= 300) SendDebugOutput(level, text);
  TLog* log = logger.load(std::memory_order_acquire);
  if (log != nullptr && level <= log->Level.load(std::memory_order_relaxed)) {
    log->WriteLine(text, level);
  }
}

}  // namespace

const char* LogLevelTag(int level) { return kTags[level < 0 ? 0 : (level > 7 ? 7 : level)]; }

TLogMoment LogClockNow() {
  // localtime_r is the expensive part; a thread keeps the broken-down time
  // of the last second it saw.
  thread_local time_t lastSecond = -1;
  thread_local struct tm lastTm {};
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != lastSecond) {
    ::localtime_r(&ts.tv_sec, &lastTm);
    lastSecond = ts.tv_sec;
  }
  return {lastTm.tm_year + 1900, lastTm.tm_mon + 1, lastTm.tm_mday, lastTm.tm_hour,
          lastTm.tm_min,         lastTm.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

TLogFolderError::TLogFolderError() : std::runtime_error("创建日志目录失败，无法载入日志") {}

TLog::TLog(const QString& folder, const QString& prefix)
    : folder_(folder.endsWith(u'/') ? folder : folder + u'/'), prefix_(prefix) {
  QDir dir(folder_);
  if (!dir.exists() && !QDir().mkdir(folder_)) throw TLogFolderError();
}

TLog::~TLog() { CloseFile(); }

void TLog::SetClock(TLogClock clock) {
  std::lock_guard guard(lock_);
  clock_ = std::move(clock);
}

QString TLog::FileNameFor(const TLogMoment& m) const {
  return QString::asprintf("%s%s_Local_%04d%02d%02d%s", folder_.toUtf8().constData(),
                           prefix_.toUtf8().constData(), m.year, m.month, m.day, ".LOG");
}

// Callers hold lock_, except the destructor. Resetting fd_ makes the next WriteLine open the file
// anew, which is also how a failed write is recovered from.
void TLog::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Called only with no file open, as fd_ is overwritten. mkpath recreates a folder removed since
// construction, and O_APPEND puts each write at the current end of the file, so a restart
// continues the day's file.
bool TLog::OpenFor(const TLogMoment& moment) {
  if (!QDir().mkpath(folder_)) return false;
  const QByteArray name = QFile::encodeName(FileNameFor(moment));
  fd_ = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd_ < 0) return false;
  openDate_ = DateKey(moment);
  return true;
}

void TLog::WriteLine(QStringView text, int level) {
  try {
    std::lock_guard guard(lock_);
    // This reading chooses the day's file; the line is stamped from a second reading once the file
    // is open, so a clock given by SetClock is asked twice for a line that is written.
    const TLogMoment now = clock_ ? clock_() : LogClockNow();
    if (fd_ >= 0 && DateKey(now) != openDate_) CloseFile();
    if (fd_ >= 0 && now.second != checkedSecond_) {
      // A log folder deleted under the running program would swallow every
      // further line into the unlinked file; start a new one instead. Once a
      // second is enough and keeps the cost off every line.
      checkedSecond_ = now.second;
      struct stat st {};
      if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) CloseFile();
    }
    if (fd_ < 0 && !OpenFor(now)) return;
    const TLogMoment stamp = clock_ ? clock_() : LogClockNow();
    if (!WriteAll(fd_, FormatLine(stamp, level, text))) CloseFile();
  } catch (...) {
    // The line is lost; the caller is not disturbed.
  }
}

void InitLogs() {
  const QString folder = TFilePath::LogPath();
  TLog* expected = nullptr;
  if (gMain.load() == nullptr) {
    auto* log = new TLog(folder, QStringLiteral("Pyrt"));
    if (!gMain.compare_exchange_strong(expected, log)) delete log;
  }
  // A lost exchange stores the winner's pointer in `expected`, which must be null again before the
  // next one.
  expected = nullptr;
  if (gCard.load() == nullptr) {
    auto* log = new TLog(folder, QStringLiteral("YKT"));
    if (!gCard.compare_exchange_strong(expected, log)) delete log;
  }
  expected = nullptr;
  if (gVexa.load() == nullptr) {
    auto* log = new TLog(folder, QStringLiteral("VEXA"));
    if (!gVexa.compare_exchange_strong(expected, log)) delete log;
  }
}

// No other thread may be logging here, since Route uses the raw pointer without a lock.
void FinalizeLogs() {
  delete gVexa.exchange(nullptr);
  delete gCard.exchange(nullptr);
  delete gMain.exchange(nullptr);
}

TLog* MainLog() { return gMain.load(); }
TLog* CardLog() { return gCard.load(); }
TLog* VexaLog() { return gVexa.load(); }

void WriteLog(int level, const QString& text) { Route(gMain, level, text); }
void WriteCardLog(int level, const QString& text) { Route(gCard, level, text); }
void WriteVexaLog(int level, const QString& text) { Route(gVexa, level, text); }

void SetDebugSink(TDebugSink sink) {
  std::lock_guard guard(SinkLock());
  Sink().custom = true;
  Sink().sink = std::move(sink);
}

void ResetDebugSink() {
  std::lock_guard guard(SinkLock());
  Sink() = SinkState{};
}

void SendDebugOutput(int level, QStringView text) {
  try {
    const TLogMoment m = LogClockNow();
    char head[48];
    const int n = std::snprintf(head, sizeof head, "[%02d:%02d:%02d.%03d]%s:", m.hour, m.minute,
                                m.second, m.msec, LogLevelTag(level));
    QString line = QString::fromLatin1(head, n);
    line += text;
    std::lock_guard guard(SinkLock());
    SinkState& s = Sink();
    if (s.custom) {
      // The sink runs with the lock held, so it must not log short lines or change the sink
      // itself; the mutex is not recursive.
      if (s.sink) s.sink(line);
      return;
    }
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    WriteAll(STDERR_FILENO, bytes);
  } catch (...) {
  }
}

// ---- asynchronous log file ----

struct TAsyncLogFile::Impl {
  QString file;
  qint64 limit = kAsyncLogLimit;
  std::mutex lock;
  std::condition_variable_any wake;
  std::condition_variable_any drained;
  std::deque<QByteArray> queue;
  // Running totals guarded by `lock`: Flush waits for `written` to reach the `posted` it saw.
  uint64_t posted = 0;
  uint64_t written = 0;
  std::jthread worker;

  void WriteBatch(std::deque<QByteArray>& batch) {
    QFile f(file);
    for (QByteArray& line : batch) {
      if (!f.isOpen()) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) continue;
      }
      // With a limit of 100, a file of 90 bytes is set aside before a line of 20. The size > 0
      // test lets a line longer than the limit go into an empty file.
      if (f.size() > 0 && f.size() + line.size() > limit) {
        f.close();
        SetAside();
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) continue;
      }
      f.write(line);
    }
    f.close();
  }

  void SetAside() {
    const QFileInfo info(file);
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMddhhmmss");
    QString target;
    // Two changes within one second share a stamp, so _1, _2 and so on are tried until a name is
    // free.
    for (int i = 0;; ++i) {
      target = info.absolutePath() + u'/' + info.completeBaseName() + u'_' + stamp +
               (i ? u'_' + QString::number(i) : QString()) + u'.' + info.suffix();
      if (!QFileInfo::exists(target)) break;
    }
    QFile::rename(file, target);
  }

  void Run(std::stop_token stop) {
    for (;;) {
      std::deque<QByteArray> batch;
      {
        std::unique_lock guard(lock);
        // Wakes for work or for a stop request. The swap empties the queue in one step, so posters
        // do not wait for the disk; after a stop the loop still writes what is queued and ends on
        // an empty batch.
        wake.wait(guard, stop, [&] { return !queue.empty(); });
        batch.swap(queue);
        if (batch.empty() && stop.stop_requested()) return;
      }
      const auto count = batch.size();
      try {
        WriteBatch(batch);
      } catch (...) {
      }
      {
        std::lock_guard guard(lock);
        // Counted even when writing failed, or Flush would wait for ever.
        written += count;
      }
      drained.notify_all();
    }
  }
};

TAsyncLogFile::TAsyncLogFile(const QString& file, qint64 limit) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  impl_->limit = limit;
  impl_->worker = std::jthread([this](std::stop_token stop) { impl_->Run(stop); });
}

TAsyncLogFile::~TAsyncLogFile() {
  // Joined here while impl_ is still in place, as the worker reaches its state through it.
  impl_->worker.request_stop();
  impl_->worker.join();
}

void TAsyncLogFile::Post(int level, QStringView text) {
  try {
    QByteArray line = FormatLine(LogClockNow(), level, text);
    {
      std::lock_guard guard(impl_->lock);
      impl_->queue.push_back(std::move(line));
      ++impl_->posted;
    }
    impl_->wake.notify_one();
  } catch (...) {
  }
}

void TAsyncLogFile::Flush() {
  std::unique_lock guard(impl_->lock);
  // Lines posted by others during the wait do not raise the target.
  const uint64_t target = impl_->posted;
  impl_->drained.wait(guard, [&] { return impl_->written >= target; });
}

const QString& TAsyncLogFile::FileName() const { return impl_->file; }

namespace {
std::atomic<TAsyncLogFile*> gAsync{nullptr};
std::mutex gAsyncInit;
}  // namespace

void InitAsyncLog(const QString& file, qint64 limit) {
  std::lock_guard guard(gAsyncInit);
  if (gAsync.load() == nullptr) gAsync.store(new TAsyncLogFile(file, limit));
}

// The pointer is cleared before the delete, so lines that find it null are dropped while the
// destructor writes out the queue.
void FinalizeAsyncLog() {
  std::lock_guard guard(gAsyncInit);
  delete gAsync.exchange(nullptr);
}

TAsyncLogFile* AsyncLog() { return gAsync.load(); }

void WriteAsyncLog(int level, const QString& text) {
  if (TAsyncLogFile* log = gAsync.load()) log->Post(level, text);
}
