#pragma once
// The Tovk POS terminal (device kind 3), through its vendor library (setting
// sPosLib): small JSON requests, JSON replies with a status (9000: done).
// The object keeps the terminal's local transaction number.
//
// Every operation may be called from any thread (the checkout cancels from
// the GUI thread while the payment thread polls): the library calls are
// serialised by one lock. No operation throws; a reply without a status, a
// reply that cannot be read, a library that is not loaded or any exception
// reads as status 9001.

#include "Public/Money.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace payment {

class TVendorLibrary;

constexpr int kPosDone = 9000;
constexpr int kPosUnreadable = 9001;

// What a query reply with status 9000 reports.
struct TPosQueryResult {
  QString cardNo;
  QString holderName;
  Money amount;   // taken
  Money balance;  // after it
};

// A reply text: the status, and for a query with 9000 its figures. Nothing
// when the status is missing or the text is not a JSON object; a 9000 query
// reply must carry "pay" and "balance" as whole numbers of cents.
struct TPosReply {
  int status = kPosUnreadable;
  TPosQueryResult query;
};
std::optional<TPosReply> ReadPosReply(QStringView reply, bool isQuery);

class TPos_TOVK {
 public:
  // Loads the library (`librarySetting` as sPosLib) and opens the port.
  TPos_TOVK(int port, const QString& librarySetting);
  // Closes the port.
  ~TPos_TOVK();
  TPos_TOVK(const TPos_TOVK&) = delete;
  TPos_TOVK& operator=(const TPos_TOVK&) = delete;

  // POS_OpenPort, except for port 0, which opens nothing.
  void OpenPort();
  void ClosePort();

  // Takes the next local transaction number: 1 to 65535, then 1 again (0
  // before the first).
  uint16_t NextTransactionNo();
  uint16_t TransactionNo() const { return FTransactionNo.load(); }

  // A pay request for `cents`; with `withPin` the card's PIN and its length
  // go along (the PIN is never logged).
  int PayRequest(uint16_t no, int64_t cents, int pinLength, const QString& pin, bool withPin);
  // The outcome of request `no`; `result` is cleared and filled only on 9000.
  int PayQuery(uint16_t no, TPosQueryResult& result);
  int PayCancel(uint16_t no);

  // Why the terminal is off (the library's loading error); empty when on.
  QString LibraryError() const { return FLibraryError; }

 private:
  int Call(const char* function, const std::string& request, TPosQueryResult* query);

  const int FPort;
  std::atomic<uint16_t> FTransactionNo{0};
  QString FLibraryError;
  std::mutex FLock;
  std::unique_ptr<TVendorLibrary> FLib;
};

}  // namespace payment
