/*
 * Finds SQL Server instances by sending a one-byte UDP request and reading the replies until a
 * deadline passes. ParseBrowseTarget turns a setting into the address and port that
 * BrowseSqlServers sends to, and ParseBrowserReply turns each datagram into names, which
 * BrowseSqlServers merges into one list. No state is kept between calls, and BrowseSqlServers
 * blocks its caller while it waits.
 */
#include "shell/ServerBrowser.h"

#include <QDeadlineTimer>
#include <QUdpSocket>

namespace {

// CLNT_BCAST_EX: every instance of every server that hears it answers.
constexpr char kBroadcastRequest = 0x02;
// SVR_RESP: the answer's first byte, then its length (16 bits, little end).
constexpr unsigned char kServerResponse = 0x05;

}  // namespace

TBrowseTarget ParseBrowseTarget(const QString& setting) {
  TBrowseTarget t;
  QString host = setting.trimmed();
  if (host.isEmpty()) return t;
  const qsizetype colon = host.lastIndexOf(u':');
  if (colon > 0) {
    bool ok = false;
    const uint port = host.mid(colon + 1).toUInt(&ok);
    if (ok && port > 0 && port < 65536) t.port = static_cast<quint16>(port);
    host = host.left(colon);
  }
  QHostAddress address;
  if (address.setAddress(host)) t.address = address;
  return t;
}

QStringList ParseBrowserReply(const QByteArray& datagram) {
  QStringList names;
  if (datagram.size() < 3 || static_cast<unsigned char>(datagram[0]) != kServerResponse) {
    return names;
  }
  // Low byte first: 0x2C then 0x01 is 0x2C | 0x100 = 300. If fewer bytes follow than declared,
  // mid() returns those there are.
  const int declared =
      static_cast<unsigned char>(datagram[1]) | static_cast<unsigned char>(datagram[2]) << 8;
  const QByteArray body = datagram.mid(3, declared);
  // Records "key;value;key;value;...;;", one per instance. Only records that
  // end in ";;" are whole.
  const QString text = QString::fromLatin1(body);
  qsizetype start = 0;
  while (true) {
    const qsizetype end = text.indexOf(QStringLiteral(";;"), start);
    if (end < 0) break;
    const QStringList fields = text.mid(start, end - start).split(u';');
    QString server;
    QString instance;
    // Fields are read in key and value pairs, and a last key without a value is ignored.
    // "ServerName;PC1;InstanceName;POS" gives PC1\POS.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
      if (fields[i].compare(u"ServerName", Qt::CaseInsensitive) == 0) server = fields[i + 1];
      if (fields[i].compare(u"InstanceName", Qt::CaseInsensitive) == 0) instance = fields[i + 1];
    }
    if (!server.isEmpty()) {
      const bool defaultInstance =
          instance.isEmpty() || instance.compare(u"MSSQLSERVER", Qt::CaseInsensitive) == 0;
      names << (defaultInstance ? server : server + u'\\' + instance);
    }
    start = end + 2;
  }
  return names;
}

QStringList BrowseSqlServers(const TBrowseTarget& target, int waitMs) {
  QStringList names;
  QUdpSocket socket;
  // Port 0 lets the system pick a free local port, and the replies come back to it.
  if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) return names;
  const QByteArray request(1, kBroadcastRequest);
  if (socket.writeDatagram(request, target.address, target.port) != request.size()) return names;
  // One deadline covers all replies, so each wait gets only the time that is left and a late
  // answer does not extend the search.
  QDeadlineTimer deadline(waitMs);
  while (!deadline.hasExpired()) {
    if (!socket.hasPendingDatagrams() &&
        !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      break;
    }
    while (socket.hasPendingDatagrams()) {
      QByteArray datagram(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
      if (socket.readDatagram(datagram.data(), datagram.size()) < 0) continue;
      for (const QString& name : ParseBrowserReply(datagram)) {
        // Names differing only in letter case count as one, and the spelling that arrived first
        // stays.
        if (!names.contains(name, Qt::CaseInsensitive)) names << name;
      }
    }
  }
  return names;
}
