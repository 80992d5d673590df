/*
 * Feeds BuildMenuJson a request body, a dish loader and a date, and compares the reply byte by
 * byte or by fragments. The builder checks the request first, then asks the loader for one meal
 * index after another until it answers false or three meals are reached. The loaders here are
 * lambdas, so a test can count the calls or choose the dishes for each meal.
 */
#include "shell/menu/MenuJson.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Dereferences the result without a check, so the parts must form a valid date and time.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return *EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// A meal table of `meals` periods whose dishes are given per meal index.
TMealDishLoader Meals(int meals, std::map<int, std::vector<TMenuDish>> dishes) {
  // Holds copies of its arguments, so it stays usable after Meals returns. False means that there
  // is no such meal; a meal without dishes still gives true and leaves the list as it was.
  return [meals, dishes](int index, std::vector<TMenuDish>& out) {
    if (index >= meals) return false;
    auto it = dishes.find(index);
    if (it != dishes.end()) out = it->second;
    return true;
  };
}

const QByteArray kRequest = R"({"machine_uuid":"m-1","special":"velmora"})";

// Three meals exist but none has a dish, so they leave no trace in the body.
TEST(MenuJson, ADayWithoutArrangedDishesGivesTheHeadAndAnEmptyBody) {
  QByteArray reply;
  ASSERT_TRUE(BuildMenuJson(kRequest, Meals(3, {}), At(2024, 3, 1), reply));
  EXPECT_EQ(reply, QByteArray(R"({"head":{"code":0,"msg":"ok"},"body":[]})"));
  EXPECT_EQ(reply.size(), 40);
}

TEST(MenuJson, ListsTheDishesOfEachMealInMemberOrder) {
  // Raw amounts count ten-thousandths: 125000 is 12.50, and 33350 is 3.335, which is rounded up to
  // 3.34. The second time is 8 hours and 700 ms into 1970 local time, which is 700 ms in UTC. The
  // space in "Tofu Soup" is dropped from the reply.
  const std::vector<TMenuDish> lunch = {{QStringLiteral("a1b2c3d4-0001"), QStringLiteral("红烧肉"),
                                         Money::FromRaw(125000), At(2024, 2, 29, 10, 30, 15, 250)},
                                        {QStringLiteral("a1b2c3d4-0002"), QStringLiteral("米饭"),
                                         Money::FromCents(150), At(1970, 1, 1, 8, 0, 0, 700)}};
  const std::vector<TMenuDish> dinner = {{QStringLiteral("g3"), QStringLiteral("Tofu Soup"),
                                          Money::FromRaw(33350), At(2024, 3, 1, 8, 0, 1, 0)}};
  QByteArray reply;
  ASSERT_TRUE(
      BuildMenuJson(kRequest, Meals(2, {{0, lunch}, {1, dinner}}), At(2024, 3, 1, 9), reply));
  // 2024-02-29 10:30:15.250 local less 8 hours is 02:30:15.250 UTC.
  const QByteArray expected =
      R"({"head":{"code":0,"msg":"ok"},"body":[)"
      R"({"uuid":"a1b2c3d4-0001","name":"红烧肉","price":"12.50","updatetime":1709173815250,"serve_meal":1,"serve_date":"2024-03-01"},)"
      R"({"uuid":"a1b2c3d4-0002","name":"米饭","price":"1.50","updatetime":700,"serve_meal":1,"serve_date":"2024-03-01"},)"
      R"({"uuid":"g3","name":"TofuSoup","price":"3.34","updatetime":1709251201000,"serve_meal":2,"serve_date":"2024-03-01"}]})";
  EXPECT_EQ(reply, expected);
}

TEST(MenuJson, OnlyTheFirstThreeMealsAreServed) {
  int asked = 0;
  // Offers five meals, so the limit of three has to come from the builder and not from the loader
  // running out.
  const TMealDishLoader loader = [&](int index, std::vector<TMenuDish>& out) {
    ++asked;
    out = {{QStringLiteral("g"), QStringLiteral("d"), Money(), At(1970, 1, 1, 8)}};
    return index < 5;
  };
  QByteArray reply;
  ASSERT_TRUE(BuildMenuJson(kRequest, loader, At(2024, 3, 1), reply));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(reply.contains(R"("serve_meal":3)"));
  EXPECT_FALSE(reply.contains(R"("serve_meal":4)"));
}

TEST(MenuJson, TextsThatNeedEscapingStayValidJson) {
  const std::vector<TMenuDish> dishes = {
      {QStringLiteral("q\"uote"), QStringLiteral("a\\b\nc"), Money(), At(1970, 1, 1, 8)}};
  QByteArray reply;
  ASSERT_TRUE(BuildMenuJson(kRequest, Meals(1, {{0, dishes}}), At(2024, 3, 1), reply));
  // The quote, the backslash and the line break each come out as a two-character escape. The line
  // break is kept in the name, unlike the space above.
  EXPECT_TRUE(reply.contains(R"("uuid":"q\"uote","name":"a\\b\nc")")) << reply.constData();
}

struct BadBody {
  const char* name;
  QByteArray body;
};
void PrintTo(const BadBody& c, std::ostream* os) { *os << c.name; }
class MenuJsonBadBody : public testing::TestWithParam<BadBody> {};

TEST_P(MenuJsonBadBody, GivesNoReply) {
  bool asked = false;
  // The single equals sign is meant: it records the call and returns true.
  const TMealDishLoader loader = [&](int, std::vector<TMenuDish>&) { return asked = true; };
  // Starts with old content to show that a refused request empties the reply instead of leaving it
  // alone.
  QByteArray reply = "left over";
  EXPECT_FALSE(BuildMenuJson(GetParam().body, loader, At(2024, 3, 1), reply));
  EXPECT_TRUE(reply.isEmpty());
  EXPECT_FALSE(asked);
}

// The bodies fail in different ways: nothing at all, a cut-off string, a complete object with text
// after it, no JSON, and a byte that cannot occur in UTF-8. The third shows that a valid beginning
// is not enough.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuJsonBadBody,
    testing::Values(BadBody{"Empty", ""}, BadBody{"Truncated", R"({"machine_uuid":"m)"},
                    BadBody{"TrailingGarbage", R"({"a":1} x)"}, BadBody{"NotJson", "hello"},
                    BadBody{"BadUtf8", "{\"a\":\"\xff\"}"}),
    [](const testing::TestParamInfo<BadBody>& info) { return std::string(info.param.name); });

}  // namespace
