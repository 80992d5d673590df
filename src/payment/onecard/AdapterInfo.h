#pragma once
// The local network adapter the one-card sign-in reports: its IPv4 address,
// hardware address, net mask and gateway.

#include "payment/onecard/CardCodec.h"

#include <QString>

#include <functional>
#include <vector>

namespace onecard {

// True with the adapter, false when none can be read.
using TAdapterProvider = std::function<bool(TAdapterInfo& adapter)>;

// One interface as the system lists it.
struct TInterfaceEntry {
  QString name;
  QString ip;
  QString mask;
  QString mac;
};

// The adapter of a list: the first whose address is not 0.0.0.0, or the last
// when all are; false for an empty list. `gatewayOf` gives an interface's
// default gateway ("0.0.0.0" when it has none).
bool ChooseAdapter(const std::vector<TInterfaceEntry>& entries,
                   const std::function<QString(const QString& name)>& gatewayOf,
                   TAdapterInfo& adapter);

// The default gateway of an interface in the text of /proc/net/route
// ("0.0.0.0" when it has none).
QString GatewayFromRouteTable(const QByteArray& routeTable, const QString& interfaceName);

// The system's adapters: IPv4 interfaces that are up and are not the
// loopback (getifaddrs), with the gateway from /proc/net/route.
bool GetLocalAdapterInfo(TAdapterInfo& adapter);

}  // namespace onecard
