/*
 * Checks the DES and triple DES routines, digests, CRC, text scrambler and tag MAC against fixed
 * answers, against openssl where it is installed, and by round trips. The comparisons with openssl
 * are skipped on machines without it, while the fixed answers run everywhere. Some tests change
 * state shared by the whole process, namely the installation keys, the debug sink and the tag
 * block cipher. They put back an empty or default setting afterwards, so that the order of the
 * tests does not matter.
 */
#include "Public/Ciphers.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <deque>

#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

namespace {

// Runs openssl with the input on its standard input; nothing when openssl is
// not installed or fails.
std::optional<QByteArray> OpenSsl(const QStringList& args, const QByteArray& input) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (exe.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(exe, args);
  if (!p.waitForStarted()) return std::nullopt;
  p.write(input);
  // Signals the end of input; without it openssl would keep waiting for more and the 30-second
  // limit would run out.
  p.closeWriteChannel();
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return std::nullopt;
  return p.readAllStandardOutput();
}

bool HaveOpenSsl() { return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(); }

// Reads 8 bytes straight from the block, so that results can be joined and compared as byte
// arrays.
QByteArray Bytes(const des::Block& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), 8);
}

des::Block BlockOf(const QByteArray& bytes) {
  des::Block b{};
  // The caller must supply at least 8 bytes; a shorter array would be read past its end.
  for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(bytes[i]);
  return b;
}

// Captures the debugger output, where the log lines go in these tests.
class LogCapture {
 public:
  LogCapture() {
    // The sink captures this, so the capture must stay alive and in place until the destructor
    // resets the sink.
    SetDebugSink([this](QStringView line) { lines_ << line.toString(); });
  }
  ~LogCapture() { ResetDebugSink(); }
  QString All() const { return lines_.join(u'\n'); }

 private:
  QStringList lines_;
};

}  // namespace

TEST(Des, FipsExampleBlock) {
  const QByteArray key = HexBytes("133457799BBCDFF1");
  // One schedule serves both directions: Decrypt has to bring back the block that Encrypt took.
  const des::KeySchedule ks(reinterpret_cast<const uint8_t*>(key.constData()));
  des::Block plain{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const des::Block cipher = ks.Encrypt(plain);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(cipher.data()), 8).toHex(),
            QByteArray("85e813540f0ab405"));
  EXPECT_EQ(ks.Decrypt(cipher), plain);
}

// The text is UTF-16, so the Chinese case does not depend on the compiler's narrow character set.
struct TripleCase {
  const char16_t* text;
  const char* base64;
};

class TripleDes : public testing::TestWithParam<TripleCase> {};

// Known answers of openssl des-ede3-ecb under "123456789012345678901234".
TEST_P(TripleDes, KnownAnswers) {
  // 24 characters of one byte each make the three 8-byte DES keys.
  const QString key = QStringLiteral("123456789012345678901234");
  const QString text = QString::fromUtf16(GetParam().text);
  EXPECT_EQ(Encrypt3DES(text, key), QString::fromLatin1(GetParam().base64));
  EXPECT_EQ(Decrypt3DES(QString::fromLatin1(GetParam().base64), key), text);
}

// The lengths cover the padding: "hello" has 5 bytes and fills one block, "12345678" has 8 and
// gains a whole block of padding, which gives 16 bytes or 24 base64 characters. The two Chinese
// characters are 6 bytes in UTF-8 and fit one block.
INSTANTIATE_TEST_SUITE_P(Cases, TripleDes,
                         testing::Values(TripleCase{u"hello", "oBNyAjt/Ndk="},
                                         TripleCase{u"12345678", "HdUJNbcCCEuTNcwvx4XCaw=="},
                                         TripleCase{u"中文", "+4REFZEu+bE="}));

