/*
 * Checks two things: which texts IsValidIP takes as an address, and what the ping reports. The
 * address check follows inet_addr, so it accepts short, octal and hexadecimal forms. The ping
 * answers true even for hosts that cannot reply and leaves the caller's text alone.
 */
#include "Public/Ping.h"

#include <gtest/gtest.h>

struct AddressCase {
  const char* text;
  bool valid;
};

// gtest finds this function through the argument's type. Without it, a case would be shown as raw
// bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ValidIp : public testing::TestWithParam<AddressCase> {};

// The answers of glibc's inet_addr, which these follow.
TEST_P(ValidIp, AsInetAddrReadsIt) {
  EXPECT_EQ(IsValidIP(QString::fromLatin1(GetParam().text)), GetParam().valid);
}

// The last part fills all bytes that remain, so 1.2.65535 fits and 1.2.65536 does not. The
// all-ones address is refused because inet_addr returns the same value for an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidIp,
    testing::Values(AddressCase{"127.0.0.1", true}, AddressCase{"10.1", true},  // 10.0.0.1
                    AddressCase{"1", true}, AddressCase{"1.2.65535", true},
                    AddressCase{"0x7f.1", true}, AddressCase{"010.0.0.1", true},  // octal: 8.0.0.1
                    AddressCase{"0x7f000001", true}, AddressCase{"017700000001", true},
                    AddressCase{"255.255.255.254", true}, AddressCase{"127.0.0.1 ", true},
                    AddressCase{"127.0.0.1 junk", true}, AddressCase{"255.255.255.255", false},
                    AddressCase{"0xffffffff", false}, AddressCase{" 127.0.0.1", false},
                    AddressCase{"256.1.1.1", false}, AddressCase{"1.2.65536", false},
                    AddressCase{"08.0.0.1", false}, AddressCase{"1.2.3.4.5", false},
                    AddressCase{"127.0.0.1junk", false}, AddressCase{"dbserver", false},
                    AddressCase{"", false}));

TEST(ValidIp, NonLatinTextIsNoAddress) {
  // Full-width digits count as digits in Unicode but must not be read as ASCII ones.
  EXPECT_FALSE(IsValidIP(QStringLiteral("１２７.0.0.1")));
  EXPECT_FALSE(IsValidIP(QStringLiteral("数据库")));
}

TEST(Ping, EveryHostCountsAsReachableAndNothingIsSaid) {
  Tping ping;
  QString info = QStringLiteral("as before");
  // TEST-NET-1: nothing answers there.
  EXPECT_TRUE(ping.Ping(QStringLiteral("192.0.2.1"), info));
  // The .invalid domain is reserved and does not resolve, so the answer true cannot come from a
  // lookup.
  EXPECT_TRUE(ping.Ping(QStringLiteral("no.such.host.invalid"), info));
  EXPECT_EQ(info, QStringLiteral("as before"));
}
