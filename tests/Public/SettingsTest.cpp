/*
 * Drives loading and saving of the settings through real files. The settings tests put a
 * SYSTEM.INI into a TestHome, load it with a TAppRunClass and check the parsed values or the bytes
 * on disk. To save, they copy Para(), edit the copy and pass it to SaveRunPara with a selector
 * naming the group of keys to write; a second TAppRunClass then often reads the file back, so that
 * nothing comes from memory. Loading also sets flags outside the object, such as bParaLoaded and
 * bUseVexa. The CardConfig tests do the same for a binary file of fixed size.
 */
#include "Public/AppRunClass.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QSet>
#include <sys/stat.h>

#include "Public/Ciphers.h"
#include "Public/LogUtils.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

namespace {

// Twenty-four characters make a full triple DES key of three eight-byte parts.
const QString kKey24 = QStringLiteral("123456789012345678901234");

// Every key with a value that differs from its default.
QString FullIni() {
  // The secrets are enciphered under the same key that goes into s3desKey, so the loader can
  // decipher them with what it finds in this file. The three-argument arg() fills all places in
  // one pass, so a percent sign inside an inserted text is not taken for another place.
  return QStringLiteral(
             "; counter settings\n"
             "[SYSTEM]\n"
             "bFrist=1\nsPosID=00042\nsReaderPort=/dev/ttyS1\nsReaderLib=lib/reader.so\n"
             "iTypeIndex=2\nbAutoRun=1\n"
             "iRunDelay=5\niRunMode=0\nsDBServer=db.local\nsDBLoginName=kitchen\n"
             "sDBLoginPW=pw1\nsDBDataName=Canteen\nsDBProvider=SQLite\niDBTimeOut=30\n"
             "bUseYKT=0\niConnSystemFlow=1\nsCardIP=10.0.0.9\niCardPort=5000\nbUseFace=1\n"
             "iFaceRecCap=1\nsFeaturesUrl=http://vexa.local\nsFeatureSerialNo=SN9\n"
             "fFaceRecScore=0.85\nfFaceSizeMin=180\nsFaceEngineLib=lib/face.so\nimPayType=1\n"
             "bPayMethod=0\n"
             "iPayMethod=1\nUrlStr=http://pay.local\ns3desKey=%1\nsSignKey=%2\napplyId=%3\n"
             "bprintClk=0\nbprintTag=0\nbprintHand=0\nkdj=7\nbDoubleScreen=0\niIDVer=2\n"
             "bBigFront=0\nsEKTOPath=/opt/ekto/ekto\nfRecScore=0.6\nsDsPayUrl=http://ds\n"
             "sDeviceNo=D1\nbDishCollection=1\nbSavePhoto=1\nsFacePhotoPath=/p/face/\n"
             "sDishPhotoPath=/p/dish/\nsDishCollectPath=/p/pic/\nbUseRolePay=1\n"
             "iActiveFaceDelay=300\nsShopId=SHOP1\n")
      .arg(kKey24, Encrypt3DES(QStringLiteral("签名"), kKey24),
           Encrypt3DES(QStringLiteral("APP-1"), kKey24));
}

// Changes every field of the settings.
TRunPara ChangedCopy(const TRunPara& p) {
  // Booleans are flipped, so they differ whatever was loaded; the other fields get values that
  // FullIni does not use, such as 6000 for its iCardPort of 5000. A value equal to the loaded one
  // would leave its line as it was and fail the "was not written" check of the selector test.
  TRunPara c = p;
  c.bFrist = !p.bFrist;
  c.sPosID = QStringLiteral("00099");
  c.sReaderPort = QStringLiteral("/dev/ttyUSB0");
  c.sReaderLib = QStringLiteral("/opt/reader.so");
  c.iTypeIndex = 1;
  c.bAutoRun = !p.bAutoRun;
  c.iRunDelay = 9;
  c.iRunMode = 1;
  c.sDBServer = QStringLiteral("other");
  c.sDBLoginName = QStringLiteral("u2");
  c.sDBLoginPW = QStringLiteral("p2");
  c.sDBDataName = QStringLiteral("D2");
  c.sDBProvider = QStringLiteral("SQL Server");
  c.iDBTimeOut = 1;
  c.bUseYKT = !p.bUseYKT;
  c.iConnSystemFlow = 3;
  c.sCardIP = QStringLiteral("10.9.9.9");
  c.iCardPort = 6000;
  c.bUseFace = !p.bUseFace;
  c.iFaceRecCap = 3;
  c.sFeaturesUrl = QStringLiteral("http://v2");
  c.sFeatureSerialNo = QStringLiteral("SN2");
  c.fFaceRecScore = 0.75;
  c.fFaceSizeMin = 240;
  c.sFaceEngineLib = QStringLiteral("/opt/face.so");
  c.imPayType = 0;
  c.bPayMethod = !p.bPayMethod;
  c.iPayMethod = 0;
  c.UrlStr = QStringLiteral("http://p2");
  // No selector case lists s3desKey, so the byte comparison demands that this new value does not
  // reach the file.
  c.s3desKey = QStringLiteral("abcdefghijklmnopqrstuvwx");
  c.sSignKey = QStringLiteral("新签名");
  c.sShopId = QStringLiteral("SHOP2");
  c.applyId = QStringLiteral("APP-2");
  c.bprintClk = !p.bprintClk;
  c.bprintTag = !p.bprintTag;
  c.bprintHand = !p.bprintHand;
  c.kdj = 8;
  c.bDoubleScreen = !p.bDoubleScreen;
  c.iIDVer = 3;
  c.bBigFront = !p.bBigFront;
  c.sEKTOPath = QStringLiteral("/x");
  c.fRecScore = 0.5;
  c.sDsPayUrl = QStringLiteral("http://ds2");
  c.sDeviceNo = QStringLiteral("D2");
  c.bDishCollection = !p.bDishCollection;
  c.bSavePhoto = !p.bSavePhoto;
  c.sFacePhotoPath = QStringLiteral("/q/");
  c.sDishPhotoPath = QStringLiteral("/r/");
  c.sDishCollectPath = QStringLiteral("/s/");
  c.bUseRolePay = !p.bUseRolePay;
  c.iActiveFaceDelay = 1;
  return c;
}

// Splits at the line feed alone: a carriage return stays at the end of its line, so a changed line
// ending counts as a changed line.
QList<QByteArray> Lines(const QByteArray& file) { return file.split('\n'); }

QByteArray KeyOf(const QByteArray& line) {
  // Comment and section lines have no equals sign and give an empty key. No group contains that,
  // so they must stay the same byte for byte.
  const qsizetype eq = line.indexOf('=');
  return eq < 0 ? QByteArray() : line.left(eq);
}

// One selector and the keys its save must rewrite. An empty list means the save succeeds and
// leaves the file as it was.
struct SelectorCase {
  const char* selector;
  std::vector<const char*> keys;
};

class SaveSelector : public testing::TestWithParam<SelectorCase> {};

}  // namespace

