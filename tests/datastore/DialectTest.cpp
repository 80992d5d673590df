// The SQL Server dialect cannot run here; its statements are checked as the
// exact texts it sends.

#include "datastore/SqlDialect.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {
// Port 1433 is always filled in, so a text without PORT shows that the dialect left it out.
TSQLConnParam ServerParam(const QString& server, const QString& password = QStringLiteral("pw")) {
  TSQLConnParam p;
  p.Server = server;
  p.Port = 1433;
  p.User = QStringLiteral("sa");
  p.Password = password;
  p.Database = QStringLiteral("Velmora");
  p.Provider = QStringLiteral("SQL Server");
  return p;
}
}  // namespace

// (local) and a single dot both become 127.0.0.1. A value with special characters is wrapped in
// braces and its own } doubled: a;Trusted=yes} turns into {a;Trusted=yes}}}, where the first two
// of the three closing braces stand for one character of the password and the last ends the value.
TEST(SqlServerDialect, ConnectionStrings) {
  EXPECT_EQ(TSqlServerDialect::ConnectionString(ServerParam(QStringLiteral("(local)"))),
            "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=Velmora;UID=sa;PWD=pw;"
            "TDS_Version=7.3;ClientCharset=UTF-8;");
  EXPECT_EQ(TSqlServerDialect::ConnectionString(ServerParam(QStringLiteral("."))),
            "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=Velmora;UID=sa;PWD=pw;"
            "TDS_Version=7.3;ClientCharset=UTF-8;");
  // A named instance is found through the server's browser, not the port.
  EXPECT_EQ(TSqlServerDialect::ConnectionString(ServerParam(QStringLiteral("db1\\SQLEXPRESS"))),
            "DRIVER={FreeTDS};SERVER=db1\\SQLEXPRESS;DATABASE=Velmora;UID=sa;PWD=pw;"
            "TDS_Version=7.3;ClientCharset=UTF-8;");
  // A password with ';' must not add an attribute of its own.
  EXPECT_EQ(TSqlServerDialect::ConnectionString(
                ServerParam(QStringLiteral("10.0.0.5"), QStringLiteral("a;Trusted=yes}"))),
            "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=Velmora;UID=sa;"
            "PWD={a;Trusted=yes}}};TDS_Version=7.3;ClientCharset=UTF-8;");
}

TEST(SqlServerDialect, StatementTexts) {
  const TSqlServerDialect d;
  // The clause comes with blanks on both sides, and the result has one before it and none after:
  // the dialect trims. A count of 20 gives TOP 20, and -1 below gives no limit at all.
  EXPECT_EQ(d.SelectTop(u"fCode, fKey", u"[T_C_TotalRec]", u" where fUpload = ? ", 20),
            "SELECT TOP 20 fCode, fKey FROM [T_C_TotalRec] where fUpload = ?");
  EXPECT_EQ(d.SelectTop(u"fCode", QString(QStringLiteral("[T_C_TotalRec]") + d.NoLock()), u"", -1),
            "SELECT fCode FROM [T_C_TotalRec] with(nolock)");
  EXPECT_EQ(d.ServerTimeQuery(), "SELECT GETDATE() as [Datetime]");
  EXPECT_EQ(d.SetupStatements(), QStringList{"SET LOCK_TIMEOUT 2000"});
  // NOCOUNT keeps the insert's row count from coming back ahead of the identity. SCOPE_IDENTITY
  // has to stay in the same batch as the insert, or it would be NULL, and the cast turns SQL
  // Server's numeric into an integer.
  EXPECT_EQ(TSqlServerDialect::InsertBatch(
                QStringLiteral("insert into [T_B_BAWList] ([fKey], [fCardNo]) values (?, ?)")),
            "SET NOCOUNT ON; insert into [T_B_BAWList] ([fKey], [fCardNo]) values (?, ?); "
            "SELECT CAST(SCOPE_IDENTITY() AS bigint) AS [fIDENT]");
}

