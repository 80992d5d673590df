#pragma once
// Finding SQL Server machines on the local network through the SQL Server
// Browser service: one UDP request to port 1434 (broadcast by default), and
// each instance that hears it answers with its name. A counter PC lists the
// servers this way in the first-run dialog.

#include <QHostAddress>
#include <QString>
#include <QStringList>

struct TBrowseTarget {
  QHostAddress address = QHostAddress(QHostAddress::Broadcast);
  quint16 port = 1434;
};

// The setting "host" or "host:port" (an IPv4 address or a name); an empty
// or unreadable setting is the broadcast to port 1434.
TBrowseTarget ParseBrowseTarget(const QString& setting);

// The server names in one answer: "SERVER" for the default instance,
// "SERVER\INSTANCE" for a named one. An answer that is not one of the
// browser's, or is cut short, gives what it holds completely.
QStringList ParseBrowserReply(const QByteArray& datagram);

// Asks and collects answers for `waitMs` milliseconds; names in the order
// they arrived, each once. Empty when nothing answers or the request cannot
// be sent.
QStringList BrowseSqlServers(const TBrowseTarget& target, int waitMs = 1000);