TEST(Settings, BareSectionGivesEveryDefault) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  TRunPara expected;
  // The photo folders depend on the program folder, so they are filled in here before the
  // comparison with a plain TRunPara.
  expected.sFacePhotoPath = home.Path() + QStringLiteral("photo/face/");
  expected.sDishPhotoPath = home.Path() + QStringLiteral("photo/dish/");
  expected.sDishCollectPath = home.Path() + QStringLiteral("Pic/dish/");
  EXPECT_EQ(*ctx.Para(), expected);
  // The literal values are checked too, because the comparison above would still pass if a default
  // were changed in TRunPara itself.
  EXPECT_EQ(ctx.Para()->sPosID, QStringLiteral("00001"));
  EXPECT_EQ(ctx.Para()->iCardPort, 41489);
  EXPECT_DOUBLE_EQ(ctx.Para()->fRecScore, 0.7);
  EXPECT_TRUE(ctx.Para()->sDBLoginPW.isEmpty());
  EXPECT_TRUE(bParaLoaded.load());
  // The flag is on with the default iTypeIndex of 0; the read cases below show when it goes off.
  EXPECT_TRUE(bUseVexa.load());
}

TEST(Settings, MissingFileLeavesTheSettingsAlone) {
  TestHome home;
  TAppRunClass ctx;
  EXPECT_FALSE(ctx.LoadSysPara());
  // bParaLoaded does not belong to ctx, so it must be false here even if another test in this
  // process has loaded settings before.
  EXPECT_FALSE(bParaLoaded.load());
  EXPECT_EQ(*ctx.Para(), TRunPara{});
}