TEST(TripleDes, ShortKeysAndForeignTextsGiveNothing) {
  // One character short of the 24 a key needs.
  EXPECT_EQ(Encrypt3DES(QStringLiteral("hello"), QString(23, u'k')), QString());
  EXPECT_EQ(Encrypt3DES(QString(), QString(24, u'k')), QString());
  EXPECT_EQ(Decrypt3DES(QStringLiteral("oBNyAjt/Ndk="), QString(23, u'k')), QString());
  EXPECT_EQ(Decrypt3DES(QStringLiteral("not base64!"), QString(24, u'k')), QString());
  // Well-formed base64, but made with the key of the known answers, so these key bytes do not
  // recover a text.
  EXPECT_EQ(Decrypt3DES(QStringLiteral("oBNyAjt/Ndk="), QString(24, u'k')), QString());
}

TEST(Des, TextRoutinesPadWithZerosAndStripThem) {
  const QByteArray key("8bytekey");
  const QByteArray cipher = DESEncryptStr("abc", key);
  // 3 bytes are filled up with 5 zero bytes to one block.
  EXPECT_EQ(cipher.size(), 8);
  EXPECT_EQ(DESDecryptStr(cipher, key), QByteArray("abc"));
  EXPECT_EQ(DESDecryptStr(cipher + "xyz", key), QByteArray("abc"));  // partial block ignored
  // A text ending in a zero byte is refused, because stripping the padding would take that byte
  // away too. The explicit length 3 keeps the zero in the array; a plain C string would stop
  // before it.
  EXPECT_THROW(DESEncryptStr(QByteArray("ab\0", 3), key), EDesNullChar);
  // Nothing in, nothing out: no block of padding is made for an empty text.
  EXPECT_TRUE(DESEncryptStr(QByteArray(), key).isEmpty());
}

TEST(Des, Pkcs5) {
  // A text that already fills its blocks gets 8 more bytes of value 8, so the last byte of a
  // padded text is a count in every case. 13 bytes get 3 bytes of value 3.
  EXPECT_EQ(AddPKCS5Padding(QByteArray(8, 'a')), QByteArray(8, 'a') + QByteArray(8, '\x08'));
  EXPECT_EQ(AddPKCS5Padding(QByteArray(13, 'a')), QByteArray(13, 'a') + QByteArray(3, '\x03'));
  // The count is taken from the last byte; the input need not be a multiple of 8 long.
  EXPECT_EQ(RemovePKCS5Padding(QByteArray("abc\x02\x02")), QByteArray("abc"));
  // A count of 9 is more than a block and more than the 2 bytes present, so the result is empty.
  EXPECT_EQ(RemovePKCS5Padding(QByteArray("a\x09")), QByteArray());
  // With true as the second argument the text comes back unpadded.
  EXPECT_EQ(AddPKCS5Padding("ab", true), QByteArray("ab"));
}

TEST(Des, MatchesOpenSslSingleDes) {
  if (!HaveOpenSsl()) GTEST_SKIP() << "openssl is not installed";
  // OpenSSL 3 keeps single DES in its legacy provider, and naming one provider stops the default
  // one from loading by itself, so both are listed. The input is exactly two blocks, so -nopad
  // makes the output comparable with DESEncryptStr, which adds no further block.
  const auto out = OpenSsl({"enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K",
                            "133457799BBCDFF1", "-nopad"},
                           HexBytes("0123456789ABCDEF 0011223344556677"));
  if (!out) GTEST_SKIP() << "this openssl has no legacy provider";
  EXPECT_EQ(
      DESEncryptStr(HexBytes("0123456789ABCDEF 0011223344556677"), HexBytes("133457799BBCDFF1")),
      *out);
}

