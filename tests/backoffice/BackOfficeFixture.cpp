/*
 * Sets up the world that back-office tests run in: a database, the language file and the skin
 * pictures under one home folder, with a context published through the global AppRunClass pointer.
 * The constructor attaches the data store, then sets the pool's parameters, then copies the files.
 * Settings and ArrangeLunchDishes add to that same context afterwards, by writing a file or
 * inserting rows and then loading them.
 */
#include "BackOfficeFixture.h"

#include "datastore/DataStore.h"
#include "datastore/SQLConnPool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

BackOfficeHome::BackOfficeHome() {
  AttachDataStore(context);
  context.FPool->SetConnParam(SqliteParam());
  QDir().mkpath(home.File(QStringLiteral("Language")));
  QFile::copy(TestSourceDir() + QStringLiteral("/../resources/Language/CHS.ini"),
              home.File(QStringLiteral("Language/CHS.ini")));
  EXPECT_TRUE(context.LoadLanguage());
  // The skin pictures as the installation brings them.
  const QString skins = TestSourceDir() + QStringLiteral("/../resources/Png/System/");
  QDirIterator it(skins, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    // Cutting off the length of skins leaves the path below it, so subfolders are kept in the
    // copy.
    const QString to = home.File(QStringLiteral("Png/System/") + from.mid(skins.size()));
    QDir().mkpath(QFileInfo(to).path());
    QFile::copy(from, to);
  }
  AppRunClass = &context;
}

BackOfficeHome::~BackOfficeHome() {
  // Cleared only while it still points here, so a context that was published later is not lost.
  if (AppRunClass == &context) AppRunClass = nullptr;
}

void BackOfficeHome::Settings(const QString& lines) {
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n") + lines);
  ASSERT_TRUE(context.LoadSysPara());
}

QStringList ThreeMealsSql() {
  return {
      "insert into T_B_MealSet values ('1A', '早餐', '1899-12-30 06:00:00.000', "
      "'1899-12-30 09:30:00.000')",
      "insert into T_B_MealSet values ('2B', '午餐', '1899-12-30 10:30:00.000', "
      "'1899-12-30 13:30:00.000')",
      "insert into T_B_MealSet values ('3C', '晚餐', '1899-12-30 16:30:00.000', "
      "'1899-12-30 19:30:00.000')",
  };
}

void BackOfficeHome::ArrangeLunchDishes(int count) {
  QStringList sql = ThreeMealsSql();
  for (int i = 1; i <= count; ++i) {
    // Padding to three digits turns 1 into D001, which gets the price 1.5 and rank 1.
    const QString id = QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0'));
    sql << QStringLiteral(
               "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid) values "
               "('%1', '菜%2', %3, 'guid-%1')")
               .arg(id)
               .arg(i)
               .arg(i + 0.5);
    // Friday is weekday 5; lunch is meal letter B.
    sql << QStringLiteral(
               "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('%1', '5_B', %2)")
               .arg(id)
               .arg(i);
  }
  home.Exec(sql);
  // The inserted rows reach the context only through this load.
  ASSERT_TRUE(context.LoadDataFromDB());
}

TDateTime BackOfficeHome::Friday() { return *EncodeDateTime({2024, 3, 1, 12, 0, 0, 0}); }

void Snapshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  widget->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}
