// Order lines and totals, the reading of results and tray notices, the
// status table and the prompt player.

#include <gtest/gtest.h>

#include "checkout/CheckoutPayment.h"
#include "checkout/Recognition.h"
#include "checkout/StatusBanner.h"
#include "checkout/WorkList.h"
#include "datastore/Waress.h"
#include "support/TestHome.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The price text has to parse, because the result of Money::Parse is dereferenced at once. The
// name is the id behind a fixed character, so Dish("1002", ...) is shown as 菜1002, which the
// basket text further down relies on.
TwareItem Dish(const char* id, const char* price, const char* barcode = "") {
  TwareItem d;
  d.DishID = QString::fromUtf8(id);
  d.DishName = QStringLiteral("菜") + d.DishID;
  d.DishPrice = *Money::Parse(QString::fromUtf8(price));
  d.BarCode = QString::fromUtf8(barcode);
  return d;
}

// ---- lines and totals ----

struct TotalCase {
  // Becomes the last part of the test's name through the generator below, so it may hold only
  // letters, digits and underscores and must be unique in the table.
  const char* name;
  std::vector<const char*> prices;  // one "A" line each, different dishes
  const char* total;
};

// googletest finds this overload by the argument's type and prints the case name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const TotalCase& c, std::ostream* os) { *os << c.name; }

class Totals : public testing::TestWithParam<TotalCase> {};

