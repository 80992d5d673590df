/*
 * Checks how the keys in Para/keys.ini are loaded, looked up and reported. Loaded keys are shared
 * by the whole process, so the fixture puts an empty set back after each test. WriteKeys prepares
 * the file with chosen permissions, LoadInstallKeys reads it, and InstallKey answers from what was
 * loaded. The debug log is collected to check that problems are named without showing any key's
 * value.
 */
#include "Public/InstallKeys.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "Public/LogUtils.h"
#include "support/TestHome.h"

namespace {

class KeysTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDebugSink([this](QStringView line) { log_ << line.toString(); });
  }
  void TearDown() override {
    // The sink captures this, so it has to go before the fixture does.
    ResetDebugSink();
    SetInstallKeys(TInstallKeys());
  }
  QString Log() const { return log_.join(u'\n'); }
  void WriteKeys(const QString& text, QFile::Permissions mode) {
    home_.WriteGbk("Para/keys.ini", text);
    // Set after writing, because the permissions apply to a file that already exists.
    QFile::setPermissions(home_.File("Para/keys.ini"), mode);
  }

  TestHome home_;
  QStringList log_;
};

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

// First in this program: no other test may have asked for a key yet.
TEST_F(KeysTest, AKeyWantedBeforeTheStartUpLoadedThemLoadsTheFile) {
  // Nothing calls LoadInstallKeys here, so the value can only come from a load that InstallKey
  // started itself.
  WriteKeys("[Keys]\nCardDefaultSectorKey=A0A1A2A3A4A5\n", kOwnerOnly);
  EXPECT_EQ(InstallKey(kKeyCardDefaultSector, u"test"), QStringLiteral("A0A1A2A3A4A5"));
}

TEST_F(KeysTest, ReadsTheKeysOfTheInstallation) {
  // Section and key names match in any letter case, spaces around the equals sign are dropped, and
  // a # inside a value does not start a comment.
  WriteKeys(
      "[KEYS]\nscrambledefaultkey=Dk9#mQ2@xL7!pZ\nTagCipherKey = 00112233445566778899AABBCCDDEEFF\n"
      "CardKeyPassPhrase=\n",
      kOwnerOnly);
  ASSERT_TRUE(LoadInstallKeys());
  EXPECT_EQ(InstallKey(kKeyScrambleDefault, u"test"), QStringLiteral("Dk9#mQ2@xL7!pZ"));
  EXPECT_EQ(InstallKey(kKeyTagCipher, u"test"), QStringLiteral("00112233445566778899AABBCCDDEEFF"));
  // These checks must precede the lookup of the missing key, which writes to the log.
  EXPECT_FALSE(Log().contains(u"ERROR")) << Log().toStdString();
  EXPECT_FALSE(Log().contains(u"WARN")) << Log().toStdString();
  // An empty value is a missing key.
  EXPECT_FALSE(InstallKey(kKeyCardPassPhrase, u"TTovkReader"));
  EXPECT_TRUE(Log().contains(u"TTovkReader")) << Log().toStdString();
  EXPECT_TRUE(Log().contains(u"CardKeyPassPhrase"));
}

TEST_F(KeysTest, AMissingKeyIsNamedAndNoValueIsLogged) {
  WriteKeys("[Keys]\nScrambleDefaultKey=Dk9#mQ2@xL7!pZ\n", kOwnerOnly);
  ASSERT_TRUE(LoadInstallKeys());
  EXPECT_FALSE(InstallKey(kKeyScrambleFallback, u"UnscrambleText"));
  EXPECT_TRUE(Log().contains(u"[ERROR]"));
  EXPECT_TRUE(Log().contains(u"ScrambleFallbackKey"));
  EXPECT_FALSE(Log().contains(u"Dk9#")) << Log().toStdString();
}

TEST_F(KeysTest, AFileOthersCanReadIsUsedWithAWarning) {
  WriteKeys("[Keys]\nDSMerchantKey=0123456789abcdef\n",
            kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);
  ASSERT_TRUE(LoadInstallKeys());
  EXPECT_TRUE(Log().contains(u"[WARN]"));
  EXPECT_TRUE(Log().contains(u"owner-only"));
  EXPECT_FALSE(Log().contains(u"0123456789abcdef"));
  EXPECT_EQ(InstallKey(kKeyDSMerchant, u"test"), QStringLiteral("0123456789abcdef"));
}

TEST_F(KeysTest, WithoutTheFileEveryKeyIsMissing) {
  // A key set beforehand shows that a failed load also clears the old keys and does not leave them
  // in use.
  TInstallKeys before;
  before.Set(kKeyTagCipher, QStringLiteral("stale"));
  SetInstallKeys(before);
  EXPECT_FALSE(LoadInstallKeys());
  EXPECT_TRUE(Log().contains(u"keys.ini"));
  EXPECT_FALSE(InstallKey(kKeyTagCipher, u"test"));
}
