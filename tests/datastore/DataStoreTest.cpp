/*
 * Follows the start of the application's data: AttachDataStore creates the lists, InitDBConnection
 * supplies the connection parameters, and LoadDataFromDB fills meals, card lists, dishes and the
 * arrangement in that order. Only the arrangement decides the result of the load, and the card
 * lists are left unloaded when the meals fail. The remaining tests cover making a database from a
 * script, splitting that script into statements, and keeping the SQLite and SQL Server schemas in
 * step.
 */
#include "DbFixture.h"

#include "Public/AppRunClass.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/BAWLists.h"
#include "datastore/DataStore.h"
#include "datastore/Meals.h"
#include "datastore/SqliteDatabase.h"
#include "datastore/Waress.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

// One row for each of the four loaded tables, so a count of 1 means loaded and 0 means not loaded.
void SeedMasterData(const DbHome& home) {
  home.Exec(
      {"insert into T_B_MealSet values ('1A', '早餐', '1899-12-30 06:00:00.000', "
       "'1899-12-30 09:00:00.000')",
       "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid) "
       "values ('001', '红烧肉', 12.5, 'g1')",
       "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('001', '1_A', 1)",
       "insert into T_B_BAWList (fKey, fCardNo) values ('k', '12345')"});
}

}  // namespace

TEST(DataStore, TheContextLoadsADatabaseMadeFromTheSchema) {
  DbHome home;
  SeedMasterData(home);
  TAppRunClass context;
  AttachDataStore(context);
  ASSERT_TRUE(context.FPool && context.FMeals && context.FWaress && context.FTags &&
              context.FDefaultWaress && context.FArrangeDishs && context.FBAWLists);
  // Without parameters the pool lends nothing.
  EXPECT_FALSE(context.LoadDataFromDB());

  // The lists already exist here, so the parameters have to reach the pool that AttachDataStore
  // made. The other order is tested further down.
  ASSERT_TRUE(context.InitDBConnection());
  EXPECT_EQ(context.FPool->ConnParam(), context.ConnParam());
  // Starts after the failed attempt above, so its lines do not mix with the steps collected below.
  DebugCapture debug;
  ASSERT_TRUE(context.LoadDataFromDB());
  EXPECT_EQ(context.FMeals->Count(), 1);
  EXPECT_EQ(context.FBAWLists->Count(), 1);
  EXPECT_EQ(context.FWaress->Find(QStringLiteral("g1"), Twaress::kByGuid)->DishName, "红烧肉");
  EXPECT_EQ(context.FArrangeDishs->Count(), 1);

  QStringList steps;
  for (const QString& line : debug.Lines()) {
    for (const char* step : {" FMeals.LoadFromDB", " FBAWLists.LoadFromDB", " FWaress.LoadFromDB",
                             " FArrangeDishs.LoadFromDB"}) {
      // A line counts only if it ends with the step's name; lines with more text after the name
      // are passed over. The order of the lines gives the order of the loads.
      if (line.endsWith(QLatin1String(step))) steps << QLatin1String(step).trimmed();
    }
  }
  EXPECT_EQ(steps, (QStringList{"FMeals.LoadFromDB", "FBAWLists.LoadFromDB", "FWaress.LoadFromDB",
                                "FArrangeDishs.LoadFromDB"}));
}

TEST(DataStore, TheArrangementDecidesAndCardListsNeedTheMeals) {
  DbHome home;
  SeedMasterData(home);
  // Makes the meal load fail. The card table still has its row, so a count of 0 below means that
  // the cards were not read.
  home.Exec({"drop table T_B_MealSet"});
  TAppRunClass context;
  ASSERT_TRUE(context.InitDBConnection());  // before the data store: still handed over
  AttachDataStore(context);
  EXPECT_TRUE(context.LoadDataFromDB());
  EXPECT_EQ(context.FBAWLists->Count(), 0);
  EXPECT_EQ(context.FWaress->Count(), 1);

  // The same context loads again, and now the missing arrangement turns the result to false.
  home.Exec({"drop table T_B_Dish_AR"});
  EXPECT_FALSE(context.LoadDataFromDB());
}

// Loads that fail do not stop the start, but nobody may miss them: each
// says so at error level, and the card lists say they are not loaded.
struct FailedLoadCase {
  const char* name;
  const char* drop;
  const char* error;  // the error line expected
  bool cardsLoaded;
};
void PrintTo(const FailedLoadCase& c, std::ostream* os) { *os << c.name; }
class FailedLoad : public testing::TestWithParam<FailedLoadCase> {};

TEST_P(FailedLoad, IsLoggedAtErrorLevel) {
  DbHome home;
  SeedMasterData(home);
  home.Exec({QString::fromLatin1(GetParam().drop)});
  TAppRunClass context;
  AttachDataStore(context);
  ASSERT_TRUE(context.InitDBConnection());
  DebugCapture debug;
  EXPECT_TRUE(context.LoadDataFromDB()) << "only the arrangement decides";
  int errors = 0;
  for (const QString& line : debug.Lines()) {
    // The level and the step must stand in the same line, and the test wants exactly one such
    // line, so a failure logged twice is an error too.
    if (line.contains(u"[ERROR]") && line.contains(QLatin1String(GetParam().error))) ++errors;
  }
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(context.FBAWLists->Loaded(), GetParam().cardsLoaded);
}