// The worked example of NIST SP 800-67: three independent keys, ECB.
TEST(TripleDes, Sp80067Example) {
  const QByteArray k1 = HexBytes("0123456789ABCDEF");
  const QByteArray k2 = HexBytes("23456789ABCDEF01");
  const QByteArray k3 = HexBytes("456789ABCDEF0123");
  const des::KeySchedule s1(reinterpret_cast<const uint8_t*>(k1.constData()));
  const des::KeySchedule s2(reinterpret_cast<const uint8_t*>(k2.constData()));
  const des::KeySchedule s3(reinterpret_cast<const uint8_t*>(k3.constData()));
  // The odd spelling belongs to the known vector: correcting it would change the first cipher
  // block. The text is 24 bytes, three whole blocks, so BlockOf gets 8 bytes each time.
  const QByteArray plain("The qufck brown fox jump");
  QByteArray cipher;
  for (int at = 0; at < plain.size(); at += 8) {
    // Encrypt with the first key, decrypt with the second, encrypt with the third. The blocks are
    // independent of each other, as ECB requires.
    cipher += Bytes(s3.Encrypt(s2.Decrypt(s1.Encrypt(BlockOf(plain.mid(at, 8))))));
  }
  EXPECT_EQ(cipher, HexBytes("A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900"));
}

TEST(TripleDes, EqualKeyThirdsAreSingleDes) {
  // With three equal keys the middle decryption undoes the first encryption and a single DES
  // encryption remains, so the simpler routine can serve as the reference.
  const QString part = QStringLiteral("k3y-Part");
  const QString text = QStringLiteral("a text of some length, 中文 too");
  // Rebuilds by hand what Encrypt3DES must do: the text as UTF-8 with PKCS5 padding, the key as
  // GBK bytes, the result in base64.
  const QByteArray single =
      DESEncryptStr(AddPKCS5Padding(text.toUtf8()), platform::GbkEncode(part)).toBase64();
  EXPECT_EQ(Encrypt3DES(text, part + part + part), QString::fromLatin1(single));
}

TEST(TripleDes, MatchesOpenSsl) {
  if (!HaveOpenSsl()) GTEST_SKIP() << "openssl is not installed";
  const QString key = QStringLiteral("s3desKey-of-24-chars-ABC");
  // openssl takes the key as hex digits, 48 of them for 24 bytes.
  const QString keyHex = QString::fromLatin1(key.toLatin1().toHex());
  // The lengths run from 1 byte, over exactly one block, to 100 * 3 + 3 = 303 bytes, which one
  // byte of padding brings to 304 or 38 blocks.
  for (const QString& text :
       {QStringLiteral("a"), QStringLiteral("exactly8"), QStringLiteral("商户号：10086，签名密钥"),
        QString(100, u'中') + QStringLiteral("end")}) {
    // -a asks for base64 and -A puts it on one line; otherwise openssl would break the long result
    // into lines and the comparison would fail.
    const auto out = OpenSsl({"enc", "-des-ede3-ecb", "-K", keyHex, "-a", "-A"}, text.toUtf8());
    // openssl is known to be installed by now, so a missing result is a failure and not a reason
    // to skip.
    ASSERT_TRUE(out) << "openssl failed";
    EXPECT_EQ(Encrypt3DES(text, key), QString::fromLatin1(out->trimmed())) << text.toStdString();
    EXPECT_EQ(Decrypt3DES(Encrypt3DES(text, key), key), text);
  }
}

// ---- digests and checksums ----

struct DigestCase {
  const char* text;
  // Lower-case hex digits; the test derives the upper-case form from them.
  const char* md5;
};

class Md5Suite : public testing::TestWithParam<DigestCase> {};

TEST_P(Md5Suite, Rfc1321) {
  const QString text = QString::fromLatin1(GetParam().text);
  // The flag selects upper-case digits and leaves the digest itself unchanged.
  EXPECT_EQ(MD5Hex(text, false), QString::fromLatin1(GetParam().md5));
  EXPECT_EQ(MD5Hex(text, true), QString::fromLatin1(GetParam().md5).toUpper());
}

