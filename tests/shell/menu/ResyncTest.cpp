/*
 * Checks the path from the database through the dish containers to the menu JSON, and the thread
 * that keeps those containers up to date. MenuContext supplies a test database and the loaded
 * containers, which BuildContextMenuJson finds without being handed them. TContextMenu keeps a
 * built menu and builds it again for another day, after MenuDataChanged(), or a little later when
 * the containers changed without that call. TSyncThread compares the containers with the database
 * once per period and counts its passes, and the tests wait on that count.
 */
#include "shell/menu/MenuServer.h"
#include "shell/menu/MenuSource.h"
#include "shell/menu/SyncThread.h"

#include "Public/LogUtils.h"
#include "datastore/BAWLists.h"
#include "datastore/Waress.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <mutex>
#include <thread>

#include "MenuContext.h"

namespace {

using namespace std::chrono_literals;

// Shared by the direct calls and the HTTP test, so their answers can be compared.
const QByteArray kRequest = R"({"machine_uuid":"m-1","special":"velmora"})";

TEST(ContextMenu, ServesTodaysArrangementOverHttp) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  // No context is passed in: the builder reaches the dishes through global state, so `menu` has to
  // outlive the server, as its earlier declaration ensures.
  TMenuServer server([](QByteArrayView body, QByteArray& reply) {
    return BuildContextMenuJson(body, reply, MenuContext::Friday());
  });
  ASSERT_TRUE(server.Start(0));
  httplib::Client client("127.0.0.1", server.Port());
  auto result = client.Post("/getmenu", kRequest.toStdString(), "application/json");
  ASSERT_TRUE(result);
  // The dishes are ordered by meal, and 1709251200700 is 2024-03-01 08:00:00.700 at UTC+8 in
  // milliseconds since 1970.
  EXPECT_EQ(
      result->body,
      R"({"head":{"code":0,"msg":"ok"},"body":[)"
      R"({"uuid":"g-001","name":"红烧肉","price":"12.50","updatetime":1709251200700,"serve_meal":1,"serve_date":"2024-03-01"},)"
      R"({"uuid":"g-002","name":"米饭","price":"1.50","updatetime":700,"serve_meal":1,"serve_date":"2024-03-01"},)"
      R"({"uuid":"g-003","name":"青菜","price":"3.00","updatetime":1709251200000,"serve_meal":2,"serve_date":"2024-03-01"}]})");
}

TEST(ContextMenu, WithoutAContextTheMenuIsEmpty) {
  // Holds only if the contexts of earlier tests have taken themselves out of the global again.
  ASSERT_EQ(AppRunClass, nullptr);
  QByteArray reply;
  // A missing context counts as success with no dishes, unlike a malformed request, which makes
  // the builder's caller answer with nothing.
  ASSERT_TRUE(BuildContextMenuJson(kRequest, reply, MenuContext::Friday()));
  EXPECT_EQ(reply, QByteArray(R"({"head":{"code":0,"msg":"ok"},"body":[]})"));
}

QByteArray Kept(TContextMenu& menu, TDateTime now = MenuContext::Friday()) {
  QByteArray reply;
  EXPECT_TRUE(menu.Reply(kRequest, reply, now));
  return reply;
}

TEST(KeptMenu, AnswersLikeABuildAndFollowsEveryResyncPass) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  TContextMenu kept;
  QByteArray built;
  ASSERT_TRUE(BuildContextMenuJson(kRequest, built, MenuContext::Friday()));
  EXPECT_EQ(Kept(kept), built);
  // The old content shows that a refused request also clears the reply, even though a finished
  // menu is being kept.
  QByteArray bad = "x";
  EXPECT_FALSE(kept.Reply("{", bad, MenuContext::Friday()));
  EXPECT_TRUE(bad.isEmpty());

  menu.home.Exec({"update T_B_Dish set fDishPrice = 99 where fDishID = '002'"});
  int u, a, d;
  // Takes the new price into the container without announcing it. The kept menu would notice by
  // itself after a while, so the next check relies on following at once.
  menu.context.FWaress->CheckSync(u, a, d);
  EXPECT_EQ(Kept(kept), built);  // no pass has ended yet
  MenuDataChanged();
  EXPECT_TRUE(Kept(kept).contains(R"("uuid":"g-002","name":"米饭","price":"99.00")"));
}

