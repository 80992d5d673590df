// The feature file as outside input (everything in it came from the
// platform) and as the download writes it: byte fixtures from
// data/make_fixtures.py.
#include "payment/facestore/FaceStoreSupport.h"
#include "payment/facestore/FeatureFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace payment::facestore;
using facestore_test::Base64;
using facestore_test::Fixture;
using facestore_test::Feature;
using json = nlohmann::ordered_json;

namespace {

// Gives UTF-8, without the GBK step of a written file; that is enough here because the parse cases
// check no names.
std::string Text(const json& j) { return j.dump(2); }

// Starts from a valid person so that the one member decides the outcome. Assigning replaces "name"
// where it is already there and appends any other member.
json WithMember(const char* name, const json& value) {
  json j = {{"cid", "A1"}, {"name", "x"}};
  j[name] = value;
  return j;
}

// A file of exactly `size` bytes: a person padded with blanks.
std::string PaddedTo(qsizetype size) {
  // The size asked for must not be below that of the unpadded text, since the unsigned subtraction
  // would wrap round to a huge count.
  std::string text = Text(facestore_test::Person("A1"));
  // The blanks go in before the closing brace, where JSON allows white space, so the file stays
  // valid and only its length decides.
  text.insert(text.size() - 1, static_cast<size_t>(size) - text.size(), ' ');
  return text;
}

// person and featureSize are separate because a person may be accepted without a feature: such a
// case expects true, size 0 and, if the feature was there but unusable, a note saying why.
struct ParseCase {
  const char* name;
  std::string bytes;
  bool person;
  int featureSize;
  const char* note;  // part of the note; empty: no note
};

class ParseFile : public testing::TestWithParam<ParseCase> {};

// Breaks Base64 into lines of 76 characters. The step adds the length of the break just inserted:
// with "\r\n" the breaks go in at 76, 154 and so on. The 1376 characters of a 1032-byte feature
// become 18 full lines and one of 8, with no break at the end.
std::string CrLf(std::string base64, const char* breakWith) {
  for (size_t at = 76; at < base64.size(); at += 76 + std::strlen(breakWith)) {
    base64.insert(at, breakWith);
  }
  return base64;
}

}  // namespace

TEST_P(ParseFile, APersonOrNothing) {
  const ParseCase& c = GetParam();
  TFaceFeatureItem item;
  QString note;
  const bool person = ParseFeatureFile(QByteArray::fromStdString(c.bytes), true, item, note);
  EXPECT_EQ(person, c.person) << note.toStdString();
  if (person) {
    EXPECT_EQ(item.FeatureSize(), c.featureSize);
    // The pointer must be null exactly when the size is 0, so either can be used to ask whether
    // there is a feature.
    EXPECT_EQ(item.Feature() != nullptr, c.featureSize > 0);
  }
  // An empty expected note needs its own check, because every text contains the empty one and the
  // other branch would then pass with any note.
  if (*c.note == '\0') {
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();
  } else {
    EXPECT_TRUE(note.contains(QString::fromUtf8(c.note))) << note.toStdString();
  }
}