// The last two texts need a second 64-byte MD5 block. The 62-byte one leaves no room for the end
// mark and the 8-byte length, and the 80-byte one is longer than a block by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Md5Suite,
    testing::Values(DigestCase{"", "d41d8cd98f00b204e9800998ecf8427e"},
                    DigestCase{"a", "0cc175b9c0f1b6a831c399e269772661"},
                    DigestCase{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                    DigestCase{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                    DigestCase{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                    DigestCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                               "d174ab98d277d9f5a5611c2c9f419d9f"},
                    DigestCase{
                        "1234567890123456789012345678901234567890123456789012345678901234567890"
                        "1234567890",
                        "57edf4a22be3c955ac49da2e2107b67a"}));

TEST(Digests, TextsAreHashedAsCodePage936) {
  // d6 d0 ce c4, not the UTF-8 bytes (which give a7bac223...).
  EXPECT_EQ(MD5Hex(QStringLiteral("中文"), false),
            QStringLiteral("bcce109775e8e1972e9f5fcda3e12895"));
  EXPECT_EQ(SHA1OfPair(QStringLiteral("中文"), QStringLiteral("abc")),
            QStringLiteral("35733b3984da25cf14b2e28f5f1a5ed0d49b86d0"));
}

TEST(Digests, GuidTextKeepsTheEngineForm) {
  // The dashed form has groups of 8, 4, 4, 4 and 8 digits, so it stops after 28 of the 32: the
  // final 849b of the plain form below is missing. Code that compares such texts must not expect a
  // full GUID.
  EXPECT_EQ(MD5GuidText(QStringLiteral("1"), true),
            QStringLiteral("c4ca4238-a0b9-2382-0dcc-509a6f75"));
  EXPECT_EQ(MD5GuidText(QStringLiteral("1"), false),
            QStringLiteral("c4ca4238a0b923820dcc509a6f75849b"));
  // An empty text gives an empty result, unlike MD5Hex, which returns the digest of zero bytes.
  EXPECT_EQ(MD5GuidText(QString(), true), QString());
  EXPECT_EQ(MD5GuidText(QString(), false), QString());
}

TEST(Digests, Sha1OfPairJoinsTheTexts) {
  // The digest of "abc". The three splits below all give it, so no separator goes between the two
  // texts and the digest does not tell where the first one ended.
  const QString abc = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(SHA1OfPair(QStringLiteral("ab"), QStringLiteral("c")), abc);
  EXPECT_EQ(SHA1OfPair(QString(), QStringLiteral("abc")), abc);
  EXPECT_EQ(SHA1OfPair(QStringLiteral("abc"), QString()), abc);
}

TEST(Crc8, Maxim) {
  EXPECT_EQ(Crc8("123456789", 9), 0xA1);
  const QByteArray rom = HexBytes("02 1C B8 01 00 00 00");  // the 1-Wire ROM example
  // The length is passed explicitly, so the three zero bytes at the end are counted.
  EXPECT_EQ(Crc8(rom.constData(), static_cast<size_t>(rom.size())), 0xA2);
  // No input leaves the register at its starting value, zero.
  EXPECT_EQ(Crc8("", 0), 0);
  // A message followed by its own CRC checks to zero.
  QByteArray withCrc("123456789");
  withCrc.append(static_cast<char>(0xA1));
  EXPECT_EQ(Crc8(withCrc.constData(), 10), 0);
}

// ---- the keyed text scrambler ----

namespace {

constexpr char16_t kDefaultKey[] = u"Dk9#mQ2@xL7!pZ";                   // 14
constexpr char16_t kFallbackKey[] = u"Fb1$wE4%rT6^yU8&iO0*pA3(sD5)gH";  // 30

// Installs both scrambler keys before each test that uses this fixture and an empty key set after
// it. The keys are shared by the whole process, so leaving them in place would let other tests
// pass by accident.
class Scrambler : public testing::Test {
 protected:
  void SetUp() override {
    TInstallKeys keys;
    keys.Set(kKeyScrambleDefault, QString::fromUtf16(kDefaultKey));
    keys.Set(kKeyScrambleFallback, QString::fromUtf16(kFallbackKey));
    SetInstallKeys(keys);
  }
  void TearDown() override { SetInstallKeys(TInstallKeys()); }
};

// Replaces the random source with a constant, which makes the scrambled text predictable.
TRandomByte Fixed(uint8_t value) {
  return [value] { return value; };
}

}  // namespace

TEST_F(Scrambler, KnownAnswers) {
  // a = 10; 'A': ((10 + 41) mod 255) ^ 6B = 3A; 'B': ((3A + 42) mod 255) ^ 6B = 17.
  EXPECT_EQ(ScrambleText(QStringLiteral("AB"), QStringLiteral("k"), Fixed(0x10)),
            QStringLiteral("103A17"));
  // The sum wraps at 255, not 256: (F0 + 30) mod 255 = 21, ^ 6B = 4A.
  EXPECT_EQ(ScrambleText(QStringLiteral("0"), QStringLiteral("k"), Fixed(0xF0)),
            QStringLiteral("F04A"));
  // Going back, 4A ^ 6B = 21, and 21 - F0 is below zero, so 255 is added to reach 30, the
  // character '0'.
  EXPECT_EQ(UnscrambleText(QStringLiteral("F04A"), QStringLiteral("k")), QStringLiteral("0"));
  EXPECT_EQ(UnscrambleText(QStringLiteral("103A17"), QStringLiteral("k")), QStringLiteral("AB"));
}

TEST_F(Scrambler, RoundTripsForEveryLeadingByte) {
  // The texts include blanks at both ends, Chinese characters, one that looks like scrambled hex
  // itself, and one of 40 characters, longer than the longest key.
  const QStringList texts = {QStringLiteral("a"), QStringLiteral("admin"),
                             QStringLiteral(" 张三丰 pass 123 "), QStringLiteral("0123456789AB"),
                             QString(40, u'~')};
  const QStringList keys = {QStringLiteral("k"), QStringLiteral("a-30-char-card-key-pass-phrase"),
                            QString()};
  // Steps of 17 give sixteen leading bytes, 00, 11, 22 and so on up to FF, so both ends of the
  // range are covered.
  for (int lead = 0; lead < 256; lead += 17) {
    for (const QString& key : keys) {
      for (const QString& text : texts) {
        const QString scrambled = ScrambleText(text, key, Fixed(static_cast<uint8_t>(lead)));
        // Two digits for the leading byte and two for each GBK byte: "admin" gives 2 + 2 * 5 = 12.
        // A Chinese character counts as two bytes.
        ASSERT_EQ(scrambled.size(), 2 + 2 * platform::GbkEncode(text).size());
        EXPECT_EQ(UnscrambleText(scrambled, key), text)
            << "lead " << lead << " key " << key.toStdString() << " text " << text.toStdString();
      }
    }
  }
}

TEST_F(Scrambler, DrawsItsLeadingByteAtRandom) {
  // Holds exactly two values, so each of the two calls below may draw just once; a further draw
  // would read from an empty queue.
  std::deque<uint8_t> draws = {1, 2};
  const TRandomByte source = [&draws] {
    const uint8_t v = draws.front();
    draws.pop_front();
    return v;
  };
  const QString first = ScrambleText(QStringLiteral("same"), QStringLiteral("k"), source);
  const QString second = ScrambleText(QStringLiteral("same"), QStringLiteral("k"), source);
  EXPECT_TRUE(first.startsWith(u"01"));
  EXPECT_TRUE(second.startsWith(u"02"));
  EXPECT_NE(first, second);
  // Without a source argument the leading byte is not known in advance, so the round trip is what
  // can be checked.
  EXPECT_EQ(UnscrambleText(ScrambleText(QStringLiteral("same"), QStringLiteral("k")),
                           QStringLiteral("k")),
            QStringLiteral("same"));
}

TEST_F(Scrambler, EmptyKeyMeansTheFirstCharacterOfTheDefaultKey) {
  const QString text = QStringLiteral("user|pw");
  // 'D' is the first character of the default key installed by SetUp.
  EXPECT_EQ(ScrambleText(text, QString(), Fixed(0x33)),
            ScrambleText(text, QStringLiteral("D"), Fixed(0x33)));
  // The text is longer than one character, so using the whole default key would show from the
  // second character on.
  EXPECT_NE(ScrambleText(text, QString(), Fixed(0x33)),
            ScrambleText(text, QString::fromUtf16(kDefaultKey), Fixed(0x33)));
}

TEST_F(Scrambler, BlankTextsGiveNothing) {
  // A text of blanks alone is treated as empty, so not even the leading byte is written.
  EXPECT_EQ(ScrambleText(QStringLiteral("   "), QStringLiteral("k"), Fixed(1)), QString());
  EXPECT_EQ(UnscrambleText(QStringLiteral("  "), QStringLiteral("k")), QString());
  // Blanks inside a text are scrambled with it.
  EXPECT_EQ(ScrambleText(QStringLiteral(" a "), QStringLiteral("k"), Fixed(1)).size(), 8);
}

TEST_F(Scrambler, NonHexInputGoesToTheFallbackScheme) {
  // 'G' ^ 'F' = 01, + 1 = 02; '1' ^ 'b' = 53, + 1 = 54 ('T').
  EXPECT_EQ(XorWithKey("G1", "Fb"), QByteArray("\x02T"));
  // The key passed in plays no part here: the expected bytes come from 'F' and 'b', the start of
  // the installed fallback key.
  EXPECT_EQ(UnscrambleText(QStringLiteral("G1"), QStringLiteral("ignored")),
            QStringLiteral("\x02T"));
  // Each of these fails as scrambled hex in its own way: letters outside the hex range, a blank in
  // the middle, an odd number of digits, a single digit, and a sign.
  for (const char* text : {"zz12", "10 3A", "103A1", "1", "-10"}) {
    // XorWithKey returns bytes and UnscrambleText a string, so the string is encoded to GBK again
    // before the two are compared.
    EXPECT_EQ(platform::GbkEncode(UnscrambleText(QString::fromLatin1(text), QStringLiteral("k"))),
              XorWithKey(text, platform::GbkEncode(QString::fromUtf16(kFallbackKey))))
        << text;
  }
}

TEST_F(Scrambler, XorOfTheKeysComplementGivesTheKeyPlusOne) {
  // ~'a' = 9E: the byte would become FF and then 00, so it gives 'a' + 1.
  EXPECT_EQ(XorWithKey("\x9E", "a"), QByteArray("b"));
  // 41 ^ 61 = 20, + 1 = 21, which is '!'.
  EXPECT_EQ(XorWithKey("A", "a"), QByteArray("!"));
  // FF ^ 'a' = 9E, + 1 = 9F.
  EXPECT_EQ(XorWithKey("\xFF", "a"), QByteArray("\x9F"));
  // The key repeats when the text is longer: 'a', 'b', then 'a' again. The middle byte is 41 ^ 62
  // = 23, + 1 = 24, which is '$'.
  EXPECT_EQ(XorWithKey("AAA", "ab"), QByteArray("!$!"));
}

TEST(ScramblerKeys, MissingKeysFailAndAreNamedButNeverShown) {
  // A plain test without the fixture, so no keys are installed; the empty set makes sure of that.
  SetInstallKeys(TInstallKeys());
  LogCapture log;
  // An empty key sends the scrambler to the default key, and the missing key yields an empty
  // result and a log line with its name.
  EXPECT_EQ(ScrambleText(QStringLiteral("secret"), QString(), Fixed(1)), QString());
  EXPECT_TRUE(log.All().contains(u"ScrambleDefaultKey")) << log.All().toStdString();
  // The blank and the letters outside the hex range lead to the fallback scheme, so the caller's
  // key does not help here.
  EXPECT_EQ(UnscrambleText(QStringLiteral("not hex"), QStringLiteral("k")), QString());
  EXPECT_TRUE(log.All().contains(u"ScrambleFallbackKey")) << log.All().toStdString();
  // With a key of its own the scrambler needs no installation key.
  EXPECT_EQ(UnscrambleText(ScrambleText(QStringLiteral("secret"), QStringLiteral("k"), Fixed(1)),
                           QStringLiteral("k")),
            QStringLiteral("secret"));
}

// ---- the RFID tag cipher ----

struct MacCase {
  const char* data;
  const char* key;
  int length;
  const char* mac;  // "" for a refusal
};

// GoogleTest finds this function through the type's namespace and uses it to describe a case;
// without it the fields would not be shown in this compact form. It must stay in the namespace of
// MacCase.
void PrintTo(const MacCase& c, std::ostream* os) {
  *os << c.data << " / " << c.key << " / " << c.length;
}

class TagMac : public testing::TestWithParam<MacCase> {};

// Known answers of openssl des-ede-ecb (two-key triple DES) for the default
// cipher; refusals for input that would not fit the 16-byte areas.
TEST_P(TagMac, Cases) {
  EXPECT_EQ(CalcMac(QString::fromLatin1(GetParam().data), QString::fromLatin1(GetParam().key),
                    GetParam().length),
            QString::fromLatin1(GetParam().mac));
}

// Data and key are hex digits, while length counts bytes: 8 bytes give 16 digits of result, and 12
// bytes are completed to two blocks and give 32. The first two cases differ only in the case of
// the letters and must agree, with the result in upper case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagMac,
    testing::Values(
        MacCase{"0123456789ABCDEF", "0123456789ABCDEFFEDCBA9876543210", 8, "1A4D672DCA6CB335"},
        MacCase{"0123456789abcdef", "0123456789abcdeffedcba9876543210", 8, "1A4D672DCA6CB335"},
        // 12 bytes: the second block is completed with zero bytes.
        MacCase{"00112233445566778899AABB", "00112233445566778899AABBCCDDEEFF", 12,
                "BB315EB2AC63ACD2708B7D65385DFFC5"},
        // Only the first `length` bytes count; the rest of the area is zero.
        MacCase{"00112233445566778899AABBCCDD", "00112233445566778899AABBCCDDEEFF", 12,
                "BB315EB2AC63ACD2708B7D65385DFFC5"},
        MacCase{"", "00112233445566778899AABBCCDDEEFF", 0, ""},
        MacCase{"0123456789ABCDE", "0123456789ABCDEFFEDCBA9876543210", 8, ""},   // odd
        MacCase{"0123456789ABCDEG", "0123456789ABCDEFFEDCBA9876543210", 8, ""},  // not hex
        MacCase{"0123456789ABCDEF", "0123456789ABCDEFFEDCBA987654321", 8, ""},   // odd key
        MacCase{"0123456789ABCDEF", "0123456789ABCDEFFEDCBA98765432 0", 8, ""},  // blank
        MacCase{"0123456789ABCDEF0123456789ABCDEF01", "0123456789ABCDEFFEDCBA9876543210", 16,
                ""},  // 17 bytes of data
        MacCase{"0123456789ABCDEF", "0123456789ABCDEFFEDCBA987654321000", 8, ""},  // 17-byte key
        MacCase{"0123456789ABCDEF", "0123456789ABCDEFFEDCBA9876543210", 17, ""},
        MacCase{"0123456789ABCDEF", "0123456789ABCDEFFEDCBA9876543210", -1, ""},
        MacCase{"0123456789ABCDEF", "", 8, ""}));

