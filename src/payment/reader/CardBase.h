#pragma once
// The card reader as the payment thread sees it: a card's physical number
// (its 32-bit serial in decimal) and the data of its payment sector, and an
// offline debit of the card. TTovkReader implements it over the vendor
// library; tests of the payment thread put a fake of their own in its place.
//
// A reader is used by one thread at a time (made on one, used on the payment
// thread afterwards). Its messages go to its message list, which is kept in
// TOVKReaderLog.txt of the program folder.

#include "Public/Money.h"
#include "payment/reader/ReaderLog.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace payment {

// Results of Pay.
constexpr int kPayDone = 0;
constexpr int kPayCardLost = 1;
constexpr int kPayBalanceTooLow = 2;
constexpr int kPayWriteFailed = 3;
constexpr int kPayNotRead = -1;

class TCardBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(int ComPort READ ComPort WRITE SetComPort)
  Q_PROPERTY(QString CardNo READ CardNo)
  Q_PROPERTY(QString PhysicalNo READ PhysicalNo WRITE SetPhysicalNo)
  Q_PROPERTY(Money Balance READ Balance)
  Q_PROPERTY(int Times READ Times)
  Q_PROPERTY(QString Name READ Name)
  Q_PROPERTY(QString LastMessage READ LastMessage)

 public:
  using TClock = std::function<QDateTime()>;

  // port: the reader's serial port number, 0 to search for it.
  explicit TCardBase(int port);
  // Writes the message list to its file.
  ~TCardBase() override;

  int ComPort() const { return FComPort; }
  void SetComPort(int port) { FComPort = port; }
  QString CardNo() const { return FCardNo; }
  // The card's serial as an unsigned decimal number; the payment thread also
  // keeps the account of a face payment here.
  QString PhysicalNo() const { return FPhysicalNo; }
  void SetPhysicalNo(const QString& value) { FPhysicalNo = value; }
  Money Balance() const { return FBalance; }
  int Times() const { return FTimes; }
  QString Name() const { return FName; }
  // The text of the last level-2 message.
  QString LastMessage() const { return FLastMessage; }

  // Adds "<YYYYMMDD.hhmmss> - <text>" to the message list; level 2 (an
  // error) also makes it the LastMessage.
  void AddMsg(const QString& text, int level);
  QStringList Messages() const { return FMessages.Lines(); }
  static QString LogFileName();

  // The reader's own configuration file; this reader has none (false).
  virtual bool LoadConfig();
  virtual bool OpenComport() = 0;
  virtual void CloseComport() = 0;
  // Reads the presented card's serial into PhysicalNo (cleared when none).
  virtual bool SelectCard() = 0;
  // The base clears the card's figures and reads nothing (false).
  virtual bool ReadCard(bool physicalOnly);
  // Debits the card: one of the kPay results.
  virtual int Pay(Money amount) = 0;

  // The local time for the message stamps and the day of a payment; tests
  // give their own.
  void SetClock(TClock clock) { FClock = std::move(clock); }
  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }

 protected:
  int FComPort = 0;
  QString FCardNo;
  QString FPhysicalNo;
  Money FBalance;
  int FTimes = 0;
  QString FName;
  QString FLastMessage;
  QString FConfigFile;

 private:
  TClock FClock;
  TReaderLog FMessages;
};

}  // namespace payment