// Failed meals also leave the cards unloaded, but failed dishes do not, because the cards are read
// before them. The case names become part of the test names, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoad,
    testing::Values(FailedLoadCase{"Meals", "drop table T_B_MealSet", "FMeals.LoadFromDB", false},
                    FailedLoadCase{"CardLists", "drop table T_B_BAWList", "FBAWLists.LoadFromDB",
                                   false},
                    FailedLoadCase{"Dishes", "drop table T_B_Dish", "FWaress.LoadFromDB", true}),
    [](const testing::TestParamInfo<FailedLoadCase>& info) {
      return std::string(info.param.name);
    });

TEST(DataStore, ContextWithoutDataStoreLoadsNothing) {
  TAppRunClass context;
  EXPECT_FALSE(context.LoadDataFromDB());
}

TEST(SqliteSchema, CreationNeverOverwritesAndLeavesNothingHalfMade) {
  DbHome home;
  QString error;
  // DbHome has already made this file, so creation must refuse and say why.
  EXPECT_FALSE(CreateSqliteDatabase(home.DbFile(), SourceSchemaFile(), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("exists")));

  // The first statement is valid and the second is not, so the failure comes when table a has
  // already been made. Neither the target nor the ".creating" file next to it may remain.
  home.WriteBytes(QStringLiteral("bad.sql"),
                  "CREATE TABLE a (x INTEGER);\nCREATE TABLE broken (;\n");
  const QString target = home.File(QStringLiteral("Data/Other.db"));
  EXPECT_FALSE(CreateSqliteDatabase(target, home.File(QStringLiteral("bad.sql")), &error));
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_FALSE(QFile::exists(target + QStringLiteral(".creating")));
}

TEST(SqliteSchema, ScriptSplitsAtLineEndSemicolons) {
  // The semicolon in the comment and the one inside the quotes do not end a line, so they split
  // nothing. Comment lines, blank lines and the closing semicolons are left out of the result.
  EXPECT_EQ(SplitSqlScript(QStringLiteral("-- note; not a statement\r\nCREATE TABLE a (\n  x TEXT "
                                          "DEFAULT ';'\n);\n\nCREATE INDEX i ON a (x);\n")),
            (QStringList{"CREATE TABLE a (\n  x TEXT DEFAULT ';'\n)", "CREATE INDEX i ON a (x)"}));
}

namespace {

// Table name -> lower-case column names, from the CREATE TABLE statements of
// a script.
std::map<QString, std::set<QString>> TablesOf(const QString& script) {
  std::map<QString, std::set<QString>> tables;
  // The body runs to the first line that starts with a closing parenthesis, so a length such as
  // (20) inside a column does not end it. Both scripts must keep that layout to be read.
  static const QRegularExpression create(QStringLiteral("CREATE TABLE (\\w+) \\((.*?)\\n\\)"),
                                         QRegularExpression::DotMatchesEverythingOption);
  // Takes the first of two leading words as the name. A line such as PRIMARY KEY (x) therefore
  // adds "primary", and the scripts have to agree on such lines as well.
  static const QRegularExpression column(QStringLiteral("^\\s*(\\w+)\\s+\\w+"));
  auto it = create.globalMatch(script);
  while (it.hasNext()) {
    const auto m = it.next();
    auto& cols = tables[m.captured(1)];
    for (const QString& line : m.captured(2).split(u'\n')) {
      const auto c = column.match(line);
      // Column names may differ in case between the scripts; table names are compared as written.
      if (c.hasMatch()) cols.insert(c.captured(1).toLower());
    }
  }
  return tables;
}

QString ReadText(const QString& file) {
  QFile f(file);
  // EXPECT is used because ASSERT returns without a value, which a function returning QString
  // cannot do. The test fails, but goes on with empty text.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// The two schema files describe one database.
TEST(SqliteSchema, SqlServerScriptHasTheSameTablesAndColumns) {
  const auto sqlite = TablesOf(ReadText(SourceSchemaFile()));
  const auto mssql = TablesOf(ReadText(SourceTsqlSchemaFile()));
  // Two empty maps would be equal, so the count guards against a pattern that matches nothing. It
  // has to be raised when a table is added.
  EXPECT_EQ(sqlite.size(), 9u);
  EXPECT_EQ(sqlite, mssql);
  // SQLite has no stored procedures, so these are looked for in the SQL Server script alone, and
  // by name only.
  for (const char* proc : {"UP_NewNo", "SP_SetRFIDLink", "SEARCHCONSUMS"}) {
    EXPECT_TRUE(ReadText(SourceTsqlSchemaFile())
                    .contains(QStringLiteral("CREATE PROCEDURE ") + QLatin1String(proc)))
        << proc;
  }
}