TEST(TagMacHelpers, RefuseWhatDoesNotFit) {
  uint8_t buffer[4] = {};
  // The result is the number of bytes written, not the number of digits.
  EXPECT_EQ(HexToBytes(u"0aFf", buffer), 2);
  EXPECT_EQ(buffer[0], 0x0A);
  EXPECT_EQ(buffer[1], 0xFF);
  // Five bytes do not fit the buffer of four. The refusals here are told apart from an empty
  // result by -1.
  EXPECT_EQ(HexToBytes(u"0011223344", buffer), -1);
  EXPECT_EQ(HexToBytes(u"abc", buffer), -1);
  EXPECT_EQ(HexToBytes(u"\uFF10\uFF11", buffer), -1);  // full-width digits
  // Also shows that the refused calls above left the first two bytes as they were.
  EXPECT_EQ(BytesToHexUpper(std::span<const uint8_t>(buffer, 2)), QStringLiteral("0AFF"));

  const uint8_t key[16] = {};
  const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t out[16] = {};
  // 9 bytes of data are completed to two blocks, so the output needs 16 bytes and the return value
  // says so.
  EXPECT_EQ(EncryptBlocksMac(out, 9, data, key), 16);
  uint8_t small[8] = {};
  // Room for one block is not enough for two, so the call is refused.
  EXPECT_EQ(EncryptBlocksMac(small, 9, data, key), -1);
  // The length asked for exceeds the 9 bytes of data at hand.
  EXPECT_EQ(EncryptBlocksMac(out, 10, data, key), -1);
}