// A bad cid, a wrong type in the other personal members or a file over the limit refuses the
// person; an unusable feature is dropped with a note and the person stays. Null and an empty
// feature count as absent, without a note. 4294967296 is 2 to the power of 32, which cut to 32
// bits would pass as 0. Lines broken by CR LF are accepted inside the feature, by LF alone not.
// The size limit itself is still allowed, one byte more is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFile,
    testing::Values(
        ParseCase{"Whole", Text(facestore_test::Person("A1")), true, 1032, ""},
        ParseCase{"Truncated", Text(facestore_test::Person("A1")).substr(0, 60), false, 0, "not JSON"},
        ParseCase{"Empty", "", false, 0, "not JSON"},
        ParseCase{"NotAnObject", "[{\"cid\": \"A1\"}]", false, 0, "not a JSON object"},
        ParseCase{"NoCid", Text({{"name", "x"}}), false, 0, "no cid"},
        ParseCase{"EmptyCid", Text({{"cid", ""}}), false, 0, "no cid"},
        ParseCase{"CidNotText", Text({{"cid", 1001}}), false, 0, "\"cid\" is not a text"},
        ParseCase{"CidUpwards", Text({{"cid", "../x"}}), false, 0, "[A-Za-z0-9_-]{1,64}"},
        ParseCase{"CidWithSlash", Text({{"cid", "a/b"}}), false, 0, "[A-Za-z0-9_-]"},
        ParseCase{"CidWithBackslash", Text({{"cid", "a\\b"}}), false, 0, "[A-Za-z0-9_-]"},
        ParseCase{"CidWithLineBreak", Text({{"cid", "a\r\nb"}}), false, 0, "[A-Za-z0-9_-]"},
        ParseCase{"CidOf65", Text({{"cid", std::string(65, 'a')}}), false, 0, "[A-Za-z0-9_-]"},
        ParseCase{"CidOf64", Text({{"cid", std::string(64, 'a')}}), true, 0, ""},
        ParseCase{"NameNotText", Text(WithMember("name", 5)), false, 0, "\"name\" is not a text"},
        ParseCase{"CertNotText", Text(WithMember("certNo", json::array())), false, 0, "certNo"},
        ParseCase{"IcCodeNotText", Text(WithMember("icCode", 20001)), false, 0, "icCode"},
        ParseCase{"MobileNull", Text(WithMember("mobile", nullptr)), true, 0, ""},
        ParseCase{"CustTypeText", Text(WithMember("custType", "2")), false, 0, "custType"},
        ParseCase{"CustTypeFraction", Text(WithMember("custType", 1.5)), false, 0, "custType"},
        ParseCase{"CustTypeOver32Bits", Text(WithMember("custType", 4294967296LL)), false, 0,
                  "custType"},
        ParseCase{"FeatureOf1031", Text(WithMember("feature", Base64(Feature(1, 1031)))), true, 0,
                  "1031 bytes"},
        ParseCase{"FeatureOf1033", Text(WithMember("feature", Base64(Feature(1, 1033)))), true, 0,
                  "1033 bytes"},
        ParseCase{"FeatureNotBase64", Text(WithMember("feature", "@@@@" + Base64(Feature(1)))),
                  true, 0, "not Base64"},
        ParseCase{"FeatureNotText", Text(WithMember("feature", 7)), true, 0, "not a text"},
        ParseCase{"FeatureEmpty", Text(WithMember("feature", "")), true, 0, ""},
        ParseCase{"FeatureInCrLfLines", Text(WithMember("feature", CrLf(Base64(Feature(1)), "\r\n"))),
                  true, 1032, ""},
        ParseCase{"FeatureInLfLines", Text(WithMember("feature", CrLf(Base64(Feature(1)), "\n"))),
                  true, 0, "not Base64"},
        ParseCase{"AtTheSizeLimit", PaddedTo(kMaxFeatureFileSize), true, 1032, ""},
        ParseCase{"OverTheSizeLimit", PaddedTo(kMaxFeatureFileSize + 1), false, 0, "larger than"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Checks the decoded content of every personal field as well as the feature, which the parse cases
// leave out.
TEST(FeatureFile, ReadsTheDownloadsGbkFileWithItsFeatureInCrLfLines) {
  TFaceFeatureItem item;
  QString note;
  ASSERT_TRUE(ParseFeatureFile(Fixture("person-gbk.ff22"), true, item, note)) << note.toStdString();
  EXPECT_TRUE(note.isEmpty());
  EXPECT_EQ(item.cid, QStringLiteral("C1001"));
  EXPECT_EQ(item.certNo, QStringLiteral("110101199003071234"));
  EXPECT_EQ(item.icCode, QStringLiteral("20001"));
  EXPECT_EQ(item.name, QStringLiteral("张三"));
  EXPECT_EQ(item.mobile, QStringLiteral("13900001111"));
  EXPECT_EQ(item.custType, 2);
  ASSERT_EQ(item.FeatureSize(), 1032);
  // Compares the bytes and not just the length, so a line break left in the Base64 or a shifted
  // decode would show.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(item.Feature()), 1032), Feature(3));
}

// The same fixture holds card number 20001, so the empty icCode comes from the false argument; the
// rest of the person is still read.
TEST(FeatureFile, TheCardNumberIsReadOnlyWhenAskedFor) {
  TFaceFeatureItem item;
  QString note;
  ASSERT_TRUE(ParseFeatureFile(Fixture("person-gbk.ff22"), false, item, note));
  EXPECT_TRUE(item.icCode.isEmpty());
  EXPECT_EQ(item.cid, QStringLiteral("C1001"));
}

namespace {

// The element of data/make_fixtures.py: its name holds a character beyond
// the basic plane and one of a CJK extension, both missing from GBK.
json ElementWithRareCharacters() {
  // The members stand in the order of the expected file: ordered_json keeps insertion order, and
  // the test below compares byte for byte. The card holder's certNo ends in X, so it has to remain
  // text.
  return {{"cid", "C2002"},  {"featureVer", 9},        {"certNo", "44030519851231002X"},
          {"icCode", "30002"}, {"name", "李😀四䶮"}, {"mobile", ""},
          {"custType", -1},    {"feature", Base64(Feature(5))}};
}

}  // namespace

TEST(FeatureFile, IsWrittenInGbkWithEscapesForWhatGbkLacks) {
  EXPECT_EQ(FeatureFileText(ElementWithRareCharacters()), Fixture("written-expected.ff22"));
}

// The name goes out as GBK with escapes and must come back with both rare characters intact,
// through a real file this time.
TEST(FeatureFile, AWrittenFileReadsBackToTheSamePerson) {
  TestHome home;
  const QString folder = home.File(QStringLiteral("feature"));
  QString why;
  ASSERT_TRUE(WriteFeatureFile(folder, ElementWithRareCharacters(), why)) << why.toStdString();
  const QString path = folder + QStringLiteral("/C2002.ff22");
  // The file holds personal data, so neither the group nor others may read it.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  TFaceFeatureItem item;
  QString note;
  ASSERT_TRUE(ReadFeatureFile(path, true, item, note)) << note.toStdString();
  EXPECT_EQ(item.name, QStringLiteral("李😀四䶮"));
  EXPECT_EQ(item.certNo, QStringLiteral("44030519851231002X"));
  EXPECT_EQ(item.custType, -1);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(item.Feature()), item.FeatureSize()),
            Feature(5));
  // A later page replaces the file whole.
  json changed = ElementWithRareCharacters();
  // The cid stays the same and so does the path; the second write must replace the first file.
  changed["name"] = "王五";
  ASSERT_TRUE(WriteFeatureFile(folder, changed, why));
  ASSERT_TRUE(ReadFeatureFile(path, true, item, note));
  EXPECT_EQ(item.name, QStringLiteral("王五"));
  // One file in the folder shows that the second write neither added a file under another name nor
  // left a visible one over.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("C2002.ff22")}));
}

