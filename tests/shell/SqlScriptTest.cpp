/*
 * Tests the SQL side of database creation: splitting a script at its GO lines, running the
 * batches, and building statements and connection strings. The splitter returns batches with their
 * text and first line, and the runner takes that list, stops at the first error and reports its
 * place from the same data. The runner tests execute against a real SQLite file in a temporary
 * folder. The text builders are compared with exact strings, mostly with names and passwords that
 * contain the quoting characters themselves.
 */
#include "shell/SqlScript.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <ostream>

namespace {

struct SplitCase {
  const char* name;
  const char* script;
  std::vector<const char*> batches;  // trimmed texts
};
// Google Test finds this overload through the argument's namespace and prints the case name for a
// failure instead of raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class GoSplit : public testing::TestWithParam<SplitCase> {};

}  // namespace

TEST_P(GoSplit, SplitsOnlyAtRealSeparatorLines) {
  const SplitCase& c = GetParam();
  const QList<TSqlBatch> got = SplitGoBatches(QString::fromUtf8(c.script));
  QStringList texts;
  // A batch keeps the line breaks around it, so both sides are compared without outer white space.
  for (const TSqlBatch& b : got) texts << b.text.trimmed();
  QStringList want;
  for (const char* b : c.batches) want << QString::fromUtf8(b);
  EXPECT_EQ(texts, want);
}

// A GO line separates only outside strings, bracketed names and comments, so the splitter has to
// carry that state across lines. In NestedBlockComment two openings and one close leave depth 1,
// so the first GO is still comment; the next close brings the depth to 0 and the second GO splits.
// In DoubledQuoteStaysInside the pair of quotes does not end the string. An apostrophe in a line
// comment or a bracketed name must not open one.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoSplit,
    testing::Values(
        SplitCase{"AnyCaseAndBlanks", "A\nGO\nB\n  go  \r\nC\n\tGo\t\nD", {"A", "B", "C", "D"}},
        SplitCase{"CommentAfterGo", "A\nGO -- next\nB", {"A", "B"}},
        SplitCase{"NotAWordOfAStatement",
                  "SELECT 1 AS go\nGOTO x\nGO\nB",
                  {"SELECT 1 AS go\nGOTO x", "B"}},
        SplitCase{"EmptyBatchesDropped", "GO\n\nGO\n-- only a comment\nGO\nA\nGO\nGO", {"A"}},
        SplitCase{"InsideAString",
                  "INSERT t VALUES ('x\nGO\ny')\nGO\nB",
                  {"INSERT t VALUES ('x\nGO\ny')", "B"}},
        SplitCase{"DoubledQuoteStaysInside",
                  "SELECT 'it''s\nGO\n'\nGO\nB",
                  {"SELECT 'it''s\nGO\n'", "B"}},
        SplitCase{"InsideABlockComment",
                  "A /* start\nGO\nend */\nGO\nB",
                  {"A /* start\nGO\nend */", "B"}},
        SplitCase{
            "NestedBlockComment", "A /* a /* b */\nGO\n*/\nGO\nB", {"A /* a /* b */\nGO\n*/", "B"}},
        SplitCase{"QuoteInALineCommentIsNoString", "A -- don't\nGO\nB", {"A -- don't", "B"}},
        SplitCase{"BracketNameWithQuote",
                  "CREATE TABLE [it's] (x int)\nGO\nB",
                  {"CREATE TABLE [it's] (x int)", "B"}},
        SplitCase{"NoSeparatorAtAll", "A\nB", {"A\nB"}}));

TEST(GoSplit, BatchKnowsTheLineItStartsOn) {
  const auto batches = SplitGoBatches(QStringLiteral("-- head\n\nA\nGO\n\nB\nC\nGO\n"));
  ASSERT_EQ(batches.size(), 2);
  EXPECT_EQ(batches[0].firstLine, 1);
  EXPECT_EQ(batches[1].firstLine, 6);
}