TEST_P(Totals, EqualTheSumOfTheLinesShown) {
  TWordLists lines;
  int n = 0;
  for (const char* price : GetParam().prices) {
    // A new id for each price keeps the lines apart. With one id they would merge into a single
    // line of quantity 2, and the rounding of separate lines would no longer be tested.
    const QByteArray id = QByteArray::number(++n);
    AddWorkLine(lines, RecognisedLine(Dish(id.constData(), price), QStringLiteral("g-") + id));
  }
  Money total, quantity;
  SumWorkList(lines, total, quantity);
  // The totals are sums of lines rounded to cents with halves to even: 3.335 and 3.345 both become
  // 3.34, giving 6.68, and 0.125 twice is 0.12 + 0.12 = 0.24 although the exact sum is 0.25. For
  // 3.01 and 3.335 it is 3.01 + 3.34 = 6.35.
  EXPECT_EQ(total.Format2(), QString::fromUtf8(GetParam().total));
  // Every line here stands for one portion, so the quantity is the number of prices, and 0 for the
  // empty list.
  EXPECT_EQ(quantity, Money::FromYuan(static_cast<int64_t>(GetParam().prices.size())));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cents, Totals, testing::Values(
    TotalCase{"HalvesToEven", {"3.335", "3.345"}, "6.68"},
    TotalCase{"FirstLineAlone", {"3.335"}, "3.34"},
    TotalCase{"LinesAsShown", {"3.01", "3.335"}, "6.35"},
    TotalCase{"EvenHalfDown", {"0.125", "0.125"}, "0.24"},
    TotalCase{"Empty", {}, "0.00"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(WorkLines, SameDishMergesWithItsText) {
  TWordLists lines;
  const TwareItem d = Dish("1001", "12.5");
  AddWorkLine(lines, RecognisedLine(d, QStringLiteral("b8c37e33-defd-e51c-f91e-1e03e516")));
  AddWorkLine(lines, RecognisedLine(d, QStringLiteral("b8c37e33-defd-e51c-f91e-1e03e516")));
  // An assertion, not an expectation, because the next lines index into the list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Kind, QStringLiteral("A"));
  // The identifier is kept without its dashes, so code that compares it has to strip them as well.
  EXPECT_EQ(lines[0].Code, QStringLiteral("b8c37e33defde51cf91e1e03e516"));
  EXPECT_EQ(lines[0].Quantity, Money::FromYuan(2));
  // The text is written anew on a merge: unit price to two places, quantity to three. A text left
  // from the first add would still show one portion.
  EXPECT_EQ(lines[0].Text, QStringLiteral(" 12.50 × 2.000"));
  // Free amounts merge by amount; another amount is another line.
  AddWorkLine(lines, FreeAmountLine(*Money::Parse(u"5")));
  AddWorkLine(lines, FreeAmountLine(*Money::Parse(u"5.00")));
  AddWorkLine(lines, FreeAmountLine(*Money::Parse(u"6")));
  ASSERT_EQ(lines.size(), 3u);
  // A free amount uses its two-place form as its id. That is why "5" and "5.00" land on one line
  // while "6" opens another.
  EXPECT_EQ(lines[1].DishID, QStringLiteral("5.00"));
  EXPECT_EQ(lines[1].Quantity, Money::FromYuan(2));
  // A tag line already there is not taken twice.
  TWorkList tag;
  tag.Kind = QStringLiteral("T");
  tag.DishID = QStringLiteral("9");
  tag.Quantity = Money::FromYuan(1);
  AddWorkLine(lines, tag);
  AddWorkLine(lines, tag);
  // The four lines are the dish, the two free amounts and the tag. The second add of the tag
  // changes neither the number of lines nor, below, its quantity.
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].Quantity, Money::FromYuan(1));
}

TEST(WorkLines, BarcodeAndRecognisedOfOneDishFoldForTheDisplay) {
  TWordLists lines;
  const TwareItem d = Dish("1002", "8.5", "6901002");
  AddWorkLine(lines, BarcodeLine(d));
  AddWorkLine(lines, RecognisedLine(d, QStringLiteral("g-1002")));
  // The two ways of entering a dish stay separate in the working list although the dish is the
  // same; folding happens on a copy.
  ASSERT_EQ(lines.size(), 2u) << "two lines on the operator screen";
  // A barcode line shows the bare price, without the leading space and the quantity that a
  // recognised line carries.
  EXPECT_EQ(lines[0].Text, QStringLiteral("8.50"));
  const TWordLists folded = FoldWorkList(lines);
  ASSERT_EQ(folded.size(), 1u);
  // One portion from the barcode and one from recognition add up to 2.
  EXPECT_EQ(folded[0].Quantity, Money::FromYuan(2));
  AddWorkLine(lines, RecognisedLine(Dish("1003", "1.5"), QStringLiteral("g-1003")));
  // The list passed in still has three lines, yet the text has two parts, so BasketText folds by
  // itself. The parts are joined by a bar and each starts with two spaces.
  EXPECT_EQ(BasketText(lines),
            QStringLiteral("  菜1002: ￥ 8.50 x 2 份|  菜1003: ￥ 1.50 x 1 份"));
  EXPECT_EQ(BasketText({}), QString());
}

// ---- results ----

json Candidate(const char* uuid, json score, json price = 9.5) {
  return {{"food_uuid", uuid}, {"food_name", std::string("名") + uuid}, {"food_price", price},
          {"score", score}};
}

json Element(json top, json registered = true, json reliable = true,
             json region = {{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}}) {
  json e = {{"resource_id", "r"}, {"region", region}, {"registered", registered},
            {"top1_reliable", reliable}};
  // A null leaves the key out altogether, which is not the same as an empty array: an element
  // without "top" is skipped, while one with an empty "top" still gives an unrecognised region. A
  // null region, by contrast, is written into the element as null.
  if (!top.is_null()) e["top"] = top;
  return e;
}

struct RegionCase {
  const char* name;
  json element;
  // In this mode the first candidate is taken whatever its score and even if the element is not
  // registered: "a" at 0.1 wins over "b" at 0.9.
  bool dishMode;
  size_t regions;   // 0: skipped
  bool recognised;
  const char* uuid;
  uint32_t color;
  // False where the box cannot be used, that is for text that is no number, a huge value or one
  // outside the picture. Such a region is also unrecognised. A null box still counts as placed.
  bool placed;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class RegionReading : public testing::TestWithParam<RegionCase> {};

TEST_P(RegionReading, BestCandidateThresholdAndColour) {
  const RegionCase& c = GetParam();
  json doc = {{"results", json::array({c.element})}};
  if (c.dishMode) doc["mode"] = "dish";
  // The threshold 0.7 is inclusive: a score of 0.7 is recognised and 0.69 is not.
  const TRecognition r = ReadRecognition(QString::fromStdString(doc.dump()), 1024, 768, 0.7);
  ASSERT_TRUE(r.readable);
  ASSERT_EQ(r.regions.size(), c.regions);
  // A skipped element leaves no region to look at, so the other fields of such a case are
  // placeholders.
  if (c.regions == 0) return;
  const TRegion& g = r.regions[0];
  EXPECT_EQ(g.recognised, c.recognised);
  // An unrecognised region carries "000000" instead of the candidate's identifier, even when a
  // candidate was there.
  EXPECT_EQ(g.foodUuid, QString::fromUtf8(c.uuid));
  // Unrecognised is red. A recognised region is fuchsia when its first candidate is not reliable;
  // when it is, 0.79 gives yellow and 0.8 gives green.
  EXPECT_EQ(g.color, c.color);
  EXPECT_EQ(g.placed, c.placed);
}

// Red sits in the lowest byte and blue in the third: 65535 is 0x00FFFF, full red and full green,
// hence yellow.
constexpr uint32_t kRed = 255, kFuchsia = 16711935, kYellow = 65535, kGreen = 32768;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Regions, RegionReading, testing::Values(
    RegionCase{"AtThreshold", Element({Candidate("a", 0.7)}, true, false), false, 1, true, "a", kFuchsia, true},
    RegionCase{"BelowThreshold", Element({Candidate("a", 0.69)}), false, 1, false, "000000", kRed, true},
    RegionCase{"ReliableBelow08", Element({Candidate("a", 0.79)}), false, 1, true, "a", kYellow, true},
    RegionCase{"Reliable08", Element({Candidate("a", 0.8)}), false, 1, true, "a", kGreen, true},
    RegionCase{"TieKeepsTheFirst", Element({Candidate("a", 0.9), Candidate("b", 0.9)}), false, 1, true, "a", kGreen, true},
    RegionCase{"HigherLaterWins", Element({Candidate("a", 0.75), Candidate("b", 0.9)}), false, 1, true, "b", kGreen, true},
    RegionCase{"ScoreAsText", Element({Candidate("a", "0.91")}), false, 1, true, "a", kGreen, true},
    RegionCase{"ScoreNotANumber", Element({Candidate("a", "high")}), false, 1, false, "000000", kRed, true},
    RegionCase{"NotRegistered", Element({Candidate("a", 0.99)}, false), false, 1, false, "000000", kRed, true},
    RegionCase{"RegisteredAsText", Element({Candidate("a", 0.99)}, "true"), false, 1, false, "000000", kRed, true},
    RegionCase{"DishModeFirstIsGreen", Element({Candidate("a", 0.1), Candidate("b", 0.9)}, false), true, 1, true, "a", kGreen, true},
    RegionCase{"EmptyTop", Element(json::array()), false, 1, false, "000000", kRed, true},
    RegionCase{"MissingTop", Element(nullptr), false, 0, false, "", 0, false},
    RegionCase{"RegionAsText", Element({Candidate("a", 0.9)}, true, true, {{"x", "0.1"}, {"y", "0.2"}, {"w", "0.3"}, {"h", "0.4"}}), false, 1, true, "a", kGreen, true},
    RegionCase{"RegionNotANumber", Element({Candidate("a", 0.9)}, true, true, {{"x", "left"}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}}), false, 1, false, "000000", kRed, false},
    RegionCase{"RegionHuge", Element({Candidate("a", 0.9)}, true, true, {{"x", 1e300}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}}), false, 1, false, "000000", kRed, false},
    RegionCase{"RegionOutside", Element({Candidate("a", 0.9)}, true, true, {{"x", 0.1}, {"y", -1.5}, {"w", 0.3}, {"h", 0.4}}), false, 1, false, "000000", kRed, false},
    RegionCase{"RegionMissing", Element({Candidate("a", 0.9)}, true, true, nullptr), false, 1, true, "a", kGreen, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ResultReading, BoxesCentresAndTheOverlayDocument) {
  // One recognised element, one below the threshold, and one whose box does not read. All three
  // become regions, but only the first two reach the overlay.
  const json doc = {
      {"results",
       {Element({Candidate("a", 0.96, 18.0)}),
        Element({Candidate("b", 0.5)}, true, true, {{"x", 0.5}, {"y", 0.5}, {"w", 0.25}, {"h", 0.25}}),
        Element({Candidate("c", 0.9)}, true, true, {{"x", "bad"}, {"y", 0}, {"w", 0}, {"h", 0}})}}};
  const TRecognition r = ReadRecognition(QString::fromStdString(doc.dump()), 1024, 768, 0.7);
  ASSERT_EQ(r.regions.size(), 3u);
  // left 102, top 153, right trunc(307.2 + 102) = 409, bottom trunc(307.2 + 153) = 460
  EXPECT_EQ(r.regions[0].left, 102);
  // 0.2 of 768 is 153.6, cut to 153 and not rounded. The lower edge is then counted from this cut
  // value.
  EXPECT_EQ(r.regions[0].top, 153);
  EXPECT_EQ(r.regions[0].right, 409);
  EXPECT_EQ(r.regions[0].bottom, 460);
  // The middle of the whole-number edges, cut again: (102 + 409) / 2 = 255.5 gives 255, and (153 +
  // 460) / 2 = 306.5 gives 306.
  EXPECT_EQ(r.regions[0].centerX, 255);
  EXPECT_EQ(r.regions[0].centerY, 306);
  // The second box runs from 512 to 768 and from 384 to 576, so its centre is 640, 480. Being
  // unrecognised it loses its name and price but keeps its score. The comparison is by text, so
  // the order of the keys counts too.
  EXPECT_EQ(OverlayDocument(r).toStdString(),
            R"({"dish":[{"valid":true,"center_x":255,"center_y":306,"color":32768,"name":"名a","price":18.0,"score":0.96},)"
            R"({"valid":false,"center_x":640,"center_y":480,"color":255,"name":"未知","price":0.0,"score":0.5}]})");
}

TEST(ResultReading, UnreadableResults) {
  // Besides broken JSON, a list at the top and an object without "results" count as unreadable.
  for (const char* text : {"", "not json", "[]", "{\"mode\":\"dish\"}", "{\"results\":"}) {
    EXPECT_FALSE(ReadRecognition(QString::fromUtf8(text), 10, 10, 0.7).readable) << text;
  }
  // A "results" of the wrong type is still a readable answer, only one without regions.
  const TRecognition notArray = ReadRecognition(QStringLiteral("{\"results\":5}"), 10, 10, 0.7);
  EXPECT_TRUE(notArray.readable);
  EXPECT_TRUE(notArray.regions.empty());
}

TEST(ResultReading, BlanksAreRemovedAsTheResultIsKept) {
  // Blanks go inside quoted text as well, so a dish name loses its space. The first line break
  // goes together with the indent behind it; the one directly before the closing brace stays.
  EXPECT_EQ(CleanDiscernBody(QStringLiteral("{\r\n  \"food_name\": \"红烧 肉\"\r\n}")),
            QStringLiteral("{\"food_name\":\"红烧肉\"\r\n}"));
}

TEST(TrayNotice, PlateStatus) {
  EXPECT_EQ(ReadPlateStatus(QStringLiteral(R"({"plate_status":"0"})")), QStringLiteral("0"));
  EXPECT_EQ(ReadPlateStatus(QStringLiteral(R"({"plate_status":1})")), QStringLiteral("1"));
  // An object without a usable status gives an empty text, and a boolean is treated like a missing
  // status. A number is turned into text.
  EXPECT_EQ(ReadPlateStatus(QStringLiteral(R"({"machine_uuid":"m"})")), QString());
  EXPECT_EQ(ReadPlateStatus(QStringLiteral(R"({"plate_status":true})")), QString());
  // No value at all means that the notice is not an object, which callers can tell from the empty
  // text above.
  EXPECT_FALSE(ReadPlateStatus(QStringLiteral("[\"0\"]")).has_value());
  EXPECT_FALSE(ReadPlateStatus(QStringLiteral("0")).has_value());
}

// ---- status table ----

struct StatusCase {
  int code;
  uint32_t color;
  // The number of a text, not the text itself.
  int text;
  int flag;
};

class StatusTable : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, ColourTextAndFlag) {
  // The codes 5 and 99 have no row of their own and get the same row as code 0.
  const TStatusRow row = StatusRow(GetParam().code);
  EXPECT_EQ(row.color, GetParam().color);
  EXPECT_EQ(row.text, GetParam().text);
  EXPECT_EQ(row.showFlag, GetParam().flag);
}