// The kept menu belongs to one date: asking for Thursday after Friday must not return Friday's
// dishes.
TEST(KeptMenu, IsBuiltAgainForAnotherDay) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  TContextMenu kept;
  EXPECT_TRUE(Kept(kept).contains(R"("serve_date":"2024-03-01")"));
  // Thursday has only the dinner arranged.
  const QByteArray thursday = Kept(kept, *EncodeDateTime({2024, 2, 29, 18, 0, 0, 0}));
  EXPECT_EQ(
      thursday,
      R"({"head":{"code":0,"msg":"ok"},"body":[{"uuid":"g-001","name":"红烧肉","price":"12.50",)"
      R"("updatetime":1709251200700,"serve_meal":2,"serve_date":"2024-02-29"}]})");
}

// SetItems() is not followed by MenuDataChanged(), so the kept menu has to find the change by
// itself. The polling gives up after 3 s, and the final limit of 1.5 s leaves half a second of
// slack over the promised second.
TEST(KeptMenu, AChangeOutsideTheResyncIsServedWithinASecond) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  TContextMenu kept;
  ASSERT_TRUE(Kept(kept).contains(R"("price":"12.50")"));
  auto items = menu.context.FWaress->Items();
  items[0].DishPrice = Money::FromCents(777);
  menu.context.FWaress->SetItems(items);
  const auto changed = std::chrono::steady_clock::now();
  while (!Kept(kept).contains(R"("price":"7.77")")) {
    ASSERT_LT(std::chrono::steady_clock::now() - changed, 3s);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - changed, 1500ms);
}

// The lines of the main log that contain `part`.
int LogLines(const TestHome& home, const QString& part) {
  int n = 0;
  const QDir folder(home.File(QStringLiteral("Log")));
  for (const QString& name : folder.entryList({QStringLiteral("Pyrt_*")}, QDir::Files)) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The log is written in GBK, so it is decoded before being compared with the Chinese text in
    // `part`.
    for (const QString& line : platform::GbkDecode(file.readAll()).split(u'\n'))
      n += line.contains(part) ? 1 : 0;
  }
  return n;
}

TEST(KeptMenu, LogsTheMenuWhenBuiltAndTheCountForEveryRequest) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  InitLogs();
  TContextMenu kept;
  // The first of these three requests builds the menu and the other two reuse it. After
  // MenuDataChanged() the fourth builds again, which gives two lines with the menu but four with
  // the count.
  for (int i = 0; i < 3; ++i) Kept(kept);
  MenuDataChanged();
  Kept(kept);
  // The logs are closed before LogLines() reads the files.
  FinalizeLogs();
  EXPECT_EQ(LogLines(menu.home,
                     QStringLiteral(R"({"head":{"code":0,"msg":"ok"},"body":[{"uuid":"g-001")")),
            2);
  EXPECT_EQ(LogLines(menu.home, QStringLiteral("Ekto获取菜品基础信息 - 数量:3")), 4);
}

TEST(SyncThread, TheFirstPassComesOnePeriodAfterCreationAndTakesTheDatabaseChanges) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  menu.home.Exec(
      {"update T_B_Dish set fDishPrice = 13.5 where fDishID = '001'",
       "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('003', '5_1', 5)"});
  // Taken before the thread exists, so the time measured up to the first pass cannot come out
  // shorter than the period.
  const auto start = std::chrono::steady_clock::now();
  TSyncThread sync(false, menu.context.FWaress, menu.context.FArrangeDishs, 600ms);
  std::this_thread::sleep_for(300ms);
  // Half a period has gone by: the database already holds 13.50, but the container must still say
  // 12.50.
  EXPECT_EQ(sync.Passes(), 0);
  EXPECT_EQ(menu.context.FWaress->Find(QStringLiteral("001"), Twaress::kByDishID)->DishPrice,
            Money::FromCents(1250));
  while (sync.Passes() == 0 && std::chrono::steady_clock::now() - start < 5s)
    std::this_thread::sleep_for(10ms);
  // Exactly one, because the next pass is another 600 ms away and the loop looks every 10 ms.
  ASSERT_EQ(sync.Passes(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
  EXPECT_FALSE(bSyncBusy);
  EXPECT_EQ(menu.context.FWaress->Find(QStringLiteral("001"), Twaress::kByDishID)->DishPrice,
            Money::FromCents(1350));
  QByteArray reply;
  ASSERT_TRUE(BuildContextMenuJson(kRequest, reply, MenuContext::Friday()));
  // The dish was served only at meal 2 before. The inserted arrangement row adds it to meal 1, so
  // this entry shows that the arrangement was synchronised as well as the price.
  EXPECT_TRUE(reply.contains(
      R"("uuid":"g-003","name":"青菜","price":"3.00","updatetime":1709251200000,"serve_meal":1)"));
}

TEST(SyncThread, APausedThreadDoesNotSync) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  TSyncThread sync(true, menu.context.FWaress, menu.context.FArrangeDishs, 100ms);
  // Seven periods long, so a thread that ignored the pause would have made passes by now.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(sync.Passes(), 0);
  sync.SetPaused(false);
  // Longer than one half-second wait step plus the period, so the thread has time to notice that
  // the pause is over.
  std::this_thread::sleep_for(800ms);
  EXPECT_GE(sync.Passes(), 1);
}

