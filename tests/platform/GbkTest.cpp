/*
 * Checks conversion to and from code page 936 against known bytes, and that GbkCut shortens text
 * to a number of bytes without leaving half a character.
 */
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include "support/TestHome.h"

using platform::GbkCut;
using platform::GbkDecode;
using platform::GbkEncode;

TEST(Gbk, EncodesAndDecodesCodePage936) {
  EXPECT_EQ(GbkEncode(u"红烧肉"), HexBytes("baec c9d5 c8e2"));
  EXPECT_EQ(GbkEncode(u"查询失败"), HexBytes("b2e9 d1af caa7 b0dc"));
  EXPECT_EQ(GbkDecode(HexBytes("baec c9d5 c8e2")), QStringLiteral("红烧肉"));
  EXPECT_EQ(GbkEncode(u"abc"), QByteArray("abc"));
  EXPECT_TRUE(GbkEncode(u"").isEmpty());
}

// The capacity counts bytes, not characters.
struct CutCase {
  const char16_t* text;
  int capacity;
  const char* expectHex;
};

class GbkCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(GbkCutTest, NeverSplitsADoubleByteCharacter) {
  const CutCase& c = GetParam();
  EXPECT_EQ(GbkCut(c.text, c.capacity), HexBytes(c.expectHex));
}

// With 5 bytes the first two characters take 4 and the third needs 2, so one byte stays unused.
// ASCII takes one byte: "a红b" fills 3 with "a红", but at 2 only "a" fits. A negative capacity gives
// nothing, like zero.
INSTANTIATE_TEST_SUITE_P(Cases, GbkCutTest,
                         testing::Values(CutCase{u"红烧肉", 6, "baecc9d5c8e2"},
                                         CutCase{u"红烧肉", 5, "baecc9d5"},
                                         CutCase{u"红烧肉", 1, ""},
                                         CutCase{u"a红b", 2, "61"},
                                         CutCase{u"a红b", 3, "61baec"},
                                         CutCase{u"ab", 0, ""},
                                         CutCase{u"ab", -1, ""},
                                         CutCase{u"红a", 10, "baec61"}));
