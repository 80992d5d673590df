#pragma once
// The daily logs: one text file per day and log in Log/ ("Pyrt" main,
// "YKT" one-card, "VEXA" face-pass platform), every line flushed at once; a
// copy of short lines goes to the debugger output. A log write never fails
// towards its caller: a line that cannot be written is lost.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

constexpr int LOG_EMG = 0;
constexpr int LOG_ALERT = 1;
constexpr int LOG_FATAL = 2;
constexpr int LOG_ERROR = 3;
constexpr int LOG_WARN = 4;
constexpr int LOG_HINT = 5;
constexpr int LOG_MSG = 6;
constexpr int LOG_DEBUG = 7;

// "[EMG]" .. "[DEBUG]"; levels outside 0..7 are clamped.
const char* LogLevelTag(int level);

// The wall-clock moment a logger stamps its lines with.
struct TLogMoment {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
};
using TLogClock = std::function<TLogMoment()>;
TLogMoment LogClockNow();

class TLogFolderError : public std::runtime_error {
 public:
  TLogFolderError();
};

class TLog {
 public:
  // Creates the folder (one level) when it does not exist; throws
  // TLogFolderError when that fails.
  TLog(const QString& folder, const QString& prefix);
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  void WriteLine(QStringView text, int level);

  const QString& Prefix() const { return prefix_; }
  const QString& Folder() const { return folder_; }
  // The most detailed level written; 7, and nothing in the program lowers it.
  std::atomic<uint8_t> Level{7};

  // The file a line written at that moment goes to.
  QString FileNameFor(const TLogMoment& moment) const;
  // Tests give the logger their own clock.
  void SetClock(TLogClock clock);

 private:
  bool OpenFor(const TLogMoment& moment);
  void CloseFile();

  const QString folder_;
  const QString prefix_;
  std::mutex lock_;
  TLogClock clock_;
  int fd_ = -1;
  int openDate_ = 0;  // yyyymmdd of the open file
  int checkedSecond_ = -1;
};

// The three loggers, made by the log module's initialisation.
void InitLogs();
void FinalizeLogs();
TLog* MainLog();
TLog* CardLog();
TLog* VexaLog();

void WriteLog(int level, const QString& text);
void WriteCardLog(int level, const QString& text);
void WriteVexaLog(int level, const QString& text);

// The debugger output: "[hh:nn:ss.zzz][TAG]:text". It goes to stderr unless a
// sink is set; an empty sink discards it.
using TDebugSink = std::function<void(QStringView line)>;
void SetDebugSink(TDebugSink sink);
void ResetDebugSink();
void SendDebugOutput(int level, QStringView text);

// The asynchronous log file (Log/FaceComparison.log) written by a thread of
// its own, for the database pool and the face feature store. A full file
// (2 MiB) is set aside under a time-stamped name and a new one begun.
class TAsyncLogFile {
 public:
  TAsyncLogFile(const QString& file, qint64 limit);
  ~TAsyncLogFile();  // writes what is queued, then stops
  void Post(int level, QStringView text);
  // Blocks until everything posted so far is in the file.
  void Flush();
  const QString& FileName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

constexpr qint64 kAsyncLogLimit = 2097152;
// Points the asynchronous log at its file; an existing writer stays as it is.
void InitAsyncLog(const QString& file, qint64 limit = kAsyncLogLimit);
void FinalizeAsyncLog();
TAsyncLogFile* AsyncLog();
void WriteAsyncLog(int level, const QString& text);