TEST(SyncThread, EndsAtOnceWhenTerminatedWhileWaiting) {
  MenuContext menu;
  TSyncThread sync(false, menu.context.FWaress, menu.context.FArrangeDishs);
  // Gives the thread time to enter its wait. The limit below is shorter than one wait step, so
  // Terminate() has to wake the thread and not merely be noticed at the next step.
  std::this_thread::sleep_for(50ms);
  // Only the end is timed: its wait steps are half a second long.
  const auto start = std::chrono::steady_clock::now();
  sync.Terminate();
  sync.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
}

TEST(SyncThread, AFailedPassLeavesTheContainersAndTheNextPassFollows) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  // With the table renamed, reading the dishes fails on every pass. Failed passes are counted too,
  // or the wait for two of them would not end.
  menu.home.Exec({"alter table T_B_Dish rename to T_B_Dish_gone"});
  TSyncThread sync(false, menu.context.FWaress, menu.context.FArrangeDishs, 200ms);
  while (sync.Passes() < 2) std::this_thread::sleep_for(10ms);
  // The three dishes loaded at the start survive: a failed read must not be taken for an empty
  // table.
  EXPECT_EQ(menu.context.FWaress->Count(), 3);
  EXPECT_FALSE(bSyncBusy);
}

// A pass that could not read the catalogue ran nothing: no counts, as if
// it had changed nothing, and the arrangement waits for the next pass.
TEST(SyncThread, AFailedPassLogsNoCounts) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  std::mutex lock;
  QStringList lines;
  // The sink is called from the sync thread, hence the lock around `lines`.
  SetDebugSink([&](QStringView line) {
    std::lock_guard guard(lock);
    lines << line.toString();
  });
  menu.home.Exec({"alter table T_B_Dish rename to T_B_Dish_gone"});
  {
    // The inner block destroys the thread object before the sink is reset, after which `lines` is
    // read without the lock.
    TSyncThread sync(false, menu.context.FWaress, menu.context.FArrangeDishs, 50ms);
    while (sync.Passes() < 1) std::this_thread::sleep_for(10ms);
  }
  ResetDebugSink();
  const QString all = lines.join(u'\n');
  EXPECT_TRUE(all.contains(u"*** Twaress synchronize begin ..."));
  EXPECT_FALSE(all.contains(u"synchronize end")) << all.toStdString();
  EXPECT_FALSE(all.contains(u"TArrangeDishs synchronize begin"));
}

// Card lists that did not load at the start are loaded by a later pass;
// loaded ones are left to their own.
TEST(SyncThread, CardListsThatDidNotLoadAreLoadedLater) {
  MenuContext menu;
  ASSERT_TRUE(menu.Load());
  // The card is inserted first and its table then moved away, so the first load fails although the
  // data exists.
  menu.home.Exec(
      {"insert into T_B_BAWList (fKey, fCardNo, fSign, fClass, fUpload) values "
       "('k', '12345', 0, 1, 0)",
       "alter table T_B_BAWList rename to T_B_BAWList_away"});
  auto cards = std::make_shared<TBAWLists>(menu.context.FPool);
  ASSERT_FALSE(cards->LoadFromDB());
  ASSERT_FALSE(cards->Loaded());
  TSyncThread sync(false, menu.context.FWaress, menu.context.FArrangeDishs, 50ms, cards);
  while (sync.Passes() < 2) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(cards->Loaded());
  menu.home.Exec({"alter table T_B_BAWList_away rename to T_B_BAWList"});
  // A pass already under way may have missed the renamed table. If `passes` is 2, that one ends as
  // number 3, and number 4 surely began after the table was back.
  const int passes = sync.Passes();
  while (sync.Passes() < passes + 2) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(cards->Loaded());
  EXPECT_TRUE(cards->Find(QStringLiteral("12345"), TBAWLists::kByCardNo));
}

}  // namespace
