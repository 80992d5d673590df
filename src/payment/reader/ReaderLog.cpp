/*
 * Collects message lines in memory while a background thread writes them out. Write copies the
 * lines under lock_ but encodes and stores them outside it, so a slow disk does not hold up Add.
 * It takes writeLock_ before lock_, an order that must stay.
 */
#include "payment/reader/ReaderLog.h"

#include "platform/AtomicFile.h"
#include "platform/Gbk.h"

#include <cstdint>

namespace payment {

TReaderLog::TReaderLog(QString file, std::chrono::milliseconds writeEvery)
    : file_(std::move(file)), writeEvery_(writeEvery) {
  writer_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      {
        std::unique_lock lock(lock_);
        // The predicate is false, so only the interval or a stop request ends the wait, and the
        // stop request ends it at once.
        wake_.wait_for(lock, stop, writeEvery_, [] { return false; });
      }
      if (stop.stop_requested()) break;
      Write();
    }
  });
}

TReaderLog::~TReaderLog() {
  // Joined first, so that the last Write also picks up lines whose write on the thread failed.
  writer_.request_stop();
  writer_.join();
  Write();
}

QString TReaderLog::LineOf(const Entry& e) {
  QString line = e.stamp + QStringLiteral(" - ") + e.text;
  if (e.count > 1) {
    line += QStringLiteral(" (%1 times, last %2)").arg(e.count).arg(e.lastStamp);
  }
  return line;
}

void TReaderLog::Add(const QString& stamp, const QString& text) {
  std::lock_guard guard(lock_);
  changed_ = true;
  // The texts A, A, B, A give three entries, the first with count 2.
  if (!entries_.empty() && entries_.back().text == text) {
    Entry& last = entries_.back();
    if (last.count < INT32_MAX) ++last.count;
    last.lastStamp = stamp;
    return;
  }
  entries_.push_back(Entry{stamp, text, stamp, 1});
  while (entries_.size() > kMaxLines) entries_.pop_front();
}

QStringList TReaderLog::Lines() const {
  std::lock_guard guard(lock_);
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(entries_.size()));
  for (const Entry& e : entries_) lines << LineOf(e);
  return lines;
}

void TReaderLog::Write() {
  std::lock_guard writing(writeLock_);
  QStringList lines;
  {
    std::lock_guard guard(lock_);
    if (!changed_) return;
    // Cleared together with the copy: a line added during the file write sets it again and is
    // written next time.
    changed_ = false;
    for (const Entry& e : entries_) lines << LineOf(e);
  }
  QByteArray bytes;
  for (const QString& line : lines) {
    bytes += platform::GbkEncode(line);
    bytes += "\r\n";
  }
  if (!platform::WriteFileAtomically(file_, bytes)) {
    // Tried again at the next turn; a log write never fails its caller.
    std::lock_guard guard(lock_);
    changed_ = true;
  }
}

}  // namespace payment