// Orange 25067, blue 15310848, green 43520, red 164 as the engine's
// Windows colour values.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, StatusTable, testing::Values(
    StatusCase{0, 25067, 51, 0}, StatusCase{1, 15310848, 44, 1}, StatusCase{2, 43520, 33, 1},
    StatusCase{3, 164, 36, 1}, StatusCase{4, 164, 41, 1}, StatusCase{6, 25067, 53, 0},
    StatusCase{8, 164, 40, 1}, StatusCase{9, 164, 48, 1}, StatusCase{10, 15310848, 38, 1},
    StatusCase{14, 164, 49, 1}, StatusCase{15, 164, 55, 1}, StatusCase{18, 164, 70, 1},
    StatusCase{40, 15310848, 247, 1}, StatusCase{41, 164, 248, 1}, StatusCase{42, 164, 249, 1},
    StatusCase{43, 43520, 251, 1}, StatusCase{5, 25067, 51, 0}, StatusCase{99, 25067, 51, 0}));
// clang-format on

TEST(PayType, CardPayTypeCodeOfEachKind) {
  EXPECT_EQ(CardPayTypeCode(1), 5);
  EXPECT_EQ(CardPayTypeCode(2), 6);
  // Kinds other than 1 and 2 fall back to 4, from 0 up to 255.
  EXPECT_EQ(CardPayTypeCode(0), 4);
  EXPECT_EQ(CardPayTypeCode(3), 4);
  EXPECT_EQ(CardPayTypeCode(255), 4);
}

