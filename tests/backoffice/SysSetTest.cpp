// The settings screen's rules: the checks before a save, the text fields'
// conversions, and the save with start at boot.

#include "backoffice/SysSet.h"

#include "Public/AppRunClass.h"
#include "Public/RunPara.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <functional>

#include "BackOfficeFixture.h"

namespace {

using platform::TAutoStartResult;

// Settings that pass every check.
TRunPara Valid() {
  // Each case starts from a fresh copy of these values and alters it, so a message can only come
  // from that alteration. The fields not set here keep their defaults, which must pass as well.
  TRunPara p;
  p.sPosID = QStringLiteral("00001");
  p.sReaderPort = QStringLiteral("/dev/ttyS0");
  p.sDBServer = QStringLiteral("(local)");
  p.sDBLoginName = QStringLiteral("sa");
  p.sDBDataName = QStringLiteral("Velmora");
  p.iCardPort = 41489;
  return p;
}

// The first entry of each of the four lists. Zero has to be given: a default TSysSetChoices stands
// for nothing chosen, as the case NoListChosen shows.
TSysSetChoices ValidChoices() { return {0, 0, 0, 0}; }

struct ValidationCase {
  const char* name;
  // Alters the valid settings and choices in place before the check runs.
  std::function<void(TRunPara&, TSysSetChoices&)> change;
  // An empty list means that the check must pass.
  QStringList messages;  // in order
};

class SysSetValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(SysSetValidation, ListsEveryFailedCheckInOrder) {
  TRunPara p = Valid();
  TSysSetChoices c = ValidChoices();
  GetParam().change(p, c);
  QString error;
  const bool ok = ValidateSysSet(p, c, error);
  QString expected;
  // Every message, the last one included, is followed by "\n\r". Comparing the whole text also
  // catches an extra message or a changed order.
  for (const QString& m : GetParam().messages) expected += m + QStringLiteral("\n\r");
  EXPECT_EQ(ok, GetParam().messages.isEmpty());
  EXPECT_EQ(error, expected);
}

const QString kPos = QStringLiteral("POS机编号不能为空");
const QString kDelay = QStringLiteral("启动延时时间只能设置成0~1000之间");
const QString kServer = QStringLiteral("数据库服务器不能为空");
const QString kUser = QStringLiteral("数据库用户名不能为空");
const QString kName = QStringLiteral("数据库名称不能为空");
const QString kReader = QStringLiteral("发卡器端口不允许为空");

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SysSetValidation, testing::Values(
    ValidationCase{"AllFine", [](TRunPara&, TSysSetChoices&) {}, {}},
    ValidationCase{"EveryTextEmpty", [](TRunPara& p, TSysSetChoices&) {
      p.sPosID.clear(); p.sDBServer.clear(); p.sDBLoginName.clear(); p.sDBDataName.clear();
      // The password is cleared too but adds no message, because an empty one is allowed.
      p.sReaderPort.clear(); p.sDBLoginPW.clear();
    }, {kPos, kServer, kUser, kName, kReader}},
    ValidationCase{"DelayCheckedWithStartAtBoot", [](TRunPara& p, TSysSetChoices&) {
      // 1001 is the first value above the limit. The cleared database name shows that its message
      // follows the one for the delay.
      p.bAutoRun = true; p.iRunDelay = 1001; p.sDBDataName.clear();
    }, {kDelay, kName}},
    ValidationCase{"NegativeDelayWithStartAtBoot", [](TRunPara& p, TSysSetChoices&) {
      p.bAutoRun = true; p.iRunDelay = -1;
    }, {kDelay}},
    ValidationCase{"DelayBoundsWithStartAtBoot", [](TRunPara& p, TSysSetChoices&) {
      // The upper bound of 1000 is itself allowed.
      p.bAutoRun = true; p.iRunDelay = 1000;
    }, {}},
    ValidationCase{"DelayIgnoredWithoutStartAtBoot", [](TRunPara& p, TSysSetChoices&) {
      // The delay matters only with start at boot, so 5000 passes while that is off.
      p.bAutoRun = false; p.iRunDelay = 5000;
    }, {}},
    ValidationCase{"ReaderPortOnlyMissing", [](TRunPara& p, TSysSetChoices&) {
      p.sReaderPort.clear();
    }, {kReader}},
    ValidationCase{"NoListChosen", [](TRunPara&, TSysSetChoices& c) {
      // Each list has its own message, and one list without a choice does not stop the checks of
      // the others.
      c = {};
    }, {QStringLiteral("请选择设备接口"), QStringLiteral("请选择一卡通连接方式"),
        QStringLiteral("请选择人脸平台支付方式"), QStringLiteral("请选择扫码支付方式")}},
    ValidationCase{"ValuesOutsideTheLists", [](TRunPara&, TSysSetChoices& c) {
      // 4 is one past the last interface, since the items run from 0 to 3; 1 and 2 are past the
      // ends of the next two lists, and -1 lies below the first entry.
      c = {4, 1, 2, -1};
    }, {QStringLiteral("请选择设备接口"), QStringLiteral("请选择一卡通连接方式"),
        QStringLiteral("请选择人脸平台支付方式"), QStringLiteral("请选择扫码支付方式")}},
    ValidationCase{"LastInterfaceAndGateway", [](TRunPara&, TSysSetChoices& c) {
      c = {3, 0, 1, 1};
    }, {}},
    ValidationCase{"CardPortZero", [](TRunPara& p, TSysSetChoices&) { p.iCardPort = 0; },
                   {QStringLiteral("一卡通端口只能设置成1~65535之间")}},
    ValidationCase{"CardPortTooLarge", [](TRunPara& p, TSysSetChoices&) { p.iCardPort = 65536; },
                   {QStringLiteral("一卡通端口只能设置成1~65535之间")}},
    ValidationCase{"CardPortLimits", [](TRunPara& p, TSysSetChoices&) { p.iCardPort = 65535; },
                   {}},
    // The trade key is "yyyyMMdd", the number and six digits in 30 bytes of
    // GBK: sixteen bytes of terminal number at most.
    ValidationCase{"PosIdOfSixteenBytes", [](TRunPara& p, TSysSetChoices&) {
      // 8 bytes of date + 16 of number + 6 digits = 30, exactly the limit.
      p.sPosID = QStringLiteral("1234567890123456");
    }, {}},
    ValidationCase{"PosIdOfEightChineseCharacters", [](TRunPara& p, TSysSetChoices&) {
      // The limit counts bytes and not characters: eight characters at two GBK bytes each are
      // again 16.
      p.sPosID = QStringLiteral("一号收银台八个字");
    }, {}},
    ValidationCase{"PosIdOfSeventeenBytes", [](TRunPara& p, TSysSetChoices&) {
      // 8 + 17 + 6 = 31, the length named in the message. The server is cleared as well to show
      // that the later checks still run.
      p.sPosID = QStringLiteral("12345678901234567");
      p.sDBServer.clear();
    }, {QStringLiteral("POS机编号无法使用：终端编号过长：交易号为 31 字节，最多 30 字节"),
        kServer}},
    ValidationCase{"PosIdOutsideGbk", [](TRunPara& p, TSysSetChoices&) {
      // This character has no GBK code, so the number is refused although it is short.
      p.sPosID = QStringLiteral("01\U0001F600");
    }, {QStringLiteral("POS机编号无法使用：终端编号含有无法以 GBK 保存的字符")}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct NumberCase {
  const char* name;
  // The same text goes through all three conversions, and the fields below hold what each must
  // give.
  QString text;
  int cardPort;
  double score;
  int faceMin;
};

class SysSetNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(SysSetNumbers, TextFieldsFallBackWhenTheTextIsNoNumber) {
  const NumberCase& c = GetParam();
  // Only a whole number is taken; anything else gives 41489. The range is not checked here: -5
  // comes through as it is, and ValidateSysSet refuses ports outside 1 to 65535.
  EXPECT_EQ(CardPortFromText(c.text), c.cardPort);
  // Decimals and exponents count here, so "1e3" gives 1000 where the two whole-number fields fall
  // back. Infinity, "nan" and values too large for a double give 0.8.
  EXPECT_DOUBLE_EQ(FaceScoreFromText(c.text), c.score);
  // Falls back to 220 on the same texts as the port, including a number of twenty digits that does
  // not fit an integer.
  EXPECT_EQ(FaceSizeMinFromText(c.text), c.faceMin);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SysSetNumbers, testing::Values(
    NumberCase{"Plain", QStringLiteral("8080"), 8080, 8080, 8080},
    NumberCase{"Blanks", QStringLiteral("  300 "), 300, 300, 300},
    NumberCase{"Signs", QStringLiteral("+12"), 12, 12, 12},
    NumberCase{"Negative", QStringLiteral("-5"), -5, -5, -5},
    NumberCase{"Empty", QString(), 41489, 0.8, 220},
    NumberCase{"Letters", QStringLiteral("x"), 41489, 0.8, 220},
    NumberCase{"Decimal", QStringLiteral("0.75"), 41489, 0.75, 220},
    NumberCase{"LeadingPoint", QStringLiteral(".5"), 41489, 0.5, 220},
    NumberCase{"CommaIsNoDecimalPoint", QStringLiteral("0,75"), 41489, 0.8, 220},
    NumberCase{"FullWidthDigits", QStringLiteral("４１４８９"), 41489, 0.8, 220},
    NumberCase{"TwoSigns", QStringLiteral("--3"), 41489, 0.8, 220},
    NumberCase{"SignOnly", QStringLiteral("-"), 41489, 0.8, 220},
    NumberCase{"BlankInside", QStringLiteral("12 34"), 41489, 0.8, 220},
    NumberCase{"Hex", QStringLiteral("0x1F"), 41489, 0.8, 220},
    NumberCase{"Infinity", QStringLiteral("inf"), 41489, 0.8, 220},
    NumberCase{"NotANumber", QStringLiteral("nan"), 41489, 0.8, 220},
    NumberCase{"Exponent", QStringLiteral("1e3"), 41489, 1000, 220},
    NumberCase{"HugeExponent", QStringLiteral("1e999"), 41489, 0.8, 220},
    NumberCase{"IntegerOverflow", QStringLiteral("99999999999999999999"), 41489,
               99999999999999999999.0, 220},
    NumberCase{"VeryLong", QString(5000, u'9'), 41489, 0.8, 220}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SysSet, ScoreIsShownWithAPointWhateverTheLocale) {
  // A default QLocale is a copy of the current default, kept so that the last line can put it
  // back. The checks between are EXPECTs, which do not leave the test early, so the German locale
  // cannot leak into later tests.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FaceScoreText(0.8), QStringLiteral("0.80"));
  EXPECT_DOUBLE_EQ(FaceScoreFromText(QStringLiteral("0.85")), 0.85);
  QLocale::setDefault(saved);
}

TEST(SysSet, ReaderPortIsFoundWithoutRegardToCase) {
  const QStringList ports = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
  // The result is a position in the list, and -1 when no port matches.
  EXPECT_EQ(ReaderPortIndex(ports, QStringLiteral("/DEV/TTYUSB0")), 1);
  // The Windows default names no port of this machine.
  EXPECT_EQ(ReaderPortIndex(ports, QStringLiteral("COM3")), -1);
}

TEST(SysSet, InterfaceItemsAreSortedWithTheirValues) {
  const std::vector<TListItem> items = InterfaceItems();
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Value and position agree, so the item at index 2 has the value 2. The text counts from one:
    // value 0 starts with "01.".
    EXPECT_EQ(items[static_cast<size_t>(i)].value, i);
    EXPECT_TRUE(items[static_cast<size_t>(i)].text.startsWith(QStringLiteral("0%1.").arg(i + 1)));
  }
}

// Start at boot as the save met it, and what the operator is told.
struct SaveCase {
  const char* name;
  bool autoRun;
  TAutoStartResult result;
  // Also decides whether SYSTEM.INI may differ from its earlier bytes.
  bool iniWritten;
  QString text;
};

class SysSetSave : public testing::TestWithParam<SaveCase> {};

TEST_P(SysSetSave, StartAtBootDecidesWhetherAndHowTheSaveGoesOn) {
  const SaveCase& c = GetParam();
  BackOfficeHome home;
  home.Settings(QStringLiteral("sPosID=00001\nbAutoRun=0\n"));
  const QByteArray before = home.home.ReadBytes(QStringLiteral("SYSTEM.INI"));
  // A copy, so the context's own settings stay as loaded until the save.
  TRunPara p = *home.context.Para();
  p.sPosID = QStringLiteral("00042");
  p.bAutoRun = c.autoRun;
  std::vector<bool> asked;
  // Stands in for the platform's start-at-boot call and notes each request. The error text is
  // returned in every case, but the operator sees it only when the entry could not be written.
  const auto setter = [&](bool on) {
    asked.push_back(on);
    return platform::TAutoStartOutcome{c.result, QStringLiteral("无法写入开机启动项：只读")};
  };
  const TSysSetSaveResult r = SaveSysSet(home.context, p, setter);
  // Asked exactly once, also when start at boot is off, since an old entry may have to be removed.
  EXPECT_EQ(asked, std::vector<bool>{c.autoRun});
  EXPECT_EQ(r.saved, c.iniWritten);
  // A missing folder is worth a warning only when switching on; when switching off, the plain
  // success text is expected.
  EXPECT_EQ(r.text, c.text);
  const QByteArray after = home.home.ReadBytes(QStringLiteral("SYSTEM.INI"));
  // After WriteFailed the file must be unchanged byte for byte, so the setter's answer has to be
  // known before the file is written.
  EXPECT_EQ(after != before, c.iniWritten);
  if (c.iniWritten) {
    // Loading again shows what really reached the file and not what was left in memory.
    ASSERT_TRUE(home.context.LoadSysPara());
    EXPECT_EQ(home.context.Para()->sPosID, QStringLiteral("00042"));
    EXPECT_EQ(home.context.Para()->bAutoRun, c.autoRun);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SysSetSave, testing::Values(
    SaveCase{"Written", true, TAutoStartResult::Written, true, QStringLiteral("参数保存成功")},
    SaveCase{"Removed", false, TAutoStartResult::Removed, true, QStringLiteral("参数保存成功")},
    SaveCase{"NoFolderWhenSwitchingOn", true, TAutoStartResult::NoConfigFolder, true,
             QStringLiteral("参数保存成功\n开机自动运行未能设置")},
    SaveCase{"NoFolderWhenSwitchingOff", false, TAutoStartResult::NoConfigFolder, true,
             QStringLiteral("参数保存成功")},
    SaveCase{"DeleteFailed", false, TAutoStartResult::RemoveFailed, true,
             QStringLiteral("参数保存成功\n开机自动运行项未能删除")},
    SaveCase{"WriteFailedStopsTheSave", true, TAutoStartResult::WriteFailed, false,
             QStringLiteral("无法写入开机启动项：只读")}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SysSet, AReadOnlySystemIniIsReportedAsAFailedSave) {
  BackOfficeHome home;
  home.Settings(QStringLiteral("sPosID=00001\n"));
  const QString ini = home.home.File(QStringLiteral("SYSTEM.INI"));
  // Mode bits do not bind root, so this test needs an ordinary user.
  ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0444), 0);
  TRunPara p = *home.context.Para();
  p.sPosID = QStringLiteral("00042");
  // The setter reports success, so the failure can only come from the file.
  const TSysSetSaveResult r = SaveSysSet(home.context, p, [](bool) {
    return platform::TAutoStartOutcome{TAutoStartResult::Removed, {}};
  });
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.text, QStringLiteral("参数保存失败"));
  // The old terminal number is still there after the failed save.
  EXPECT_TRUE(home.home.ReadBytes(QStringLiteral("SYSTEM.INI")).contains("sPosID=00001"));
}

}  // namespace
