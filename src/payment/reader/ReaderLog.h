#pragma once
// The card reader's message list. While no card is presented the payment
// loop reads the reader several times a second, each read adding a line, so
// the list keeps only its newest lines and counts a line repeated in a row
// on the line itself. It is written to its file (replaced whole, so a crash
// leaves the old or the new list) once a minute when it changed, and when
// the list goes.

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

namespace payment {

class TReaderLog {
 public:
  static constexpr int kMaxLines = 1000;

  explicit TReaderLog(QString file,
                      std::chrono::milliseconds writeEvery = std::chrono::minutes(1));
  // Writes the list a last time.
  ~TReaderLog();
  TReaderLog(const TReaderLog&) = delete;
  TReaderLog& operator=(const TReaderLog&) = delete;

  // A line "<stamp> - <text>"; the same text again right after it only
  // counts on that line.
  void Add(const QString& stamp, const QString& text);
  QStringList Lines() const;
  const QString& FileName() const { return file_; }
  // Writes the file now when the list changed since it was last written.
  void Write();

 private:
  struct Entry {
    QString stamp;
    QString text;
    QString lastStamp;
    int count = 1;
  };
  static QString LineOf(const Entry& e);

  const QString file_;
  const std::chrono::milliseconds writeEvery_;
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
  bool changed_ = false;
  // Keeps two writers from putting an older list over a newer one.
  std::mutex writeLock_;
  std::condition_variable_any wake_;
  std::jthread writer_;
};

}  // namespace payment