// ---- prompts ----

class CountingPlayer : public TPromptPlayer {
 public:
  // The list belongs to the test, because the player is handed over to the voice and can't be
  // reached afterwards. It must outlive the player.
  explicit CountingPlayer(QStringList* played) : played_(played) {}
  bool Play(const QString& file) override {
    played_->append(file);
    // Success every time, so a false from the voice comes from its own checks and not from the
    // player.
    return true;
  }
  QStringList* played_;
};

TEST(Prompts, OnlyFilesInTheFolderArePlayed) {
  TestHome home;
  home.WriteBytes(QStringLiteral("Voice/Woman/支付成功.wav"), "RIFF");
  // This file lies one level above the voice folder, so "../x" below names a file that exists. Its
  // refusal then comes from the name and not from a missing file.
  home.WriteBytes(QStringLiteral("Voice/x.wav"), "RIFF");
  QStringList played;
  TSTVoice voice(home.File(QStringLiteral("Voice/Woman/")), std::make_unique<CountingPlayer>(&played));
  EXPECT_TRUE(voice.Play(QStringLiteral("支付成功")));
  EXPECT_FALSE(voice.Play(QStringLiteral("支付失败"))) << "no file";
  EXPECT_FALSE(voice.Play(QString()));
  EXPECT_FALSE(voice.Play(QStringLiteral("../x"))) << "a name never leaves the folder";
  EXPECT_FALSE(voice.Play(QStringLiteral("a/b")));
  // Of the five calls one reaches the player, with the folder in front and ".wav" added.
  EXPECT_EQ(played, QStringList{home.File(QStringLiteral("Voice/Woman/支付成功.wav"))});
}

}  // namespace