// The text is UTF-16 so that Chinese literals reach WriteGbk as proper characters. vexa is the
// value bUseVexa must have after the load.
struct ReadCase {
  const char* name;
  const char16_t* ini;
  std::function<void(const TRunPara&)> check;
  bool vexa;
};

class SettingsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, Rules) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QString::fromUtf16(GetParam().ini));
  TAppRunClass ctx;
  // Each case must load, even with unusable values in it: a bad value costs its key, not the whole
  // file.
  ASSERT_TRUE(ctx.LoadSysPara());
  GetParam().check(*ctx.Para());
  EXPECT_EQ(bUseVexa.load(), GetParam().vexa);
}

// imPayType counts only while bUseFace is on. bUseVexa is off in one case, iTypeIndex=2 with
// bUseFace missing and therefore 0; the same type with face use keeps it on. For a key given twice
// the first one wins, also across sections whose names differ only in case, so sPosID is 7 and not
// 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    testing::Values(
        ReadCase{"PayTypeOnlyWithFace", u"[SYSTEM]\nbUseFace=0\nimPayType=1\n",
                 [](const TRunPara& p) { EXPECT_EQ(p.imPayType, 0); }, true},
        ReadCase{"FaceOnTypeTwo", u"[SYSTEM]\niTypeIndex=2\nbUseFace=1\nimPayType=1\n",
                 [](const TRunPara& p) { EXPECT_EQ(p.imPayType, 1); }, true},
        ReadCase{"TypeTwoWithoutFace", u"[SYSTEM]\niTypeIndex=2\n",
                 [](const TRunPara& p) { EXPECT_EQ(p.iTypeIndex, 2); }, false},
        ReadCase{"NoPhotoFolders", u"[SYSTEM]\nbSavePhoto=0\nsFacePhotoPath=/x/\n",
                 [](const TRunPara& p) {
                   // bSavePhoto=0 wins over a folder named in the file: /x/ is dropped, and the
                   // dish folder does not get its default either.
                   EXPECT_TRUE(p.sFacePhotoPath.isEmpty());
                   EXPECT_TRUE(p.sDishPhotoPath.isEmpty());
                 },
                 true},
        ReadCase{"EmptyTextAndNonZeroBoolean", u"[SYSTEM]\nsPosID=\nbUseFace=2\n",
                 [](const TRunPara& p) {
                   // A key that is present but empty gives an empty text, not the default 00001,
                   // and a boolean of 2 is as true as 1.
                   EXPECT_TRUE(p.sPosID.isEmpty());
                   EXPECT_TRUE(p.bUseFace);
                 },
                 true},
        ReadCase{"TextInNumberKeysGivesDefaults",
                 u"[SYSTEM]\niCardPort=abc\nfRecScore=high\niTypeIndex=x\n",
                 [](const TRunPara& p) {
                   // Text that is no number gives the same value as a missing key. iTypeIndex=x
                   // must not end up as 2 either, or bUseVexa would be off.
                   EXPECT_EQ(p.iCardPort, 41489);
                   EXPECT_DOUBLE_EQ(p.fRecScore, 0.7);
                 },
                 true},
        ReadCase{"SectionAndKeysIgnoreCase", u"[system]\nSPOSID=7\n[SYSTEM]\nsPosID=8\n",
                 [](const TRunPara& p) { EXPECT_EQ(p.sPosID, QStringLiteral("7")); }, true},
        ReadCase{"ChineseTexts", u"[SYSTEM]\nsEKTOPath=/opt/识别/engine\n",
                 [](const TRunPara& p) {
                   EXPECT_EQ(p.sEKTOPath, QStringLiteral("/opt/识别/engine"));
                 },
                 true},
        ReadCase{"ReaderLibrary", u"[SYSTEM]\nsReaderLib=lib/libreader.so\n",
                 [](const TRunPara& p) {
                   // A relative path stays as written; the program folder is not put in front of
                   // it while loading.
                   EXPECT_EQ(p.sReaderLib, QStringLiteral("lib/libreader.so"));
                 },
                 true},
        ReadCase{"FaceEngineLibrary", u"[SYSTEM]\nsFaceEngineLib=lib/libface.so\n",
                 [](const TRunPara& p) {
                   EXPECT_EQ(p.sFaceEngineLib, QStringLiteral("lib/libface.so"));
                 },
                 true}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The one-card offline flag is the link's live state, never a setting.