struct WriteCase {
  const char* name;
  json element;
  const char* why;
};

class RefusedWrite : public testing::TestWithParam<WriteCase> {};

// A refusal has to give its reason and leave the disk as it was, so the folder is made beforehand
// and must still be empty afterwards.
TEST_P(RefusedWrite, WritesNothing) {
  const WriteCase& c = GetParam();
  TestHome home;
  const QString folder = home.File(QStringLiteral("feature"));
  QDir().mkpath(folder);
  QString why;
  EXPECT_FALSE(WriteFeatureFile(folder, c.element, why));
  EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
  // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
  EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  // Looks one level up as well, where a cid of "../x" would have put its file.
  EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {

// Wraps an empty array depth times. Nested(100) gives 101 arrays, and the object around them makes
// 102 levels.
json Nested(int depth) {
  json j = json::array();
  for (int i = 0; i < depth; ++i) j = json::array({j});
  return {{"cid", "A1"}, {"extra", j}};
}

}  // namespace

// The writer answers "no cid" for a cid that is not text and for an element that is not an object,
// where the parser words these differently. The name of 70000 letters takes one byte per letter in
// GBK, so it alone is beyond 65536.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWrite,
    testing::Values(WriteCase{"CidUpwards", {{"cid", "../x"}}, "[A-Za-z0-9_-]{1,64}"},
                    WriteCase{"CidAbsolute", {{"cid", "/tmp/x"}}, "[A-Za-z0-9_-]{1,64}"},
                    WriteCase{"NoCid", {{"name", "x"}}, "no cid"},
                    WriteCase{"CidNotText", {{"cid", 5}}, "no cid"},
                    WriteCase{"NotAnObject", json::array({"A1"}), "no cid"},
                    WriteCase{"NestedTooDeep", Nested(100), "nested"},
                    WriteCase{"TooLarge", {{"cid", "A1"}, {"name", std::string(70000, 'a')}},
                              "over 65536"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The two long texts sit on either side of the length limit: 64 characters are accepted and 65
// refused.
TEST(FeatureFile, CidsThatMayNameAFile) {
  for (const char* cid : {"a", "Z9", "p_1-2", "0123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_TRUE(IsSafeCid(QString::fromLatin1(cid))) << cid;
  }
  // Dots are refused anywhere, not just as "..", and so is a letter outside ASCII such as "é".
  for (const char* cid : {"", ".", "..", "a.b", "a b", "a/b", "a\\b", "a:b", "é",
                          "01234567890123456789012345678901234567890123456789012345678901234"}) {
    EXPECT_FALSE(IsSafeCid(QString::fromUtf8(cid))) << cid;
    // An unfit cid gives an empty path, so a caller has to test for empty before opening a file.
    EXPECT_TRUE(FeatureFileName(QStringLiteral("/f"), QString::fromUtf8(cid)).isEmpty()) << cid;
  }
  // A folder with or without its closing slash gives the same path, with no doubled slash.
  EXPECT_EQ(FeatureFileName(QStringLiteral("/f/"), QStringLiteral("A1")), QStringLiteral("/f/A1.ff22"));
  EXPECT_EQ(FeatureFileName(QStringLiteral("/f"), QStringLiteral("A1")), QStringLiteral("/f/A1.ff22"));
}