namespace {

// A named connection to a database file in a temporary folder. Qt keeps connections in a
// process-wide registry by name, so each object takes a fresh UUID and cannot replace another's
// connection.
class SqliteConnection {
 public:
  SqliteConnection() : name_(QUuid::createUuid().toString()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(dir_.filePath(QStringLiteral("t.db")));
    db.open();
  }
  ~SqliteConnection() {
    { QSqlDatabase::database(name_).close(); }
    // Qt wants no handle in use at this point. The tests declare their db after this object, so it
    // is destroyed first, and the folder member goes only after this body has closed the file.
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase db() const { return QSqlDatabase::database(name_); }
  // Gives -1 when the query fails, so a missing table cannot pass for an empty one.
  int Count(const QString& sql) const {
    QSqlQuery q(db());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
  }

 private:
  QTemporaryDir dir_;
  QString name_;
};

}  // namespace

TEST(ScriptRunner, RunsEveryBatchOverOneConnection) {
  SqliteConnection c;
  QSqlDatabase db = c.db();
  const TScriptOutcome out = RunSqlBatches(
      db,
      SplitGoBatches(QStringLiteral("CREATE TEMP TABLE t (x INTEGER)\nGO\n"
                                    "INSERT INTO t VALUES (1)\nGO\nINSERT INTO t VALUES (2)\n")));
  EXPECT_TRUE(out.ok);
  // The last batch has no GO after it and still counts.
  EXPECT_EQ(out.batchesRun, 3);
  // A temporary table lives only on its own connection.
  EXPECT_EQ(c.Count(QStringLiteral("SELECT COUNT(*) FROM t")), 2);
}

// A failed batch must stop the script and say where: the batches after it
// are not run, and the result is a failure.
TEST(ScriptRunner, StopsAtTheFirstFailingBatch) {
  SqliteConnection c;
  QSqlDatabase db = c.db();
  const TScriptOutcome out =
      RunSqlBatches(db, SplitGoBatches(QStringLiteral("CREATE TABLE t (x INTEGER)\nGO\n"
                                                      "INSERT INTO nosuch VALUES (1)\nGO\n"
                                                      "INSERT INTO t VALUES (1)\n")));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.failedBatch, 1);
  EXPECT_EQ(out.failedLine, 3);
  EXPECT_TRUE(out.error.contains(u"nosuch")) << out.error.toStdString();
  EXPECT_EQ(out.batchesRun, 1);
  // Zero rather than -1 shows two things: the first batch's table stays after the failure, and the
  // third batch did not insert.
  EXPECT_EQ(c.Count(QStringLiteral("SELECT COUNT(*) FROM t")), 0);
}

TEST(SqlTexts, NamesAreBracketQuotedAndStringsQuoteDoubled) {
  EXPECT_EQ(QuoteSqlName(QStringLiteral("a]b")), u"[a]]b]");
  // Only the apostrophe is doubled; a backslash has no special meaning in a T-SQL string and
  // passes unchanged.
  EXPECT_EQ(QuoteSqlString(QStringLiteral("D:\\it's\\")), u"N'D:\\it''s\\'");
  EXPECT_EQ(FileExistSql(QStringLiteral("D:\\o'k\\")),
            u"EXEC master.dbo.xp_fileexist N'D:\\o''k\\'");
  EXPECT_EQ(ListDatabasesSql(), u"select [name] from sysdatabases");
  EXPECT_EQ(CheckDatabasesSql(), u"select name from sysdatabases");
}

TEST(SqlTexts, CreateDatabaseUsesTheTypedFolderOrTheServersDefault) {
  // The name is quoted in two ways. As an identifier its bracket is doubled, giving
  // [Can]]teen_DAT]; inside the file path it sits in a string, so the bracket stays single. Folder
  // and name are joined directly, so the folder must bring its own separator.
  EXPECT_EQ(CreateDatabaseSql(QStringLiteral("Can]teen"), QStringLiteral("E:\\SQL Data\\")),
            QStringLiteral("CREATE DATABASE [Can]]teen] ON PRIMARY (NAME = [Can]]teen_DAT], "
                           "FILENAME = N'E:\\SQL Data\\Can]teenDAT.MDF', SIZE = 100MB, "
                           "FILEGROWTH = 5MB) LOG ON (NAME = [Can]]teen_LOG], FILENAME = "
                           "N'E:\\SQL Data\\Can]teenLOG.LDF', SIZE = 50MB, FILEGROWTH = 5MB)"));
  EXPECT_EQ(CreateDatabaseSql(QStringLiteral("食堂"), QStringLiteral("/var/opt/mssql/data/")),
            QStringLiteral("CREATE DATABASE [食堂] ON PRIMARY (NAME = [食堂_DAT], FILENAME = "
                           "N'/var/opt/mssql/data/食堂DAT.MDF', SIZE = 100MB, FILEGROWTH = 5MB) "
                           "LOG ON (NAME = [食堂_LOG], FILENAME = N'/var/opt/mssql/data/"
                           "食堂LOG.LDF', SIZE = 50MB, FILEGROWTH = 5MB)"));
  // With no folder the file clauses are left out and the server chooses the place. The apostrophe
  // needs no doubling between brackets.
  EXPECT_EQ(CreateDatabaseSql(QStringLiteral("V'x"), QString()), u"CREATE DATABASE [V'x]");
}