TEST(Settings, OneCardOfflineKeyLeavesTheOfflineFlagAlone) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nbYKTOffline=1\n"));
  // The flag lives outside ctx, so it is set to a known value first; one left over from elsewhere
  // would decide the check below.
  bYKTOffline.store(false);
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  EXPECT_FALSE(bYKTOffline.load());
}

TEST(Settings, SecretsAreStoredEnciphered) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), FullIni());
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  // In memory the secrets are plain text; they are deciphered during the load.
  EXPECT_EQ(ctx.Para()->sSignKey, QStringLiteral("签名"));
  EXPECT_EQ(ctx.Para()->applyId, QStringLiteral("APP-1"));
  TRunPara edit = *ctx.Para();
  edit.sSignKey = QStringLiteral("密钥-2");
  ASSERT_TRUE(ctx.SaveRunPara(QStringLiteral("sysSet"), edit));
  const QByteArray file = home.ReadBytes(QStringLiteral("SYSTEM.INI"));
  // The expected line is made by enciphering the new text again, which relies on Encrypt3DES
  // giving the same result for the same text and key. The line ending is part of the search, so a
  // longer value would not match.
  EXPECT_TRUE(file.contains("sSignKey=" + Encrypt3DES(QStringLiteral("密钥-2"), kKey24).toLatin1() +
                            "\r\n"));
  TAppRunClass again;
  ASSERT_TRUE(again.LoadSysPara());
  EXPECT_EQ(again.Para()->sSignKey, QStringLiteral("密钥-2"));
}

