/*
 * Checks the role discount table: reading it from a platform reply, working out prices from it and
 * keeping it in a file. The fixture loads one good reply, which also writes Para/roles.json in the
 * test's own home, so each test starts with a filled table and a matching file. From there the
 * tests calculate prices, compare the saved bytes, or offer bad replies and check that neither
 * table nor file moves.
 */
#include "payment/vexa/Roles.h"

#include <gtest/gtest.h>

#include "Public/LogUtils.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

namespace vexa {
namespace {

// Role 1 is listed twice with different discounts, to show which one counts, and the single line
// feed lets the file test see line ends converted.
const QString kReply = QStringLiteral(
    "{\"resultCode\":\"0000\",\"resultMsg\":\"成功\",\n\"datas\":[{\"roleId\":1,\"discount\":8.5},"
    "{\"roleId\":2,\"discount\":8.7},{\"roleId\":3,\"discount\":8.2},{\"roleId\":1,\"discount\":5}]"
    "}");

class Roles : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(roles.LoadFromJson(kReply)); }
  TestHome home;
  TRoles roles;
};

struct DiscountCase {
  int role;
  int64_t cents;
  // Raw values have four decimals and the result three, so each discounted value ends in 0.
  int64_t expectedRaw;  // ten-thousandths of a yuan
  bool found;
};

class Discount : public Roles, public testing::WithParamInterface<DiscountCase> {};

TEST_P(Discount, IsTheAmountInThousandthsCutTowardZero) {
  const DiscountCase& c = GetParam();
  Money out;
  EXPECT_EQ(roles.CalcDiscount(c.role, Money::FromCents(c.cents), out), c.found);
  EXPECT_EQ(out.Raw(), c.expectedRaw);
}

// The second row shows the cut: 0.01 at 8.5 is 0.0085, which becomes 0.008 and raw 80, where
// rounding would give 0.009.
INSTANTIATE_TEST_SUITE_P(
    Table, Discount,
    testing::Values(DiscountCase{1, 1234, 104890, true},  // 12.34 at 8.5: 10.489
                    DiscountCase{1, 1, 80, true},         // 0.01 at 8.5: 0.008
                    DiscountCase{1, 1000, 85000, true},   // 10.00 at 8.5: 8.5
                    DiscountCase{2, 50, 4350, true},  // 0.50 at 8.7: 0.435 (a double gives 0.434)
                    DiscountCase{3, 15, 1230, true},  // 0.15 at 8.2: 0.123 (a double gives 0.122)
                    DiscountCase{1, -1234, -104890, true},   // a refund is cut toward zero too
                    DiscountCase{9, 1234, 123400, false}));  // no such role: unchanged

// Role 1 stands at 8.5 and again at 5; 850 cents shows that the first is used. Count still gives
// 4, so the duplicate stays in the table.
TEST_F(Roles, TheFirstOfTwoEqualRolesCounts) {
  Money out;
  ASSERT_TRUE(roles.CalcDiscount(1, Money::FromCents(1000), out));
  EXPECT_EQ(out, Money::FromCents(850));
  EXPECT_EQ(roles.Count(), 4);
  EXPECT_TRUE(roles.Loaded());
}

TEST_F(Roles, AValidReplyIsSavedAsTheFileInCodePage936WithCrLf) {
  // The expected bytes are built in two halves around the opening bracket, as the only line feed
  // of the reply comes before it.
  const QByteArray expected =
      platform::GbkEncode(u"{\"resultCode\":\"0000\",\"resultMsg\":\"成功\",\r\n\"datas\":[") +
      platform::GbkEncode(kReply.mid(kReply.indexOf(u'[') + 1));
  EXPECT_EQ(home.ReadBytes(QStringLiteral("Para/roles.json")), expected);
  TRoles again;
  ASSERT_TRUE(again.LoadFromFile());
  EXPECT_EQ(again.Items(), roles.Items());
}

struct RefusedCase {
  const char* name;
  const char* text;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public Roles, public testing::WithParamInterface<RefusedCase> {};

// The last good table and file stay when a reply is no valid role table.
TEST_P(Refused, LeavesTheTableAndTheFileAlone) {
  const QByteArray before = home.ReadBytes(QStringLiteral("Para/roles.json"));
  const auto items = roles.Items();
  EXPECT_FALSE(roles.LoadFromJson(QString::fromUtf8(GetParam().text)));
  EXPECT_EQ(home.ReadBytes(QStringLiteral("Para/roles.json")), before);
  EXPECT_EQ(roles.Items(), items);
}

// The code must be the text 0000, so a numeric 0 is refused. An empty list or an entry with a
// wrong or missing field refuses the whole reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, Refused,
    testing::Values(
        RefusedCase{"Blank", "  "}, RefusedCase{"NotJson", "<html>"},
        RefusedCase{"NotAnObject", "[1,2]"},
        RefusedCase{"OtherCode", R"({"resultCode":"0001","datas":[{"roleId":1,"discount":9}]})"},
        RefusedCase{"CodeAsNumber", R"({"resultCode":0,"datas":[{"roleId":1,"discount":9}]})"},
        RefusedCase{"EmptyDatas", R"({"resultCode":"0000","datas":[]})"},
        RefusedCase{"NoDatas", R"({"resultCode":"0000"})"},
        RefusedCase{"TextRoleId", R"({"resultCode":"0000","datas":[{"roleId":"1","discount":9}]})"},
        RefusedCase{"NoDiscount", R"({"resultCode":"0000","datas":[{"roleId":1}]})"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(RolesFile, MissingOrBrokenFileLoadsNothing) {
  TestHome home;
  TRoles roles;
  EXPECT_FALSE(roles.LoadFromFile());
  // The text breaks off inside a string, like a file that was only partly written.
  home.WriteBytes(QStringLiteral("Para/roles.json"), "{\"resultCode\":\"00");
  EXPECT_FALSE(roles.LoadFromFile());
  EXPECT_FALSE(roles.Loaded());
}

}  // namespace
}  // namespace vexa
