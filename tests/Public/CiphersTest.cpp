#include "Public/Ciphers.h"

#include <gtest/gtest.h>

#include "support/TestHome.h"

TEST(Des, FipsExampleBlock) {
  const QByteArray key = HexBytes("133457799BBCDFF1");
  const des::KeySchedule ks(reinterpret_cast<const uint8_t*>(key.constData()));
  des::Block plain{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const des::Block cipher = ks.Encrypt(plain);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(cipher.data()), 8).toHex(),
            QByteArray("85e813540f0ab405"));
  EXPECT_EQ(ks.Decrypt(cipher), plain);
}

struct TripleCase {
  const char16_t* text;
  const char* base64;
};

class TripleDes : public testing::TestWithParam<TripleCase> {};

// Known answers of openssl des-ede3-ecb under "123456789012345678901234".
TEST_P(TripleDes, KnownAnswers) {
  const QString key = QStringLiteral("123456789012345678901234");
  const QString text = QString::fromUtf16(GetParam().text);
  EXPECT_EQ(Encrypt3DES(text, key), QString::fromLatin1(GetParam().base64));
  EXPECT_EQ(Decrypt3DES(QString::fromLatin1(GetParam().base64), key), text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TripleDes,
                         testing::Values(TripleCase{u"hello", "oBNyAjt/Ndk="},
                                         TripleCase{u"12345678", "HdUJNbcCCEuTNcwvx4XCaw=="},
                                         TripleCase{u"中文", "+4REFZEu+bE="}));

TEST(TripleDes, ShortKeysAndForeignTextsGiveNothing) {
  EXPECT_EQ(Encrypt3DES(QStringLiteral("hello"), QString(23, u'k')), QString());
  EXPECT_EQ(Encrypt3DES(QString(), QString(24, u'k')), QString());
  EXPECT_EQ(Decrypt3DES(QStringLiteral("oBNyAjt/Ndk="), QString(23, u'k')), QString());
  EXPECT_EQ(Decrypt3DES(QStringLiteral("not base64!"), QString(24, u'k')), QString());
  EXPECT_EQ(Decrypt3DES(QStringLiteral("oBNyAjt/Ndk="), QString(24, u'k')), QString());
}

TEST(Des, TextRoutinesPadWithZerosAndStripThem) {
  const QByteArray key("8bytekey");
  const QByteArray cipher = DESEncryptStr("abc", key);
  EXPECT_EQ(cipher.size(), 8);
  EXPECT_EQ(DESDecryptStr(cipher, key), QByteArray("abc"));
  EXPECT_EQ(DESDecryptStr(cipher + "xyz", key), QByteArray("abc"));  // partial block ignored
  EXPECT_THROW(DESEncryptStr(QByteArray("ab\0", 3), key), EDesNullChar);
  EXPECT_TRUE(DESEncryptStr(QByteArray(), key).isEmpty());
}

TEST(Des, Pkcs5) {
  EXPECT_EQ(AddPKCS5Padding(QByteArray(8, 'a')), QByteArray(8, 'a') + QByteArray(8, '\x08'));
  EXPECT_EQ(AddPKCS5Padding(QByteArray(13, 'a')), QByteArray(13, 'a') + QByteArray(3, '\x03'));
  EXPECT_EQ(RemovePKCS5Padding(QByteArray("abc\x02\x02")), QByteArray("abc"));
  EXPECT_EQ(RemovePKCS5Padding(QByteArray("a\x09")), QByteArray());
  EXPECT_EQ(AddPKCS5Padding("ab", true), QByteArray("ab"));
}
