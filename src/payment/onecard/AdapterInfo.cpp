/*
 * Finds the IPv4 interface whose addresses are reported to the server. GetLocalAdapterInfo gathers
 * the system's interfaces and the route table, and ChooseAdapter picks one of them and asks
 * GatewayFromRouteTable for its gateway. The latter two work only on what they are handed, so they
 * run without a network.
 */
#include "payment/onecard/AdapterInfo.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <map>

namespace onecard {
namespace {

QString Dotted(const sockaddr* addr) {
  // An interface may come without a net mask, and that null pointer ends here as well.
  if (addr == nullptr || addr->sa_family != AF_INET) return QStringLiteral("0.0.0.0");
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
    return QStringLiteral("0.0.0.0");
  }
  return QString::fromLatin1(text);
}

constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY
constexpr unsigned kRouteUp = 0x1;       // RTF_UP

}  // namespace

bool ChooseAdapter(const std::vector<TInterfaceEntry>& entries,
                   const std::function<QString(const QString& name)>& gatewayOf,
                   TAdapterInfo& adapter) {
  if (entries.empty()) return false;
  // Starting from the last entry leaves it chosen when the loop finds no real address.
  const TInterfaceEntry* chosen = &entries.back();
  for (const TInterfaceEntry& e : entries) {
    if (e.ip != u"0.0.0.0") {
      chosen = &e;
      break;
    }
  }
  adapter.ip = chosen->ip;
  adapter.mask = chosen->mask;
  adapter.mac = chosen->mac;
  adapter.gateway = gatewayOf ? gatewayOf(chosen->name) : QString();
  // The sign-in data needs four dotted numbers, and an empty text would make SignInData fail.
  if (adapter.gateway.isEmpty()) adapter.gateway = QStringLiteral("0.0.0.0");
  return true;
}

QString GatewayFromRouteTable(const QByteArray& routeTable, const QString& interfaceName) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., addresses
  // as hex of the bytes in network order read as a little-endian number.
  const QList<QByteArray> lines = routeTable.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines[i].simplified().split(' ');
    if (f.size() < 8 || QString::fromLatin1(f[0]) != interfaceName) continue;
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    const uint32_t destination = f[1].toUInt(&ok1, 16);
    const uint32_t gateway = f[2].toUInt(&ok2, 16);
    const unsigned flags = f[3].toUInt(&ok3, 16);
    const uint32_t mask = f[7].toUInt(&ok4, 16);
    if (!ok1 || !ok2 || !ok3 || !ok4) continue;
    // Destination and mask both 0 mark the default route; it must also be up and lead through a
    // gateway. The first such line of the interface wins.
    if (destination != 0 || mask != 0 ||
        (flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) {
      continue;
    }
    // The lowest byte is the first number: 0101A8C0 gives C0, A8, 01, 01, so 192.168.1.1.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(gateway & 0xFF)
        .arg((gateway >> 8) & 0xFF)
        .arg((gateway >> 16) & 0xFF)
        .arg((gateway >> 24) & 0xFF);
  }
  return QStringLiteral("0.0.0.0");
}

bool GetLocalAdapterInfo(TAdapterInfo& adapter) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::vector<TInterfaceEntry> entries;
  // The system lists an interface once per address family, so the hardware address comes in an
  // entry of its own. It is kept by name and joined after the walk, whichever entry came first.
  std::map<QString, QString> macs;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    const QString name = QString::fromLocal8Bit(a->ifa_name);
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      macs[name] = BytesToHex(QByteArrayView(reinterpret_cast<const char*>(ll->sll_addr),
                                             std::min<int>(ll->sll_halen, 8)));
      continue;
    }
    if (a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    entries.push_back({name, Dotted(a->ifa_addr), Dotted(a->ifa_netmask), QString()});
  }
  freeifaddrs(list);
  // An interface without a hardware address gets an empty text, which SignInData fills up with
  // zeros.
  for (TInterfaceEntry& e : entries) e.mac = macs[e.name];
  QFile route(QStringLiteral("/proc/net/route"));
  const QByteArray table = route.open(QIODevice::ReadOnly) ? route.readAll() : QByteArray();
  return ChooseAdapter(
      entries, [&](const QString& name) { return GatewayFromRouteTable(table, name); }, adapter);
}

}  // namespace onecard
