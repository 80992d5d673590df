/*
 * Runs the connection pool through leasing, statements, procedures, errors and lost sessions,
 * against a real SQLite file built anew for each Pool test. Those tests borrow a TPoolLease, work
 * through it, and check the outcome in the returned rows, the pool's counts or the debugger lines
 * held by DebugCapture. Settings such as the connection parameters, lease age or retry delay are
 * put on the pool before the lease they should affect. The last test aims at a closed TCP port
 * instead of a database.
 */
#include "DbFixture.h"

#include "Public/LogUtils.h"
#include "datastore/SqliteDatabase.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

using Transport = TSqliteDialect::Transport;
using namespace std::chrono_literals;

// Every pool behaviour once through QSQLITE and once through QODBC with the
// SQLite ODBC driver.
class Pool : public testing::TestWithParam<Transport> {
 protected:
  // home must be declared before pool: it supplies the file the pool is made from, and being
  // destroyed last it outlives the pool.
  DbHome home;
  std::shared_ptr<TADOConnectionPool> pool = home.MakePool(GetParam());
};

TEST_P(Pool, ParametersBoundTextMoneyAndMomentsRoundTrip) {
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  const TDateTime moment = EncodeDateTime({2024, 1, 1, 12, 30, 5, 250}).value();
  // A value that would break a pasted statement stays a value.
  const QString name = QStringLiteral("红烧肉'; DROP TABLE T_B_Dish; --");
  ASSERT_TRUE(conn->SQLExec(
      QStringLiteral("insert into T_B_Dish (fDishID, fDishName, fDishPrice, fupdatetime) "
                     "values (?, ?, ?, ?)"),
      {QStringLiteral("001"), name, Money::FromRaw(999999999900), TSqlValue::Moment(moment)}));
  TResultSet rows;
  ASSERT_TRUE(conn->SQLQuery(
      QStringLiteral("select fDishName, fDishPrice, fupdatetime from T_B_Dish where fDishID = ?"),
      rows, {QStringLiteral("001")}));
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Text(0, 0), name);
  // Raw 999999999900 is 99999999.99 in ten-thousandths; the value read back must match it to the
  // last unit under both transports.
  EXPECT_EQ(rows.MoneyAt(0, 1).Raw(), 999999999900);
  EXPECT_EQ(FormatDateTimeMs(rows.DateTime(0, 2).value()), "2024-01-01 12:30:05.250");
}

TEST_P(Pool, IncompleteParametersLeaseNothingAndOpenNothing) {
  TSQLConnParam p = SqliteParam();
  p.Database.clear();
  pool->SetConnParam(p);
  EXPECT_FALSE(pool->GetConnection());
  p = SqliteParam();
  p.Provider.clear();
  pool->SetConnParam(p);
  EXPECT_FALSE(pool->GetConnection());
  EXPECT_EQ(pool->Count(), 0);
}

TEST_P(Pool, ReleasedConnectionsAreLentAgainAndAtMostHundredAtOnce) {
  {
    // The vector lives in a block of its own: its end returns all hundred leases at once, which
    // the busy count of 0 then shows.
    std::vector<TPoolLease> leases;
    for (int i = 0; i < TADOConnectionPool::kMaxConnections; ++i) {
      leases.push_back(pool->GetConnection());
      ASSERT_TRUE(leases.back()) << i;
    }
    EXPECT_FALSE(pool->GetConnection());
    EXPECT_EQ(pool->BusyCount(), 100);
  }
  EXPECT_EQ(pool->BusyCount(), 0);
  TPoolLease again = pool->GetConnection();
  ASSERT_TRUE(again);
  TResultSet rows;
  EXPECT_TRUE(again->SQLQuery(QStringLiteral("select count(*) from T_B_Dish"), rows));
  // Released connections stay open: the new lease reuses one, so the total is still 100 and not
  // 101.
  EXPECT_EQ(pool->Count(), 100);
}

TEST_P(Pool, AFailedStatementIsLoggedAndLeavesTheConnectionUsable) {
  InitAsyncLog(home.File(QStringLiteral("Log/FaceComparison.log")));
  DebugCapture debug;
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  TResultSet rows;
  // A column set beforehand makes it visible that the failed query leaves the result set as it
  // was.
  rows.SetColumns({QStringLiteral("kept")});
  EXPECT_FALSE(conn->SQLQuery(QStringLiteral("select * from T_None"), rows));
  EXPECT_EQ(rows.Columns(), QStringList{"kept"});
  EXPECT_EQ(debug.Count(QStringLiteral("SQLQuery(ClientDataSet) Err")), 1);
  EXPECT_FALSE(conn->SQLQuery(QString(), rows));
  EXPECT_TRUE(conn->SQLQuery(QStringLiteral("select 1"), rows));
  // Lines are written by the log in the background, so without the flush the file could be read
  // too early.
  AsyncLog()->Flush();
  EXPECT_TRUE(home.ReadBytes(QStringLiteral("Log/FaceComparison.log")).contains("T_None"));
  FinalizeAsyncLog();
}

