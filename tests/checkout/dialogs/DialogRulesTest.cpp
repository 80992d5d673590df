// The order dialogs' rules without a window: the keypad's keys and what a
// closed keypad counts as, the picker's panels for a candidate list over a
// small catalogue, and the payment note's values.
#include "checkout/dialogs/DialogRules.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include "Public/Money.h"
#include "datastore/Waress.h"

#include <ostream>
#include <vector>

namespace {

// ---- keypad ----

struct KeyCase {
  // Serves as the test name's suffix, so it has to be unique and free of blanks and punctuation.
  const char* name;
  // Key tags in the order pressed: 0 to 9 for the digits, plus the two special keys named below.
  // Other tags must leave the entry alone.
  std::vector<int> keys;
  const char* entry;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class IdKeypadRules : public testing::TestWithParam<KeyCase> {};

TEST_P(IdKeypadRules, EntryAfterKeys) {
  QString entry;
  // The rule keeps no state: it takes the entry so far and gives back the next one. X counts only
  // as the fourth character, so 1, 2, X, 3 ends as "123", and once four are in only delete has an
  // effect.
  for (int key : GetParam().keys) entry = ApplyIdDigitKey(entry, key);
  EXPECT_EQ(entry, QString::fromLatin1(GetParam().entry));
}

// Short names that keep the table of key sequences readable.
constexpr int X = kIdKeyX;
constexpr int DEL = kIdKeyDelete;

INSTANTIATE_TEST_SUITE_P(
    Keys, IdKeypadRules,
    testing::Values(KeyCase{"XAsFourth", {1, 2, 3, X}, "123X"},
                    KeyCase{"XOnEmpty", {X}, ""},
                    KeyCase{"XAfterOne", {1, X}, "1"},
                    KeyCase{"XAfterTwo", {1, 2, X, 3}, "123"},
                    KeyCase{"XWhenFull", {1, 2, 3, 4, X}, "1234"},
                    KeyCase{"SecondXIgnored", {1, 2, 3, X, X}, "123X"},
                    KeyCase{"FifthDigitIgnored", {9, 8, 7, 6, 5}, "9876"},
                    KeyCase{"DeleteEmptiesAll", {1, 2, 3, DEL}, ""},
                    KeyCase{"TypingAfterDelete", {1, 2, 3, 4, DEL, 0, 7}, "07"},
                    KeyCase{"ZeroIsADigit", {0, 0, 0, 0}, "0000"},
                    KeyCase{"UnknownTagsIgnored", {12, -1, 5, 99}, "5"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(IdKeypadRules, OnlyAConfirmedEntryOfFourNamesSomebody) {
  struct {
    bool confirmed;
    const char* entry;
    const char* answer;
  } cases[] = {{true, "1234", "1234"}, {true, "123X", "123X"}, {true, "123", ""},
               {true, "", ""},         {false, "1234", ""},    {false, "", ""}};
  for (const auto& c : cases) {
    // Both conditions are needed, the confirmation and the full four characters. A confirmed "123"
    // and an unconfirmed "1234" both give the empty answer, so a caller can't tell them apart.
    EXPECT_EQ(ConfirmedIdDigits(c.confirmed, QString::fromLatin1(c.entry)),
              QString::fromLatin1(c.answer))
        << c.confirmed << " " << c.entry;
  }
}

// ---- picker ----

TwareItem Dish(const char* id, const char* name, int64_t cents, const char* guid) {
  TwareItem w;
  w.DishID = QString::fromUtf8(id);
  w.DishName = QString::fromUtf8(name);
  // Prices are given in whole cents: 1250 is shown as 12.50.
  w.DishPrice = Money::FromCents(cents);
  // The identifier that the candidates' "food_uuid" is matched against; the DishID plays no part
  // in these lists.
  w.Guid = QString::fromUtf8(guid);
  return w;
}

class DishPickerRules : public testing::Test {
 protected:
  void SetUp() override {
    catalogue.SetItems({Dish("001", "红烧肉", 1250, "g-a"), Dish("002", "清炒时蔬", 600, "g-b"),
                        Dish("003", "番茄炒蛋", 800, "g-c"), Dish("004", "米饭", 100, "g-d"),
                        Dish("005", "紫菜汤", 300, "g-e")});
  }
  Twaress catalogue;
};

TEST_F(DishPickerRules, FoundDishesFillThePanelsFromTheFirstAmongTheFirstSix) {
  // Eight candidates; three of the first six are not in the catalogue, and
  // the two found dishes after the sixth are never looked at.
  const QString list = QStringLiteral(
      R"([{"food_uuid":"g-a","score":0.97},{"food_uuid":"g-x","score":0.9},)"
      R"({"food_uuid":"g-b","score":0.8},{"food_uuid":"g-y","score":0.7},)"
      R"({"food_uuid":"g-c","score":0.6},{"food_uuid":"g-z","score":0.5},)"
      R"({"food_uuid":"g-d","score":0.4},{"food_uuid":"g-e","score":0.3}])");
  const TDishPickerPlan plan = PlanDishPicker(list, catalogue);
  EXPECT_FALSE(plan.closeAtOnce);
  // The count is that of the whole list, not of the six that are looked at nor of the panels
  // shown.
  EXPECT_EQ(plan.count, QStringLiteral("(8)"));
  // Places 1, 3 and 5 of the list are found and move up into panels 0, 1 and 2, so the panels have
  // no gaps.
  ASSERT_EQ(plan.panels.size(), 3u);
  EXPECT_EQ(plan.panels[0].name, QStringLiteral("红烧肉"));
  EXPECT_EQ(plan.panels[0].price, QStringLiteral("￥12.50"));
  EXPECT_EQ(plan.panels[0].score, QStringLiteral("0.97"));
  EXPECT_EQ(plan.panels[0].foodId, QStringLiteral("g-a"));
  EXPECT_EQ(plan.panels[1].foodId, QStringLiteral("g-b"));
  EXPECT_EQ(plan.panels[1].price, QStringLiteral("￥6.00"));
  EXPECT_EQ(plan.panels[2].foodId, QStringLiteral("g-c"));
  // The score is filled up to two places, 0.6 becoming "0.60".
  EXPECT_EQ(plan.panels[2].score, QStringLiteral("0.60"));
}

TEST_F(DishPickerRules, ScoreIsTakenToFourPlacesBeforeTwoAreShown) {
  // Rounding in two steps can lift a value: 0.004999 becomes 0.0050 and then 0.01. A very large
  // score is held at 1000000000.00 instead of overflowing.
  struct {
    const char* score;
    const char* shown;
  } cases[] = {
      {"0.004999", "0.01"},  // 0.0050 first; straight to two places it would be 0.00
      {"0.125", "0.13"},     // halves away from zero, as every amount is shown
      {"1", "1.00"},
      {"null", "0.00"},      // not a number: 0
      {"\"0.9\"", "0.00"},   // a text is not a number either
      {"1e300", "1000000000.00"},
  };
  for (const auto& c : cases) {
    // The score is put into the JSON as it stands, so null arrives as a null and the quoted 0.9 as
    // a text.
    const QString list =
        QStringLiteral(R"([{"food_uuid":"g-a","score":%1}])").arg(QString::fromLatin1(c.score));
    const TDishPickerPlan plan = PlanDishPicker(list, catalogue);
    ASSERT_EQ(plan.panels.size(), 1u) << c.score;
    EXPECT_EQ(plan.panels[0].score, QString::fromLatin1(c.shown)) << c.score;
  }
  // A candidate without a score keeps its panel and shows zero, because only the identifier
  // decides whether a dish is found.
  const TDishPickerPlan missing = PlanDishPicker(QStringLiteral(R"([{"food_uuid":"g-b"}])"), catalogue);
  ASSERT_EQ(missing.panels.size(), 1u);
  EXPECT_EQ(missing.panels[0].score, QStringLiteral("0.00"));
}

TEST_F(DishPickerRules, ListsThatDoNotReadCloseAtOnceAndOddElementsAreCountedButNotShown) {
  // Valid JSON is not enough: a single object and a bare number are no list and close the picker
  // as broken text does.
  for (const char* text : {"", "not json", "{\"food_uuid\":\"g-a\"}", "[{\"food_uuid\":", "42"}) {
    const TDishPickerPlan plan = PlanDishPicker(QString::fromUtf8(text), catalogue);
    EXPECT_TRUE(plan.closeAtOnce) << text;
    EXPECT_TRUE(plan.panels.empty()) << text;
  }
  // Elements that are no candidate take one of the six places and no panel.
  const TDishPickerPlan odd = PlanDishPicker(
      QStringLiteral(R"([1, "g-a", {"food_uuid": 7}, {}, null, [], {"food_uuid":"g-e"}])"),
      catalogue);
  EXPECT_FALSE(odd.closeAtOnce);
  EXPECT_EQ(odd.count, QStringLiteral("(7)"));
  // The dish "g-e" is in the catalogue but stands seventh. The six odd elements before it have
  // used up the places, so no panel is left for it.
  EXPECT_TRUE(odd.panels.empty());
  const TDishPickerPlan none = PlanDishPicker(QStringLiteral("[]"), catalogue);
  // An empty list did read, so it does not ask for closing; it only has nothing to show.
  EXPECT_FALSE(none.closeAtOnce);
  EXPECT_EQ(none.count, QStringLiteral("(0)"));
}

// ---- note ----

TEST(PaymentNoteRules, SevenFieldsGiveTheValuesWithTheUnitAfterEachAmount) {
  // The fields are split at the bars and taken by position. The first and the last, the count and
  // the method, get no unit; the five amounts between them get a space and the unit.
  const auto v = ReadNoteText(QStringLiteral("3|30.00|0.00|30.00|50.00|20.00|现金"),
                              QStringLiteral("元"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->items, QStringLiteral("3"));
  EXPECT_EQ(v->total, QStringLiteral("30.00 元"));
  EXPECT_EQ(v->roundedOff, QStringLiteral("0.00 元"));
  EXPECT_EQ(v->receivable, QStringLiteral("30.00 元"));
  EXPECT_EQ(v->paid, QStringLiteral("50.00 元"));
  EXPECT_EQ(v->change, QStringLiteral("20.00 元"));
  EXPECT_EQ(v->method, QStringLiteral("现金"));
}

TEST(PaymentNoteRules, FewerThanSevenFieldsGiveNothing) {
  // Six fields give no value at all rather than a partly filled note, and an empty text is treated
  // the same way.
  EXPECT_FALSE(ReadNoteText(QStringLiteral("3|30.00|0.00|30.00|50.00|20.00"), QStringLiteral("元")));
  EXPECT_FALSE(ReadNoteText(QString(), QStringLiteral("元")));
  const auto eight = ReadNoteText(QStringLiteral("1|2|3|4|5|6|刷卡|x"), QStringLiteral("元"));
  ASSERT_TRUE(eight);
  // Fields after the seventh are ignored, so the method stays the seventh and not the last.
  EXPECT_EQ(eight->method, QStringLiteral("刷卡"));
}

}  // namespace