TEST_P(SaveSelector, WritesItsKeysAndLeavesEveryOtherByteAlone) {
  const SelectorCase& c = GetParam();
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), FullIni());
  const QByteArray before = home.ReadBytes(QStringLiteral("SYSTEM.INI"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  // Copied, because ctx.Para() gives the new settings once the save is done.
  const TRunPara original = *ctx.Para();
  const TRunPara changed = ChangedCopy(original);
  ASSERT_TRUE(ctx.SaveRunPara(QString::fromLatin1(c.selector), changed));

  QSet<QByteArray> group;
  for (const char* k : c.keys) group.insert(QByteArray(k));
  const QByteArray after = home.ReadBytes(QStringLiteral("SYSTEM.INI"));
  const QList<QByteArray> a = Lines(before);
  const QList<QByteArray> b = Lines(after);
  // Keys already in the file are replaced in place. A different number of lines would also let the
  // loop below index past the end of the shorter list.
  ASSERT_EQ(a.size(), b.size());
  // With the DB selector, sDBServer=db.local has to become sDBServer=other, while lines outside
  // the four listed keys, the leading comment included, must be identical.
  for (qsizetype i = 0; i < a.size(); ++i) {
    const QByteArray key = KeyOf(a[i]);
    if (group.contains(key)) {
      EXPECT_NE(a[i], b[i]) << key.constData() << " was not written";
      EXPECT_EQ(KeyOf(b[i]), key);
    } else {
      EXPECT_EQ(a[i], b[i]) << "line " << i << " changed";
    }
  }
  // The settings in memory follow the group, and only the group.
  TAppRunClass reread;
  ASSERT_TRUE(reread.LoadSysPara());
  TRunPara expected = original;
  // Takes just the selector's fields from changed. If the group written to the file and the group
  // copied here drift apart, one of the two comparisons below fails.
  CopyRunParaGroup(QString::fromLatin1(c.selector), changed, expected);
  EXPECT_EQ(*ctx.Para(), expected);
  EXPECT_EQ(*reread.Para(), expected);
}

// sysSet includes the four DB keys, but not sReaderLib, iRunMode, sDBProvider or iDBTimeOut, so
// changed values for those must reach neither the file nor the memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSelector,
    testing::Values(
        SelectorCase{"DB", {"sDBServer", "sDBLoginName", "sDBLoginPW", "sDBDataName"}},
        SelectorCase{"sysSet",
                     {"sPosID", "sReaderPort", "iTypeIndex", "bAutoRun", "iRunDelay",
                      "sDBServer", "sDBLoginName", "sDBLoginPW", "sDBDataName", "bUseYKT",
                      "iConnSystemFlow", "sCardIP", "iCardPort", "bUseFace", "iFaceRecCap",
                      "sFeaturesUrl", "sFeatureSerialNo", "fFaceRecScore", "fFaceSizeMin",
                      "imPayType", "bPayMethod", "iPayMethod", "UrlStr", "sSignKey",
                      "sShopId", "applyId", "bDishCollection"}},
        SelectorCase{"ikdj", {"kdj"}}, SelectorCase{"bFrist", {"bFrist"}},
        SelectorCase{"Language", {}}),
    [](const testing::TestParamInfo<SelectorCase>& info) {
      return std::string(info.param.selector);
    });

TEST(Settings, SysSetWritesItsKeysInOrderIntoAFreshFile) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  TRunPara edit = *ctx.Para();
  // 0.7 has no exact binary form, so the expected text below also shows that the writer gives the
  // short form and not 0.69999999999999996.
  edit.fFaceRecScore = 0.7;
  ASSERT_TRUE(ctx.SaveRunPara(QStringLiteral("sysSet"), edit));
  // The whole file is compared, so an extra, missing or moved key fails. Here s3desKey is written
  // empty, while sSignKey and applyId get no line at all.
  EXPECT_EQ(platform::GbkDecode(home.ReadBytes(QStringLiteral("SYSTEM.INI"))),
            QStringLiteral("[SYSTEM]\r\nsPosID=00001\r\nsReaderPort=COM3\r\niTypeIndex=0\r\n"
                           "bAutoRun=0\r\niRunDelay=0\r\nsDBServer=(local)\r\nsDBLoginName=sa\r\n"
                           "sDBLoginPW=\r\nsDBDataName=Velmora\r\nbUseYKT=1\r\n"
                           "iConnSystemFlow=0\r\nsCardIP=127.0.0.1\r\niCardPort=41489\r\n"
                           "bUseFace=0\r\niFaceRecCap=-1\r\nsFeaturesUrl=\r\n"
                           "sFeatureSerialNo=\r\nfFaceRecScore=0.7\r\nfFaceSizeMin=220\r\n"
                           "imPayType=0\r\nbPayMethod=1\r\niPayMethod=0\r\nUrlStr=\r\n"
                           "s3desKey=\r\nsShopId=\r\nbDishCollection=0\r\n"));
}

TEST(Settings, AFailedWriteIsReportedAsFailed) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nsDBServer=a\n"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  // Mode 0444 keeps the file readable, so it is the write that has to fail.
  ASSERT_EQ(::chmod(QFile::encodeName(home.File(QStringLiteral("SYSTEM.INI"))).constData(), 0444), 0);
  TRunPara edit = *ctx.Para();
  edit.sDBServer = QStringLiteral("b");
  EXPECT_FALSE(ctx.SaveRunPara(QStringLiteral("DB"), edit));
  // The old bytes must still be there in full, with the CRLF endings that WriteGbk gave them.
  EXPECT_EQ(home.ReadBytes(QStringLiteral("SYSTEM.INI")), QByteArray("[SYSTEM]\r\nsDBServer=a\r\n"));
}

