/*
 * Tests the search for SQL Server instances on the network in three parts: reading a reply
 * datagram, reading the target setting, and a whole search over UDP. Reply() frames a body as the
 * browser service does, and the parser tests feed it broken frames and records. The search tests
 * talk to FakeBrowser, which answers one request from its own thread on a local port.
 */
#include "shell/ServerBrowser.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include <QUdpSocket>

#include <atomic>
#include <thread>

namespace {

// Builds the 0x05 mark, a 16-bit little-endian length and the body. A declared length replaces the
// true one, so 4000 goes out as A0 0F whatever the body holds.
QByteArray Reply(const QByteArray& body, int declared = -1) {
  const int size = declared < 0 ? static_cast<int>(body.size()) : declared;
  QByteArray d;
  d.append(char(0x05));
  d.append(char(size & 0xff));
  d.append(char(size >> 8 & 0xff));
  d.append(body);
  return d;
}

const QByteArray kTwoInstances =
    "ServerName;CANTEEN;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
    "ServerName;CANTEEN;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;tcp;50211;;";

// A browser service on 127.0.0.1: answers one request with the datagrams.
class FakeBrowser {
 public:
  explicit FakeBrowser(std::vector<QByteArray> answers) {
    // The thread uses this local by reference, so the constructor must not return before it is
    // set. The port is stored first, so Port() is valid as soon as the object exists.
    std::atomic<bool> bound{false};
    thread_ = std::thread([this, answers = std::move(answers), &bound] {
      QUdpSocket socket;
      socket.bind(QHostAddress::LocalHost, 0);
      port_.store(socket.localPort());
      bound.store(true);
      // The time limit lets the thread end when nobody asks, otherwise the join in the destructor
      // would hang.
      if (!socket.waitForReadyRead(5000)) return;
      QByteArray request(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
      QHostAddress from;
      quint16 fromPort = 0;
      socket.readDatagram(request.data(), request.size(), &from, &fromPort);
      // Written without a lock: Request() joins the thread before it reads this.
      request_ = request;
      for (const QByteArray& a : answers) socket.writeDatagram(a, from, fromPort);
    });
    while (!bound.load()) std::this_thread::yield();
  }
  ~FakeBrowser() {
    if (thread_.joinable()) thread_.join();
  }
  quint16 Port() const { return port_.load(); }
  QByteArray Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  std::thread thread_;
  std::atomic<quint16> port_{0};
  QByteArray request_;
};

}  // namespace

TEST(BrowserReply, DefaultAndNamedInstances) {
  EXPECT_EQ(ParseBrowserReply(Reply(kTwoInstances)),
            QStringList({"CANTEEN", "CANTEEN\\SQLEXPRESS"}));
}

// A record counts once its closing ;; has arrived within the declared length. Forty bytes end
// inside the word MSSQLSERVER, so that case yields nothing.
TEST(BrowserReply, CutShortOrForeignAnswersGiveOnlyWholeRecords) {
  // Declared longer than what came: the second record is incomplete.
  const QByteArray cut = kTwoInstances.left(kTwoInstances.size() - 30);
  // The cut leaves the second instance name whole but takes the record's end away, so the name
  // must still be dropped.
  EXPECT_EQ(ParseBrowserReply(Reply(cut, 4000)), QStringList({"CANTEEN"}));
  // Declared shorter than what came: only the declared part counts.
  EXPECT_EQ(ParseBrowserReply(Reply(kTwoInstances, 40)), QStringList());
  QByteArray foreign = Reply(kTwoInstances);
  foreign[0] = 0x04;
  EXPECT_EQ(ParseBrowserReply(foreign), QStringList());
  // The explicit length keeps the zero byte, giving a header that lacks half of its length field.
  EXPECT_EQ(ParseBrowserReply(QByteArray("\x05\x00", 2)), QStringList());
  EXPECT_EQ(ParseBrowserReply(Reply("InstanceName;X;;")), QStringList());
}

TEST(BrowseTarget, SettingGivesHostAndPort) {
  const TBrowseTarget def = ParseBrowseTarget(QString());
  EXPECT_EQ(def.address, QHostAddress(QHostAddress::Broadcast));
  EXPECT_EQ(def.port, 1434);
  const TBrowseTarget t = ParseBrowseTarget(QStringLiteral("127.0.0.1:40000"));
  EXPECT_EQ(t.address, QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(t.port, 40000);
  EXPECT_EQ(ParseBrowseTarget(QStringLiteral("192.168.1.255")).port, 1434);
}

TEST(Browse, CollectsTheAnswersOfAResponder) {
  // The third datagram repeats the first, and the expected list still holds each name once.
  FakeBrowser browser({Reply(kTwoInstances), Reply("ServerName;KITCHEN;InstanceName;MSSQLSERVER;;"),
                       Reply(kTwoInstances)});
  const QStringList names =
      BrowseSqlServers({QHostAddress(QHostAddress::LocalHost), browser.Port()}, 500);
  EXPECT_EQ(names, QStringList({"CANTEEN", "CANTEEN\\SQLEXPRESS", "KITCHEN"}));
  // Ask only after the search: Request() waits for the thread, which is itself waiting for a
  // datagram.
  EXPECT_EQ(browser.Request(), QByteArray(1, 0x02));
}

TEST(Browse, NobodyAnsweringGivesAnEmptyListInTime) {
  FakeBrowser silent({});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      BrowseSqlServers({QHostAddress(QHostAddress::LocalHost), silent.Port()}, 300).isEmpty());
  // The limit is ten times the 300 ms given, leaving room for a slow machine while still catching
  // an endless wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}