TEST(SqlServerDialect, ProcedureCalls) {
  // The 8 counts all markers: one sets @Result, seven go to the procedure, and @Result follows as
  // its eighth argument. Markers bind by position, so the value for @Result must be bound first
  // although the procedure takes it last.
  EXPECT_EQ(TSqlServerDialect::ProcBatch(QStringLiteral("SP_SetRFIDLink"), 8, true),
            "SET NOCOUNT ON; DECLARE @Result varchar(255); SET @Result = ?; "
            "EXEC [SP_SetRFIDLink] ?, ?, ?, ?, ?, ?, ?, @Result OUTPUT; "
            "SELECT @Result AS [fResult]");
  EXPECT_EQ(TSqlServerDialect::ProcBatch(QStringLiteral("UP_NewNo"), 1, false),
            "SET NOCOUNT ON; EXEC [UP_NewNo] ?");
  EXPECT_EQ(TSqlServerDialect::ProcBatch(QStringLiteral("SEARCHCONSUMS"), 3, false),
            "SET NOCOUNT ON; EXEC [SEARCHCONSUMS] ?, ?, ?");
}

TEST(SqlServerDialect, MomentsBindAsTimestampsAndMoneyAsDecimalText) {
  const TSqlServerDialect d;
  const auto moment = EncodeDateTime({2024, 1, 1, 12, 0, 0, 250}).value();
  const QVariant bound = d.Bind(TSqlValue::Moment(moment));
  ASSERT_EQ(bound.typeId(), QMetaType::QDateTime);
  EXPECT_EQ(bound.toDateTime(), QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0, 250)));
  // Money is held in ten-thousandths: 123450 is 12.345, rounded to 12.35 as text. Count3 keeps
  // three places, so 5000 becomes 0.500.
  EXPECT_EQ(d.Bind(Money::FromRaw(123450)).toString(), "12.35");
  EXPECT_EQ(d.Bind(TSqlValue::Count3(Money::FromRaw(5000))).toString(), "0.500");
  EXPECT_TRUE(d.Bind(TSqlValue::Null()).isNull());
}

struct ClassifyCase {
  const char* name;
  const char* provider;
  const char* native;
  const char* state;
  TSqlErrorKind kind;
};
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class Classify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, ByCodeNotByText) {
  const auto& c = GetParam();
  const auto dialect = MakeSqlDialect(QString::fromLatin1(c.provider));
  ASSERT_TRUE(dialect);
  // The message would fool a text match; the codes decide.
  TSqlFailure f{QStringLiteral("违反了 PRIMARY KEY 约束。不能在对象中插入重复键。"),
                QString::fromLatin1(c.native), QString::fromLatin1(c.state)};
  EXPECT_EQ(dialect->Classify(f), c.kind);
}

// State 23000 covers both duplicates and a missing value on SQL Server, so the native code must
// tell them apart; the link failure has native code 0 and is known by its state. SQLite's 2067,
// 1555 and 1299 all have 19 in the low byte, so cutting them to that primary code would lose the
// difference.
INSTANTIATE_TEST_SUITE_P(
    Codes, Classify,
    testing::Values(
        ClassifyCase{"mssql_pk", "SQL Server", "2627", "23000", TSqlErrorKind::Duplicate},
        ClassifyCase{"mssql_unique_index", "SQL Server", "2601", "23000", TSqlErrorKind::Duplicate},
        ClassifyCase{"mssql_not_null", "SQL Server", "515", "23000", TSqlErrorKind::Failed},
        ClassifyCase{"mssql_link_failure", "SQL Server", "0", "08S01",
                     TSqlErrorKind::ConnectionLost},
        ClassifyCase{"mssql_syntax", "SQL Server", "102", "42000", TSqlErrorKind::Failed},
        ClassifyCase{"sqlite_unique", "SQLite", "2067", "", TSqlErrorKind::Duplicate},
        ClassifyCase{"sqlite_pk", "SQLite", "1555", "", TSqlErrorKind::Duplicate},
        ClassifyCase{"sqlite_not_null", "SQLite", "1299", "", TSqlErrorKind::Failed},
        ClassifyCase{"sqlite_busy", "SQLite", "5", "", TSqlErrorKind::Failed}));

TEST(SqlDialects, ChosenByProvider) {
  EXPECT_EQ(MakeSqlDialect(QStringLiteral("SQL Server"))->DriverName(), "QODBC");
  EXPECT_EQ(MakeSqlDialect(QStringLiteral("sqlite"))->DriverName(), "QSQLITE");
  EXPECT_EQ(MakeSqlDialect(QStringLiteral("MySQL")), nullptr);
  // LIMIT has to close the statement, after the order by, where SQL Server puts TOP in front.
  EXPECT_EQ(TSqliteDialect().SelectTop(u"fCode", u"[T_C_TotalRec]",
                                       u"where fUpload = ? order by fCode", 1),
            "SELECT fCode FROM [T_C_TotalRec] where fUpload = ? order by fCode LIMIT 1");
}