// A text with a line break would add a line (a key of its own) to the
// file: it is not written, the save says so, and the file keeps its value.
TEST(Settings, AValueWithALineBreakIsRefused) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nUrlStr=a\n"));
  std::vector<QString> lines;
  // The sink writes into the local vector, so ResetDebugSink has to run before the vector goes out
  // of scope.
  SetDebugSink([&](QStringView line) { lines.push_back(line.toString()); });
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  TRunPara edit = *ctx.Para();
  edit.UrlStr = QStringLiteral("http://gw\r\nbFrist=1");
  edit.sReaderPort = QStringLiteral("COM4");
  // False means that at least one key was not written, not that the file is unchanged: sReaderPort
  // from the same save still arrives.
  EXPECT_FALSE(ctx.SaveRunPara(QStringLiteral("sysSet"), edit));
  ResetDebugSink();
  TAppRunClass reread;
  ASSERT_TRUE(reread.LoadSysPara());
  EXPECT_EQ(reread.Para()->UrlStr, u"a");
  EXPECT_FALSE(reread.Para()->bFrist);
  EXPECT_EQ(reread.Para()->sReaderPort, u"COM4") << "the other keys are saved";
  // The return value does not tell which key was refused, so the log line must name both the key
  // and the cause.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
    return l.contains(u"[ERROR]") && l.contains(u"UrlStr") && l.contains(u"line break");
  }));
}

TEST(Settings, ArchivesAreKeptNinetyDaysUnlessTheSettingsSayOtherwise) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  EXPECT_EQ(ctx.Para()->iArchiveKeepDays, 90);
  // The same context loads a second time and must take over the new value. Zero is a setting of
  // its own here and must not be mistaken for a missing key.
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\niArchiveKeepDays=0\n"));
  ASSERT_TRUE(ctx.LoadSysPara());
  EXPECT_EQ(ctx.Para()->iArchiveKeepDays, 0);
}

TEST(Settings, SavedFilesAreOwnerOnly) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n"));
  ::chmod(QFile::encodeName(home.File(QStringLiteral("SYSTEM.INI"))).constData(), 0644);
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  // The settings go back unedited, and still the file must leave this save with mode 0600 although
  // it had 0644 before.
  ASSERT_TRUE(ctx.SaveRunPara(QStringLiteral("bFrist"), *ctx.Para()));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(home.File(QStringLiteral("SYSTEM.INI"))).constData(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Settings, AShortCipherKeyNeverErasesStoredSecrets) {
  TestHome home;
  const QString stored = Encrypt3DES(QStringLiteral("secret"), kKey24);
  home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                QStringLiteral("[SYSTEM]\ns3desKey=short\nsSignKey=%1\napplyId=%1\n").arg(stored));
  QStringList debug;
  SetDebugSink([&](QStringView line) { debug << line.toString(); });
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  // Five characters are too few for the cipher, so the secret stays empty in memory while the file
  // still holds it. A save that wrote this empty text would destroy the stored value.
  EXPECT_TRUE(ctx.Para()->sSignKey.isEmpty());
  int warnings = 0;
  for (const QString& line : debug) {
    if (line.contains(QStringLiteral("[WARN]")) && line.contains(QStringLiteral("sSignKey"))) ++warnings;
  }
  // Counted before the saves below, whose own log lines go to the same list.
  EXPECT_EQ(warnings, 1);

  // A save that has nothing new for the secrets keeps them and succeeds.
  TRunPara edit = *ctx.Para();
  // The secrets in edit are as empty as those in memory, which counts as "not changed", so the
  // stored ciphertexts are kept.
  edit.sPosID = QStringLiteral("00002");
  EXPECT_TRUE(ctx.SaveRunPara(QStringLiteral("sysSet"), edit));
  // One that would need to encipher a new value cannot, and says so.
  edit.applyId = QStringLiteral("new id");
  EXPECT_FALSE(ctx.SaveRunPara(QStringLiteral("sysSet"), edit));
  ResetDebugSink();
  const QString file = platform::GbkDecode(home.ReadBytes(QStringLiteral("SYSTEM.INI")));
  // The carriage return after the ciphertext shows that the value ends where it did before.
  EXPECT_TRUE(file.contains(QStringLiteral("sSignKey=") + stored + u'\r'));
  EXPECT_TRUE(file.contains(QStringLiteral("applyId=") + stored + u'\r'));
  EXPECT_TRUE(file.contains(QStringLiteral("sPosID=00002\r")));
}

