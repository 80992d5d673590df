/*
 * Checks the reading of route table text and the choice of a network adapter on fixed input, so
 * the results do not depend on the machine's own network. The choice takes its gateway lookup as a
 * function, so a lambda can stand in for the route table.
 */
#include "payment/onecard/AdapterInfo.h"

#include <gtest/gtest.h>

namespace onecard {
namespace {

// /proc/net/route of a machine with a default route on eth0 through
// 192.168.1.1 and none on wlan0.
const QByteArray kRoutes =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n";

TEST(AdapterInfo, GatewayIsTheDefaultRouteOfTheInterface) {
  // The table holds addresses as hex with the low byte first: 0101A8C0 is read from its end as C0
  // A8 01 01, which is 192.168.1.1.
  EXPECT_EQ(GatewayFromRouteTable(kRoutes, QStringLiteral("eth0")), QStringLiteral("192.168.1.1"));
  EXPECT_EQ(GatewayFromRouteTable(kRoutes, QStringLiteral("wlan0")), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(GatewayFromRouteTable(QByteArray(), QStringLiteral("eth0")), QStringLiteral("0.0.0.0"));
}

TEST(AdapterInfo, TheFirstAdapterWithAnAddressOrTheLast) {
  const auto gateway = [](const QString& name) {
    return name == u"eth1" ? QStringLiteral("10.0.0.1") : QString();
  };
  TAdapterInfo a;
  EXPECT_FALSE(ChooseAdapter({}, gateway, a));
  ASSERT_TRUE(ChooseAdapter({{"eth0", "0.0.0.0", "0.0.0.0", "0A0B0C0D0E0F"},
                             {"eth1", "10.0.0.5", "255.0.0.0", "112233445566"},
                             {"eth2", "10.0.0.6", "255.0.0.0", "665544332211"}},
                            gateway, a));
  EXPECT_EQ(a.ip, QStringLiteral("10.0.0.5"));
  EXPECT_EQ(a.mac, QStringLiteral("112233445566"));
  EXPECT_EQ(a.gateway, QStringLiteral("10.0.0.1"));
  ASSERT_TRUE(ChooseAdapter(
      {{"eth0", "0.0.0.0", "0.0.0.0", "01"}, {"eth3", "0.0.0.0", "0.0.0.0", "02"}}, gateway, a));
  EXPECT_EQ(a.mac, QStringLiteral("02"));
  EXPECT_EQ(a.gateway, QStringLiteral("0.0.0.0"));
}

}  // namespace
}  // namespace onecard