TEST(TagMacHelpers, MatchesOpenSslTwoKeyTripleDes) {
  if (!HaveOpenSsl()) GTEST_SKIP() << "openssl is not installed";
  const QString key = QStringLiteral("8899AABBCCDDEEFF0011223344556677");
  for (const char* data : {"0000000000000000", "FFFFFFFFFFFFFFFF", "E004015012345678"}) {
    // The 16-byte key selects two-key triple DES, where the first half is used again for the third
    // step. -nopad is needed because CalcMac adds no padding block to a full one.
    const auto out = OpenSsl({"enc", "-des-ede-ecb", "-K", key, "-nopad"}, HexBytes(data));
    ASSERT_TRUE(out);
    EXPECT_EQ(CalcMac(QString::fromLatin1(data), key, 8),
              QString::fromLatin1(out->toHex().toUpper()));
  }
}

namespace {

// A stand-in for a vendor's cipher: XOR with the key's first half.
class TXorCipher final : public TTagBlockCipher {
 public:
  void pDes08E_T(uint8_t output[8], const uint8_t input[8], const uint8_t key[16]) const override {
    // Reads key[0] to key[7] and leaves the second half unused, so results can be worked out by
    // hand.
    for (int i = 0; i < 8; ++i) output[i] = input[i] ^ key[i];
  }
};

}  // namespace

TEST(TagMacHelpers, TheCipherCanBeReplaced) {
  SetTagBlockCipher(std::make_shared<TXorCipher>());
  // 00 ^ 0F = 0F and FF ^ 0F = F0 make up the first block. The ninth byte gives 11 ^ 0F = 1E, and
  // the seven zero bytes that complete the second block each give 0F. The key has just 8 bytes,
  // which is all this cipher reads.
  EXPECT_EQ(CalcMac(QStringLiteral("00FF00FF00FF00FF11"), QStringLiteral("0F0F0F0F0F0F0F0F"), 9),
            QStringLiteral("0FF00FF00FF00FF01E0F0F0F0F0F0F0F"));
  // A null pointer brings the default cipher back, which the known answer below confirms. Without
  // this step later MAC tests in the same process would still use XOR.
  SetTagBlockCipher(nullptr);
  EXPECT_EQ(CalcMac(QStringLiteral("0123456789ABCDEF"),
                    QStringLiteral("0123456789ABCDEFFEDCBA9876543210"), 8),
            QStringLiteral("1A4D672DCA6CB335"));
}