TEST(CardConfig, OnlyAFileOfExactly683BytesLoads) {
  for (int size : {0, 682, 683, 684}) {
    TestHome home;
    QByteArray bytes(size, '\0');
    // Sector() comes from the byte at 656. It is set for 682 and 684 bytes as well, so a result of
    // 0 there shows that nothing is taken over from a refused file.
    if (size > 656) bytes[656] = 5;
    home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), bytes);
    TAppRunClass ctx;
    EXPECT_EQ(ctx.LoadCSConfig(), size == 683) << size;
    EXPECT_EQ(ctx.CSConfig.Sector(), size == 683 ? 5 : 0) << size;
  }
  TestHome home;
  TAppRunClass ctx;
  EXPECT_FALSE(ctx.LoadCSConfig());
}

TEST(CardConfig, SaveCreatesOnlyWhenAsked) {
  TestHome home;
  TAppRunClass ctx;
  ctx.CSConfig.SetCardKeyText("A1B2C3");
  EXPECT_FALSE(ctx.SaveCSConfig(false));
  EXPECT_FALSE(QFile::exists(home.File(QStringLiteral("Para/CSConfig.occ"))));
  // Brings the Para folder into being, so the save has only the file itself to create.
  home.WriteBytes(QStringLiteral("Para/.keep"), "");
  ASSERT_TRUE(ctx.SaveCSConfig(true));
  const QByteArray file = home.ReadBytes(QStringLiteral("Para/CSConfig.occ"));
  ASSERT_EQ(file.size(), 683);
  // The key text is kept as a length byte at 615 followed by its characters: 6, then A1B2C3. The
  // literal is in two parts because A1B2C3 are all hexadecimal digits and would be read as part of
  // the \x escape.
  EXPECT_EQ(file.mid(615, 7), QByteArray("\x06" "A1B2C3"));
  struct stat st {};
  ::stat(QFile::encodeName(home.File(QStringLiteral("Para/CSConfig.occ"))).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TAppRunClass reread;
  ASSERT_TRUE(reread.LoadCSConfig());
  EXPECT_EQ(reread.CSConfig.CardKeyText(), QByteArray("A1B2C3"));
  EXPECT_EQ(reread.CSConfig.Snapshot(), ctx.CSConfig.Snapshot());
}

TEST(CardConfig, TheOpaquePartsSurviveAKeyChange) {
  TestHome home;
  QByteArray bytes(683, '\0');
  // The pattern makes shifted or cleared parts visible. Byte 615, the length of the key text,
  // becomes 4305 mod 256 = 209, more than the 40 characters that fit, and the file must load all
  // the same.
  for (int i = 0; i < 683; ++i) bytes[i] = static_cast<char>(i * 7);
  home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), bytes);
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadCSConfig());
  ctx.CSConfig.SetCardKeyText(QByteArray(50, 'K'));  // cut to 40
  ASSERT_TRUE(ctx.SaveCSConfig(false));
  const QByteArray after = home.ReadBytes(QStringLiteral("Para/CSConfig.occ"));
  EXPECT_EQ(after.left(615), bytes.left(615));
  // QByteArray(1, 40) is one byte of value 40, the length. With forty letters after it the field
  // covers bytes 615 to 655, so the next part starts at 656.
  EXPECT_EQ(after.mid(615, 41), QByteArray(1, 40) + QByteArray(40, 'K'));
  EXPECT_EQ(after.mid(656), bytes.mid(656));
}
