// The one-card byte formats against fixtures worked out with python3 from
// the layouts (the one-card notes' vectors among them).
#include "payment/onecard/CardCodec.h"

#include <gtest/gtest.h>

#include "Public/DateTimeUtils.h"
#include "datastore/TradeRecords.h"
#include "support/TestHome.h"

namespace onecard {
namespace {

QString Hex(const QByteArray& b) { return BytesToHex(b); }

struct PacketCase {
  const char* name;
  uint8_t command;
  const char* data;
  const char* frame;
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class MakePacket : public testing::TestWithParam<PacketCase> {};

// A frame is a 10-byte header, the packet and one sum byte. For Heartbeat the header length 000C
// is 12, the 11 packet bytes plus the sum, and B6 is AA + 0C. In the packet, 09 counts the bytes
// after itself, 84 sums the bytes between the two, and the closing BB is the low byte of the sum
// over the whole packet.
TEST_P(MakePacket, GivesTheFrameAndItsHex) {
  const PacketCase& c = GetParam();
  QString hex;
  QByteArray frame;
  ASSERT_TRUE(MakeCmdPacket(c.command, 1, HexBytes(c.data), hex, frame));
  EXPECT_EQ(hex, QString::fromLatin1(c.frame));
  EXPECT_EQ(frame, HexBytes(c.frame));
  EXPECT_TRUE(CheckPacket(frame));
  // Cutting 10 bytes in front and 1 at the end leaves the bare packet, which has a check of its
  // own.
  EXPECT_TRUE(CheckCardFrame(frame.mid(10, frame.size() - 11)));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, MakePacket,
    testing::Values(
        PacketCase{"Heartbeat", 29, "00112233", "AA000C000000000000B6AA09001D00010011223384BB"},
        PacketCase{"Consumption", 17, "1112270000000004D2",
                   "AA0011000000000000BBAA0E001100011112270000000004D2321C"},
        PacketCase{"ParamAck", 5, "11", "AA0009000000000000B3AA06000500011117DE"},
        PacketCase{"SignIn", 11, "2211220A1B2C3D4E5FA211C0A80117FFFFFF00C0A801010A00000900000000",
                   "AA0027000000000000D1AA24000B00012211220A1B2C3D4E5FA211C0A80117FFFFFF00C0A80101"
                   "0A000009000000004960"}),
    [](const testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

// The length byte of a packet counts the data plus 5 bytes: two of command, two for the number
// after it and one sum. So 250 data bytes give 255, the largest value it can hold, and 251 would
// overflow it.
TEST(CardCodec, EmptyOrOverlongDataMakesNoPacket) {
  QString hex;
  QByteArray frame;
  EXPECT_FALSE(MakeCmdPacket(29, 1, QByteArray(), hex, frame));
  EXPECT_FALSE(MakeCmdPacket(29, 1, QByteArray(251, '\0'), hex, frame));
  EXPECT_TRUE(MakeCmdPacket(29, 1, QByteArray(250, '\0'), hex, frame));
  // The buffer still holds the frame of the call above, so this also shows that a refused wrap
  // empties it instead of leaving old bytes to be sent.
  EXPECT_EQ(WrapFrame(QByteArray(), frame), 0);
  EXPECT_TRUE(frame.isEmpty());
}

struct CheckCase {
  const char* name;
  const char* bytes;
  bool packetOk;  // CheckPacket of the bytes as a frame
  bool cardOk;    // CheckCardFrame of the bytes as a packet
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Checks : public testing::TestWithParam<CheckCase> {};

// The same bytes go through both checks, because a whole frame and a bare packet both begin with
// AA and neither check may accept the other form. Bytes after the end of a packet are tolerated,
// as the case with one extra 00 shows, but missing bytes are not.
TEST_P(Checks, AcceptOnlyWhatTheirRuleSays) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(CheckPacket(HexBytes(c.bytes)), c.packetOk);
  EXPECT_EQ(CheckCardFrame(HexBytes(c.bytes)), c.cardOk);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Checks,
    testing::Values(
        CheckCase{"Frame", "AA000C000000000000B6AA09001D00010011223384BB", true, false},
        // The header sum is not looked at.
        CheckCase{"WrongHeaderSum", "AA000C00000000000000AA09001D00010011223384BB", true, false},
        CheckCase{"WrongPayloadSum", "AA000C000000000000B6AA09001D00010011223384BC", false, false},
        CheckCase{"ShorterThanL", "AA000C000000000000B6AA09001D000100112233BB", false, false},
        CheckCase{"TooShort", "AA0000000000000000", false, false},
        CheckCase{"Packet", "AA09001D000100112233 84", false, true},
        CheckCase{"PacketWrongSum", "AA09001D00010011223385", false, false},
        // Byte 1 says more bytes than came: never read past them.
        CheckCase{"PacketCutShort", "AA09001D0001001122", false, false},
        CheckCase{"PacketLongerThanItsLength", "AA09001D0001001122338400", false, true},
        CheckCase{"NotAA", "AB09001D00010011223384", false, false}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(CardCodec, HexIsUpperCaseAndBadPairsReadAsZero) {
  EXPECT_EQ(Hex(HexBytes("00ab7f")), QStringLiteral("00AB7F"));
  // The pairs are 0a, FF and zz; the last reads as 00, and the single 1 left over is dropped.
  EXPECT_EQ(HexTextToBytes(u"0aFFzz1"), HexBytes("0AFF00"));
  EXPECT_EQ(HexTextToBytes(u""), QByteArray());
}

TTRecItem UploadRecord() {
  TTRecItem r;
  r.Code = 0x123;
  r.POSCode = QStringLiteral("00001");
  r.ConsTime = *EncodeDateTime({2024, 5, 6, 7, 8, 9, 500});
  r.CardNo = QStringLiteral("10002");
  r.CardMCons = Money::FromCents(1234);
  r.CardMNew = Money::FromCents(3766);
  r.DetailCount = Money::FromYuan(2);
  r.fktime = 7;
  r.Sign = 1;
  return r;
}

// The two layouts store the card differently. For card 10002, which is 0x2712, the first has three
// bytes with the high byte first, 002712, and the second four bytes with the low byte first,
// 12270000. Amounts are cents with the high byte first in both: 12.34 is 1234, or 04D2. The year
// is sent as its last two digits, 0x18 for 2024, and the half second is dropped.
TEST(CardCodec, UploadLayoutsAreByteExact) {
  const TTRecItem r = UploadRecord();
  EXPECT_EQ(Hex(UploadData(r)),
            QStringLiteral("011805060708090027120004D2000EB60000000000040007000000002B0123"));
  EXPECT_EQ(Hex(UploadDataEx(r)),
            QStringLiteral("11180506070809122700000004D2000000000000000000000000000058012300"));
}

TEST(CardCodec, UploadFieldsAreCutAsTheServerTakesThem) {
  TTRecItem r = UploadRecord();
  r.CardNo = QStringLiteral("x");          // not a number: 0
  r.CardMCons = Money::FromRaw(12349999);  // 1234.9999: 123499 cents, cut
  r.DetailCount = Money::FromRaw(15000);   // 1.5 lines: rounded up to 2, times 2
  r.Code = 0x10123;                        // low 16 bits
  // In this layout the card starts at byte 7, the charge at byte 10, the doubled line count is
  // byte 21, and the code fills the last two bytes, 29 and 30.
  const QByteArray d = UploadData(r);
  EXPECT_EQ(Hex(d.mid(7, 3)), QStringLiteral("000000"));
  EXPECT_EQ(Hex(d.mid(10, 3)), QStringLiteral("01E26B"));
  EXPECT_EQ(static_cast<uint8_t>(d[21]), 4);
  EXPECT_EQ(Hex(d.mid(29, 2)), QStringLiteral("0123"));
}

// The sign chooses between the two upload commands: 1 gives 125 and 0 gives 225.
TEST(CardCodec, UploadCommandFollowsTheSign) {
  TTRecItem r = UploadRecord();
  EXPECT_EQ(UploadCommand(r), 125);
  r.Sign = 0;
  EXPECT_EQ(UploadCommand(r), 225);
}

TEST(CardCodec, ConsumptionDataOfTheEdgeCase) {
  // After the leading 11 come the card with its low byte first, 12270000, and the cents with the
  // high byte first, 000004D2.
  EXPECT_EQ(Hex(ConsumptionData(10002, 1234)), QStringLiteral("1112270000000004D2"));
}

struct CardCase {
  const char* text;
  std::optional<uint32_t> card;
};

class Chargeable : public testing::TestWithParam<CardCase> {};

// The card number goes out in four bytes, so 4294967295 is the last one accepted.
// 18446744073709551617 is 2^64 + 1 and would wrap to card 1 in unchecked 64-bit arithmetic,
// charging someone else. Full-width digits are refused too, though Unicode counts them as digits.
TEST_P(Chargeable, OnlyDecimalsInThirtyTwoBits) {
  EXPECT_EQ(ChargeableCard(QString::fromUtf8(GetParam().text)), GetParam().card);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Chargeable,
    testing::Values(CardCase{"10002", 10002u}, CardCase{"0000012", 12u},
                    CardCase{"4294967295", 4294967295u}, CardCase{"4294967296", std::nullopt},
                    CardCase{"18446744073709551617", std::nullopt}, CardCase{"", std::nullopt},
                    CardCase{"12a", std::nullopt}, CardCase{"-5", std::nullopt},
                    CardCase{" 12", std::nullopt}, CardCase{"１２", std::nullopt}));

// The whole text must be four plain decimal parts from 0 to 255. The case with +4 is there because
// common number parsers accept a leading sign.
TEST(CardCodec, DottedAddressesOnly) {
  EXPECT_EQ(DottedAddress(u"10.0.0.9"), (std::array<uint8_t, 4>{10, 0, 0, 9}));
  for (const char16_t* bad :
       {u"10.0.0", u"10.0.0.256", u"card-server", u"10..0.9", u"1.2.3.4.5", u"1.2.3.+4"}) {
    EXPECT_FALSE(DottedAddress(bad)) << QString::fromUtf16(bad).toStdString();
  }
}

TEST(CardCodec, SignInNeedsFourDottedAddresses) {
  TAdapterInfo a{QStringLiteral("192.168.1.23"), QStringLiteral("0A1B2C3D4E5F"),
                 QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0")};
  const auto data = SignInData(a, 41489, QStringLiteral("10.0.0.9"));
  ASSERT_TRUE(data);
  // The port 41489 is sent as A211. The four addresses follow as adapter, mask, gateway and
  // server, so mask and gateway stand in the opposite order to the fields of the struct above.
  EXPECT_EQ(Hex(*data),
            QStringLiteral("2211220A1B2C3D4E5FA211C0A80117FFFFFF00C0A801010A00000900000000"));
  EXPECT_FALSE(SignInData(a, 41489, QStringLiteral("cards.local")));
  // One missing address is enough to refuse the whole sign-in, here a null gateway with everything
  // else valid.
  a.gateway = QString();
  EXPECT_FALSE(SignInData(a, 41489, QStringLiteral("10.0.0.9")));
}

// The consumption answer of the notes: 17, card 10002, 12.34 charged, 50.00
// left, 张三.
const char* kAnswerPacket = "AA16001000011112270000000004D200001388D5C5C8FD2B";

// The second argument chooses how the same bytes are read. With 1 the first amount is the charge,
// the second the balance, and the name is decoded as GBK. With 0 the two amounts change places and
// each name byte becomes one Latin-1 character. A wrong choice gives no error, only swapped money.
TEST(CardCodec, ConsumptionAnswerInBothLayouts) {
  const QByteArray p = HexBytes(kAnswerPacket);
  const payment::TIDRecAccount one = ReadConsumptionAnswer(p, 1);
  EXPECT_EQ(one.Code, 17);
  EXPECT_EQ(one.Account, QStringLiteral("10002"));
  EXPECT_EQ(one.Amount, Money::FromCents(1234));
  EXPECT_EQ(one.Balance, Money::FromCents(5000));
  EXPECT_EQ(one.Name, QStringLiteral("张三"));
  const payment::TIDRecAccount zero = ReadConsumptionAnswer(p, 0);
  EXPECT_EQ(zero.Balance, Money::FromCents(1234));
  EXPECT_EQ(zero.Amount, Money::FromCents(5000));
  EXPECT_EQ(zero.Name, QString::fromLatin1("\xD5\xC5\xC8\xFD"));
}

TEST(CardCodec, ALongNameIsCutAtSixteenBytesOnACharacter) {
  // 15 bytes of "A" then 张 (D5 C5) and more: byte 34 would cut 张 in half.
  QByteArray p = HexBytes("AA00001000011112270000000004D200001388");
  p += QByteArray(15, 'A');
  p += HexBytes("D5C5D5C5");
  // The length is set before the sum byte is added, so size less one already counts that byte: 38
  // bytes here give 37, and the finished packet has 37 + 2 = 39.
  p[1] = static_cast<char>(p.size() - 1);
  p += '\0';  // the sum is not looked at here
  EXPECT_EQ(ReadConsumptionAnswer(p, 1).Name, QString(15, u'A'));
}

TEST(CardCodec, TimeTextReadsThePackedDigits) {
  EXPECT_EQ(TimeText(HexBytes("AA0B000E0001240506070809")), QStringLiteral("2024-05-06 07:08:09"));
  // Each byte is printed as its two hex digits with no range check, so month 13 and day 0A come
  // through as they are. A caller that needs a real date has to check the text itself.
  EXPECT_EQ(TimeText(HexBytes("AA0B000E000124130A070809")), QStringLiteral("2024-13-0A 07:08:09"));
}

// The key delivery of A1B2C3D4E5F6, sector 3.
const char* kKeyFrame = "AA0010000000000000BAAA0D000C000122A1B2C3D4E5F603F7A5";
// Six key bytes become twelve asterisks, so the masked text is as long as the plain hex and the
// other bytes keep their place.
const char* kKeyMasked = "AA0010000000000000BAAA0D000C000122************03F7A5";

// Log text is made piece by piece, and a read can end anywhere, even inside the key. The loops cut
// the stream in three at every first position and at every seventh second position from there,
// empty pieces included, and the joined log must be the same each time.
TEST(CardCodec, TheKeyIsMaskedInEveryPieceOfItsFrame) {
  const QByteArray frame = HexBytes(kKeyFrame);
  const QByteArray beat = HexBytes("AA000C000000000000B6AA09001D00010011223384BB");
  const QByteArray stream = beat + frame + beat;
  for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
    for (qsizetype cut2 = cut; cut2 <= stream.size(); cut2 += 7) {
      // Three pieces; each is logged with what came before it still waiting.
      QString logged;
      QByteArray waiting;
      for (auto [from, to] :
           {std::pair{qsizetype{0}, cut}, std::pair{cut, cut2}, std::pair{cut2, stream.size()}}) {
        const QByteArray piece = stream.mid(from, to - from);
        logged += MaskedPieceHex(waiting, piece);
        // Earlier bytes are never removed here, so the masking has to find the frame borders
        // within all that is waiting, including the complete heartbeat before the key.
        waiting += piece;
      }
      ASSERT_FALSE(logged.contains(QStringLiteral("A1B2C3D4E5F6"))) << cut << " " << cut2;
      ASSERT_EQ(logged, Hex(beat) + QString::fromLatin1(kKeyMasked) + Hex(beat))
          << cut << " " << cut2;
    }
  }
  // The masking of a bare packet is a separate function and must hide the same six bytes without a
  // frame header to guide it.
  EXPECT_EQ(MaskedPacketHex(frame.mid(10, frame.size() - 11)),
            QStringLiteral("AA0D000C000122************03F7"));
}

TEST(CardCodec, MinimumLengthsOfTheHandledCommands) {
  EXPECT_EQ(MinPacketLength(4, {}), 21);
  EXPECT_EQ(MinPacketLength(6, {}), 8);
  // Command 12 has two lengths, chosen by byte 6 of the packet. With 22 it carries a key: 6
  // leading bytes, the 22, 6 of key, 1 of sector and 1 of sum make 15. With 11 it ends after that
  // byte and the sum, so 8 is enough.
  EXPECT_EQ(MinPacketLength(12, HexBytes("AA07000C000122")), 15);
  EXPECT_EQ(MinPacketLength(12, HexBytes("AA07000C000111")), 8);
  EXPECT_EQ(MinPacketLength(14, {}), 13);
  EXPECT_EQ(MinPacketLength(16, {}), 20);
  EXPECT_EQ(MinPacketLength(124, {}), 10);
  // A command without a known layout has the minimum 0, so the length rule alone never turns it
  // away.
  EXPECT_EQ(MinPacketLength(99, {}), 0);
}

}  // namespace
}  // namespace onecard