TEST_P(Pool, DuplicateKeyIsClassifiedAndAProcedureAnswersThree) {
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  const QString insert = QStringLiteral(
      "insert into T_C_TotalRec (fKey, fConsTime) values (?, '2024-01-01 00:00:00.000')");
  ASSERT_TRUE(conn->SQLExec(insert, {QStringLiteral("K1")}));
  EXPECT_FALSE(conn->SQLExec(insert, {QStringLiteral("K1")}));
  EXPECT_EQ(conn->LastErrorKind(), TSqlErrorKind::Duplicate);

  // A procedure whose write hits a unique key.
  home.Exec({"insert into T_B_NewNo (fName, fMax) values ('taken', 1)",
             "insert into T_B_RfidTag (fUID, fDishID) values ('E1', '001')",
             "create trigger dup after update on T_B_RfidTag begin "
             "insert into T_B_NewNo (fName, fMax) values ('taken', 2); end"});
  // The update of tag E1 fires the trigger, whose insert of a second 'taken' breaks the unique
  // name. The procedure fails but still answers 3 in place of the old text; an unknown procedure
  // clears it.
  QString result = QStringLiteral("stale");
  EXPECT_FALSE(conn->SQLExecProc(QStringLiteral("SP_SetRFIDLink"),
                                 {QString(), QStringLiteral("E1"), QString(), Money(),
                                  Money::FromYuan(1), Money(), 1, QString()},
                                 result, true));
  EXPECT_EQ(result, "3");
  EXPECT_FALSE(conn->SQLExecProc(QStringLiteral("SP_None"), {}, result, true));
  EXPECT_EQ(result, "");
}

TEST_P(Pool, CounterNumbersFollowEachOtherPerName) {
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  int64_t n = 0;
  for (int64_t expected = 1; expected <= 3; ++expected) {
    ASSERT_TRUE(conn->NewNo(QStringLiteral("REC2024010100001"), n));
    EXPECT_EQ(n, expected);
  }
  ASSERT_TRUE(conn->NewNo(QStringLiteral("REC2024010100002"), n));
  EXPECT_EQ(n, 1);
}

TEST_P(Pool, ServerTimeIsThePresent) {
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  TResultSet rows;
  ASSERT_TRUE(conn->SQLQuery(conn->Dialect().ServerTimeQuery(), rows));
  const auto t = rows.DateTime(0, rows.ColumnIndex(u"Datetime"));
  ASSERT_TRUE(t.has_value());
  // Moments count days, so 5.0 / 86400 allows five seconds.
  EXPECT_NEAR(*t, NowDateTime(), 5.0 / 86400);
}

TEST_P(Pool, SummaryPerMealPeriod) {
  // Row a falls on the last day and b on the first, so both ends of the range must be included.
  // Row c is a day too early and d has fSign 0. Meal times carry the date 1899-12-30, day zero of
  // the count, so just their time of day matters.
  home.Exec(
      {"insert into T_B_MealSet values ('1A', '早餐', '1899-12-30 06:00:00.000', "
       "'1899-12-30 09:59:59.000')",
       "insert into T_B_MealSet values ('2B', '午餐', '1899-12-30 10:00:00.000', "
       "'1899-12-30 13:59:59.000')",
       "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyDisCount, fMoneyCons, "
       "fConsTime, fSign) values ('a', '00001', 12.50, 0.50, 12.00, "
       "'2021-04-08 11:00:00.000', 1)",
       "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyDisCount, fMoneyCons, "
       "fConsTime, fSign) values ('b', '00002', 8.00, 0, 8.00, '2021-04-01 12:00:00.000', 1)",
       // Outside the days, and not committed.
       "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, fConsTime, fSign) "
       "values ('c', '00001', 5, 5, '2021-03-31 12:00:00.000', 1)",
       "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, fConsTime, fSign) "
       "values ('d', '00001', 5, 5, '2021-04-08 12:00:00.000', 0)"});
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  QString out;
  TResultSet mine, all;
  ASSERT_TRUE(conn->SQLExecProc(
      QStringLiteral("SEARCHCONSUMS"),
      {QStringLiteral("2021.04.01"), QStringLiteral("2021.04.08"), QStringLiteral("00001")}, out,
      false, &mine));
  ASSERT_TRUE(conn->SQLExecProc(
      QStringLiteral("SEARCHCONSUMS"),
      {QStringLiteral("2021.04.01"), QStringLiteral("2021.04.08"), QString()}, out, false, &all));
  // POS code 00001 gets a row for breakfast too, with 0 trades, and one trade at lunch. With an
  // empty POS code a and b both count: 12.00 + 8.00 = 20.00.
  ASSERT_EQ(mine.RowCount(), 2);
  EXPECT_EQ(mine.Text(1, mine.ColumnIndex(u"MealName")), "午餐");
  EXPECT_EQ(mine.Int(0, mine.ColumnIndex(u"ConsTimes")), 0);
  EXPECT_EQ(mine.Int(1, mine.ColumnIndex(u"ConsTimes")), 1);
  EXPECT_EQ(mine.MoneyAt(1, mine.ColumnIndex(u"SmallSums")).Format2(), "0.50");
  EXPECT_EQ(all.Int(1, all.ColumnIndex(u"ConsTimes")), 2);
  EXPECT_EQ(all.MoneyAt(1, all.ColumnIndex(u"ConsSums")).Format2(), "20.00");
}