TEST(SqlTexts, FolderNeedsATrailingSeparatorOfEitherKind) {
  EXPECT_EQ(ClassifyFolderInput(QString()), TFolderInput::Empty);
  // Joined as it stands, this folder would give a file such as D:\DataVelmoraDAT.MDF beside the
  // folder instead of in it.
  EXPECT_EQ(ClassifyFolderInput(QStringLiteral("D:\\Data")), TFolderInput::NoTrailingSeparator);
  EXPECT_EQ(ClassifyFolderInput(QStringLiteral("D:\\Data\\")), TFolderInput::Usable);
  EXPECT_EQ(ClassifyFolderInput(QStringLiteral("/var/opt/mssql/data/")), TFolderInput::Usable);
}

TEST(SqlTexts, ExistingDatabaseMatchesWithoutRegardToLatinCase) {
  const QStringList names = {"master", "tempdb", "VELMORA", "食堂Ä"};
  EXPECT_TRUE(DatabaseListed(names, QStringLiteral("velmora")));
  EXPECT_TRUE(DatabaseListed(names, QStringLiteral("Master")));
  EXPECT_FALSE(DatabaseListed(names, QStringLiteral("velmora2")));
  // Only a to z fold; other letters must match exactly.
  EXPECT_FALSE(DatabaseListed(names, QStringLiteral("食堂ä")));
  EXPECT_TRUE(DatabaseListed(names, QStringLiteral("食堂Ä")));
}

TEST(ConnString, ValuesAreQuotedAndThePasswordMaskedForTheLog) {
  // The password holds a semicolon, which would end the value, so it is put in braces and its
  // closing brace doubled: p;w}d becomes {p;w}}d}. The other values need no braces and stay plain.
  const QString s = SqlServerConnString(QStringLiteral("db1"), QStringLiteral("Velmora"),
                                        QStringLiteral("sa"), QStringLiteral("p;w}d"));
  EXPECT_TRUE(
      s.startsWith(u"DRIVER={FreeTDS};SERVER=db1;PORT=1433;DATABASE=Velmora;UID=sa;"
                   u"PWD={p;w}}d};"))
      << s.toStdString();
  // The caller passes the plain password, but the string holds its quoted form, so masking has to
  // look for that.
  const QString shown = MaskedConnString(s, QStringLiteral("p;w}d"));
  EXPECT_FALSE(shown.contains(u"p;w"));
  EXPECT_TRUE(shown.contains(u"PWD=******;"));
  // A login name cannot add keys of its own.
  const QString sneaky = SqlServerConnString(QStringLiteral("db1"), QStringLiteral("V"),
                                             QStringLiteral("sa;Driver=x"), QString());
  // Inside the braces the semicolon is part of the login name and does not start a second Driver
  // key.
  EXPECT_TRUE(sneaky.contains(u"UID={sa;Driver=x};"));
}

TEST(ConnString, BlankAndLocalServersAreThisPc) {
  const auto server = [](const char* s) {
    const QString c = SqlServerConnString(QString::fromUtf8(s), QStringLiteral("d"),
                                          QStringLiteral("u"), QStringLiteral("p"));
    // Field 0 is the driver, so this takes the server and whatever follows it.
    return c.section(u';', 1, 2);
  };
  EXPECT_EQ(server("   "), u"SERVER=127.0.0.1;PORT=1433");
  EXPECT_EQ(server("."), u"SERVER=127.0.0.1;PORT=1433");
  EXPECT_EQ(server("(local)"), u"SERVER=127.0.0.1;PORT=1433");
  // With an instance name no PORT is written, so the field after the server is already DATABASE.
  EXPECT_EQ(server(".\\SQLEXPRESS"), u"SERVER=127.0.0.1\\SQLEXPRESS;DATABASE=d");
}
