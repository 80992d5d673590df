/*
 * Loads numbered texts from the Language folder into two tables and follows the start-up in
 * InitRunPara. That start-up goes through SYSTEM.INI, then the card configuration, then the
 * language files, and stops at the first that fails. Each test builds only the files it needs in a
 * TestHome and asks a fresh TAppRunClass for texts, where an empty string means there is none.
 */
#include "Public/AppRunClass.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/TestHome.h"

namespace {

QString LanguageIni(int upTo, const QString& prefix) {
  QString text = QStringLiteral("[LANGUAGE]\n");
  // The bound is included, so upTo 10 writes eleven entries, 0 to 10, each value ending in its own
  // number.
  for (int n = 0; n <= upTo; ++n) text += QString::number(n) + u'=' + prefix + QString::number(n) + u'\n';
  return text;
}

}  // namespace

TEST(Language, TheFirstFileByNameFillsBothTables) {
  TestHome home;
  // Written first although it sorts second, so picking the file by creation order would give the
  // wrong prefix.
  home.WriteGbk(QStringLiteral("Language/b.ini"), LanguageIni(300, QStringLiteral("乙")));
  home.WriteGbk(QStringLiteral("Language/A.ini"), LanguageIni(300, QStringLiteral("甲")));
  QDir().mkpath(home.File(QStringLiteral("Language/0.ini")));  // a folder is no language file
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadLanguage());
  EXPECT_EQ(ctx.LangFiles(), QStringList({QStringLiteral("A.ini"), QStringLiteral("b.ini")}));
  EXPECT_EQ(ctx.GetLagDisplay(0, 1), QStringLiteral("甲1"));
  EXPECT_EQ(ctx.GetLagDisplay(0, 300), QStringLiteral("甲300"));
  EXPECT_EQ(ctx.GetLagDisplay(1, 250), QStringLiteral("甲250"));
}

TEST(Language, MissingNumbersAndTablesGiveTheEmptyText) {
  TestHome home;
  home.WriteGbk(QStringLiteral("Language/zh.ini"), LanguageIni(10, QStringLiteral("t")));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadLanguage());
  EXPECT_EQ(ctx.GetLagDisplay(0, 10), QStringLiteral("t10"));
  // The file ends at 10, so 11, 250 and 301 have no entry. A negative number and a third table are
  // also answered with the empty text.
  EXPECT_EQ(ctx.GetLagDisplay(0, 11), QString());
  EXPECT_EQ(ctx.GetLagDisplay(0, 250), QString());
  EXPECT_EQ(ctx.GetLagDisplay(0, 301), QString());
  EXPECT_EQ(ctx.GetLagDisplay(0, -1), QString());
  EXPECT_EQ(ctx.GetLagDisplay(2, 5), QString());
}

TEST(Language, TablesAreEmptyBeforeLoading) {
  TestHome home;
  TAppRunClass ctx;
  EXPECT_EQ(ctx.GetLagDisplay(0, 0), QString());
  EXPECT_EQ(ctx.GetLagDisplay(1, 0), QString());
}

TEST(Language, NoLanguageFileEndsTheStart) {
  TestHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n"));
  // Both earlier steps get their files, so the failure can only come from the language step.
  // readme.txt does not count, as it is no .ini file.
  home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(683, '\0'));
  home.WriteGbk(QStringLiteral("Language/readme.txt"), QStringLiteral("not a language file"));
  TAppRunClass ctx;
  EXPECT_FALSE(ctx.InitRunPara());
  EXPECT_TRUE(ctx.NoLanguageFile());
}

TEST(Language, InitRunParaStopsAtTheFirstFailure) {
  TestHome home;
  // Present from the start, so an empty text below means that loading stopped before the language
  // step, not that the file was missing.
  home.WriteGbk(QStringLiteral("Language/zh.ini"), LanguageIni(3, QStringLiteral("x")));
  {
    TAppRunClass ctx;  // no SYSTEM.INI
    EXPECT_FALSE(ctx.InitRunPara());
    EXPECT_EQ(ctx.GetLagDisplay(0, 1), QString());
  }
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n"));
  {
    TAppRunClass ctx;  // no card configuration
    EXPECT_FALSE(ctx.InitRunPara());
    // The flag is already set although InitRunPara returned false, because the settings step
    // succeeded before the card configuration failed.
    EXPECT_TRUE(bParaLoaded.load());
    EXPECT_EQ(ctx.GetLagDisplay(0, 1), QString());
  }
  home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(683, '\0'));
  TAppRunClass ctx;
  EXPECT_TRUE(ctx.InitRunPara());
  EXPECT_EQ(ctx.GetLagDisplay(0, 1), QStringLiteral("x1"));
  EXPECT_TRUE(bLocalDBOK.load());
  EXPECT_EQ(hMain.load(), nullptr);
}