// A lease is never taken back, however long it is held; the pool says so.
TEST_P(Pool, ALongLeaseIsReportedAndKept) {
  pool->SetLongLeaseAge(50ms);
  DebugCapture debug;
  TPoolLease first = pool->GetConnection();
  ASSERT_TRUE(first);
  // By the time second is handed out, first is past the 50 ms limit and is reported once; second
  // is a different connection, so first was not taken back.
  std::this_thread::sleep_for(120ms);
  TPoolLease second = pool->GetConnection();
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(debug.Count(QStringLiteral("lent out for")), 1);
  TResultSet rows;
  EXPECT_TRUE(first->SQLQuery(QStringLiteral("select 1"), rows));
  EXPECT_TRUE(first->Busy());
}

// After a lost session a read runs again on a new one; a write does not, as
// its first run may have stored the row.
TEST_P(Pool, OnlyReadsRunAgainAfterALostConnection) {
  int losses = 0;
  // Returning true makes the pool treat the session as lost after the statement has already run.
  // The lose-once branch fires while losses is 0: the first run sets it to 1 and the re-run
  // passes.
  pool->SetAfterRunHook([&](const QString& sql) {
    if (sql.contains(u"lose-once") && losses == 0) return ++losses, true;
    if (sql.contains(u"lose-always")) return ++losses, true;
    return false;
  });
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  TResultSet rows;
  EXPECT_TRUE(conn->SQLQuery(QStringLiteral("select 'lose-once' as x"), rows));
  EXPECT_EQ(rows.Text(0, 0), "lose-once");

  losses = 0;
  EXPECT_FALSE(conn->SQLQuery(QStringLiteral("select 'lose-always'"), rows));
  EXPECT_EQ(losses, 2);  // the first run and one re-run
  EXPECT_EQ(conn->LastErrorKind(), TSqlErrorKind::ConnectionLost);

  losses = 0;
  // The row is in the table by the time the loss is reported, so the call fails and the count is
  // still 1; a second run would try to store it again.
  EXPECT_FALSE(conn->SQLExec(
      QStringLiteral("insert into T_B_BAWList (fKey, fCardNo) values ('lose-once', '1')")));
  EXPECT_EQ(conn->LastErrorKind(), TSqlErrorKind::ConnectionLost);
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_B_BAWList")), "1");
  // The lease goes on with a new session.
  EXPECT_TRUE(conn->SQLQuery(QStringLiteral("select count(*) from T_B_BAWList"), rows));
}

TEST_P(Pool, AfterAFailedConnectLeasesFailAtOnceForAWhile) {
  pool->SetConnectRetryDelay(300ms);
  pool->SetConnParam(SqliteParam(QStringLiteral("Missing")));
  DebugCapture debug;
  EXPECT_FALSE(pool->GetConnection());
  // Inside the 300 ms the second request fails without another try, hence the single error line.
  EXPECT_FALSE(pool->GetConnection());
  EXPECT_EQ(debug.Count(QStringLiteral("TADOPoolConnection.Connect Err")), 1);
  EXPECT_EQ(pool->Count(), 0);
  // Opening never creates a database file of its own.
  EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("Data/Missing.db"))));

  ASSERT_TRUE(CreateSqliteDatabase(home.File(QStringLiteral("Data/Missing.db")), SourceSchemaFile(),
                                   nullptr));
  // The new file alone is not enough: the pool refuses until the delay is over, and 350 ms passes
  // it.
  std::this_thread::sleep_for(350ms);
  EXPECT_TRUE(pool->GetConnection());
}

TEST_P(Pool, ALeaseOnlyWorksOnItsOwnThread) {
  TPoolLease conn = pool->GetConnection();
  ASSERT_TRUE(conn);
  bool ok = true;
  // ok starts as true, so the false has to come from the call, and the join ends the thread before
  // ok is read.
  std::thread other([&] {
    TResultSet rows;
    ok = conn->SQLQuery(QStringLiteral("select 1"), rows);
  });
  other.join();
  EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(Transports, Pool, testing::Values(Transport::Native, Transport::Odbc),
                         [](const testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::Native ? "QSQLITE" : "QODBC";
                         });

// No SQL Server runs here: a FreeTDS connection to a closed port must fail
// cleanly and within its time-out.
TEST(SqlServerPool, ClosedPortFailsWithinTheTimeOut) {
  // Binding and closing yields a port number that was free a moment ago, so nothing is expected to
  // listen there and the connect is refused.
  LocalSocket closed(false);
  ASSERT_GT(closed.port, 0);
  const int port = closed.port;
  closed.Close();

  TestHome home;
  TADOConnectionPool pool(3);
  pool.SetConnParam(ServerAt(port));
  DebugCapture debug;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(pool.GetConnection());
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(debug.Count(QStringLiteral("TADOPoolConnection.Connect Err")), 1);
  // The parameters carry this password; the error text must not.
  EXPECT_EQ(debug.Count(QStringLiteral("secret-password")), 0);
}
