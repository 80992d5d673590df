/*
 * Takes the run context through its life: loading settings from SYSTEM.INI, starting and stopping
 * background threads, building the connection string and freeing shared objects. The thread tests
 * register fakes that write their calls into a journal, so order can be checked without real
 * threads. Each test writes its settings first and calls LoadSysPara before it starts threads or
 * connects, because thread conditions and connection text depend on the loaded values.
 */
#include "Public/AppRunClass.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "Public/LogUtils.h"
#include "platform/VideoInputs.h"
#include "support/TestHome.h"

namespace {

void WriteIni(const TestHome& home, const QString& body) {
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n") + body);
}

// Records what the context does with its threads.
struct Journal {
  QStringList events;
};

// The constructor notes the start, so making the object counts as starting the thread. The journal
// is held by plain pointer and must outlive the context, whose destructor may still stop threads.
class FakeThread : public TBackgroundThread {
 public:
  FakeThread(Journal* j, QString name) : j_(j), name_(std::move(name)) {
    j_->events << QStringLiteral("start ") + name_;
  }
  void Terminate() override { j_->events << QStringLiteral("terminate ") + name_; }
  void WaitFor() override { j_->events << QStringLiteral("wait ") + name_; }

 private:
  Journal* j_;
  QString name_;
};

// The five background threads as the layers above register them.
void RegisterFive(TAppRunClass& ctx, Journal* j, bool queuesOpen) {
  const auto slot = [&](const char* name, int start, int stop,
                        std::function<bool(const TRunPara&)> when) {
    // The context keeps both functions after this call returns, so they hold copies of the
    // condition, the name and the journal pointer, not references to locals.
    const QString n = QString::fromLatin1(name);
    ctx.RegisterThread({n, start, stop,
                        [when](const TRunPara& p, const TAppRunClass&) { return when(p); },
                        [j, n](TAppRunClass&) { return std::make_unique<FakeThread>(j, n); }});
  };
  // The first number orders the starts, the second the stops. With all five running, the stops go
  // NetCheck, ConsRec, UPLoad, Exam, VEXA, which is not the start order reversed.
  slot("NetCheck", 1, 1, [](const TRunPara&) { return true; });
  slot("Exam", 2, 4, [](const TRunPara& p) { return p.bPayMethod; });
  slot("VEXA", 3, 5, [](const TRunPara& p) {
    return p.iTypeIndex == 0 || (p.iTypeIndex == 2 && p.bUseFace);
  });
  slot("UPLoad", 4, 3, [](const TRunPara& p) { return p.bUseYKT && p.iConnSystemFlow == 0; });
  // This condition ignores the settings: the test itself says whether the queues are open.
  slot("ConsRec", 5, 2, [queuesOpen](const TRunPara&) { return queuesOpen; });
}

struct ThreadCase {
  const char* name;
  const char* ini;
  bool queuesOpen;
  const char* started;  // in start order
  const char* stopped;  // in stop order
};

class ThreadTable : public testing::TestWithParam<ThreadCase> {};

}  // namespace

TEST_P(ThreadTable, StartsWhatTheSettingsAskForAndStopsInOrder) {
  const ThreadCase& c = GetParam();
  TestHome home;
  WriteIni(home, QString::fromLatin1(c.ini));
  Journal j;
  {
    // The inner block ends the context while the journal still exists, so the check after it sees
    // whatever the destructor does.
    TAppRunClass ctx;
    ASSERT_TRUE(ctx.LoadSysPara());
    RegisterFive(ctx, &j, c.queuesOpen);
    EXPECT_TRUE(ctx.StartThreads());
    QStringList started;
    // Cuts off "start ", six characters, and leaves the thread's name.
    for (const QString& e : j.events) started << e.mid(6);
    EXPECT_EQ(started.join(u' '), QString::fromLatin1(c.started));
    j.events.clear();
    EXPECT_TRUE(ctx.StopThreads());
    QStringList stopped;
    for (const QString& e : j.events) {
      // Each stop notes a terminate and a wait. Only the waits are compared, since they show the
      // order in which the threads are finished.
      if (e.startsWith(u"wait ")) stopped << e.mid(5);
    }
    EXPECT_EQ(stopped.join(u' '), QString::fromLatin1(c.stopped));
    j.events.clear();
    EXPECT_TRUE(ctx.StopThreads());  // nothing left to stop
    EXPECT_TRUE(j.events.isEmpty());
  }
  // The threads were already stopped, so the destructor must not stop them again.
  EXPECT_TRUE(j.events.isEmpty());
}

// With iRunMode=1 not even NetCheck starts, though its condition is always true, so the run mode
// is decided outside the conditions. Empty settings start all five, which shows that bPayMethod
// and bUseYKT are on by default. In OneCardWithoutFace, type 2 without face keeps VEXA out and
// iConnSystemFlow=1 keeps UPLoad out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadTable,
    testing::Values(
        ThreadCase{"Defaults", "", true, "NetCheck Exam VEXA UPLoad ConsRec",
                   "NetCheck ConsRec UPLoad Exam VEXA"},
        ThreadCase{"RecognitionOnly", "iRunMode=1\n", true, "", ""},
        ThreadCase{"NoQueues", "bPayMethod=0\nbUseYKT=0\n", false, "NetCheck VEXA", "NetCheck VEXA"},
        ThreadCase{"OneCardWithoutFace", "iTypeIndex=2\niConnSystemFlow=1\n", true,
                   "NetCheck Exam ConsRec", "NetCheck ConsRec Exam"},
        ThreadCase{"OneCardWithFace", "iTypeIndex=2\nbUseFace=1\nbPayMethod=0\n", true,
                   "NetCheck VEXA UPLoad ConsRec", "NetCheck ConsRec UPLoad VEXA"}),
    [](const testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

TEST(RunContext, TheDestructorStopsWhatStillRuns) {
  TestHome home;
  WriteIni(home, QString());
  Journal j;
  {
    TAppRunClass ctx;
    ASSERT_TRUE(ctx.LoadSysPara());
    RegisterFive(ctx, &j, true);
    ctx.StartThreads();
    EXPECT_TRUE(ctx.ThreadRunning(QStringLiteral("ConsRec")));
    j.events.clear();
  }
  // Five threads with one terminate and one wait each make ten entries, and the first belongs to
  // the thread with the lowest stop number.
  EXPECT_EQ(j.events.size(), 10);
  EXPECT_EQ(j.events.front(), QStringLiteral("terminate NetCheck"));
}

TEST(RunContext, ShutdownFlag) {
  TAppRunClass ctx;
  EXPECT_FALSE(ctx.bClosing.load());
  ctx.BeginShutdown();
  EXPECT_TRUE(ctx.bClosing.load());
}

// The video-capture devices come from the platform's list, which tests
// replace; the context hands them out and frees them after the pool and the
// record queues.
TEST(RunContext, VideoDevicesComeFromTheInstalledListAndGoAfterThePool) {
  QStringList freed;
  struct Cameras : platform::IVideoInputs {
    explicit Cameras(QStringList* f) : freed(f) {}
    std::vector<platform::TVideoInput> List() const override {
      return {{QStringLiteral("托盘相机"), "/dev/video0"},
              {QStringLiteral("人脸相机"), "/dev/video2"}};
    }
    ~Cameras() override { *freed << QStringLiteral("cameras"); }
    QStringList* freed;
  };
  auto cameras = std::make_shared<Cameras>(&freed);
  platform::SetVideoInputs(cameras);
  {
    TAppRunClass ctx;
    // The context took its share of the list when it was built, so removing the installed one now
    // must not affect it.
    platform::SetVideoInputs(nullptr);
    ASSERT_EQ(ctx.SysDevEnum.get(), cameras.get());
    // With the test's share gone, the context is the last owner, and the note from the destructor
    // marks the moment the context lets go.
    cameras.reset();
    const auto list = ctx.SysDevEnum->List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, u"人脸相机");
    EXPECT_EQ(list[1].id, "/dev/video2");
    // Stand-ins that only note when they go.
    ctx.FPool = std::shared_ptr<TADOConnectionPool>(
        nullptr, [&](TADOConnectionPool*) { freed << QStringLiteral("pool"); });
    // A shared pointer made with a deleter runs it even when it holds null, so freeing can be
    // observed without a real object.
    ctx.FFileParms = std::shared_ptr<TFileParms>(
        nullptr, [&](TFileParms*) { freed << QStringLiteral("queues"); });
  }
  // The queues go while the pool still exists, and the cameras go last.
  EXPECT_EQ(freed, QStringList({"queues", "pool", "cameras"}));
}

TEST(RunContext, ConnectionStringQuotesItsValues) {
  TestHome home;
  WriteIni(home, QStringLiteral("sDBProvider=SQL Server\nsDBServer=db;x\nsDBLoginName=sa\n"
                                "sDBLoginPW=p;w}d\nsDBDataName=Velmora\n"));
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  // The semicolons in server and password would end the value, so both are put in braces, and the
  // closing brace inside the password is doubled. The port 1433 appears although the settings name
  // none.
  EXPECT_EQ(ctx.GetConnStr(), QStringLiteral("DRIVER={FreeTDS};Server={db;x};Port=1433;"
                                             "Database=Velmora;UID=sa;PWD={p;w}}d};"));
}

TEST(RunContext, InitDBConnectionFillsTheParametersAndHidesThePassword) {
  TestHome home;
  WriteIni(home, QStringLiteral("sDBProvider=SQL Server\nsDBServer=10.0.0.5\n"
                                "sDBLoginName=kitchen\nsDBLoginPW=Secr3t!\nsDBDataName=Canteen\n"));
  QStringList debug;
  SetDebugSink([&](QStringView line) { debug << line.toString(); });
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  ASSERT_TRUE(ctx.InitDBConnection());
  ResetDebugSink();
  // The parameters keep the real password; only the logged text hides it.
  const TSQLConnParam p = ctx.ConnParam();
  EXPECT_EQ(p, (TSQLConnParam{QStringLiteral("10.0.0.5"), 1433, QStringLiteral("kitchen"),
                              QStringLiteral("Secr3t!"), QStringLiteral("Canteen"),
                              QStringLiteral("SQL Server")}));
  // The connection writes a single line, so checking that line covers all that reached the
  // debugger output.
  ASSERT_EQ(debug.size(), 1);
  EXPECT_TRUE(debug.front().contains(QStringLiteral("[MSG]: InitDBConnection: DRIVER={FreeTDS}")));
  EXPECT_TRUE(debug.front().contains(QStringLiteral("PWD=******;")));
  EXPECT_FALSE(debug.front().contains(QStringLiteral("Secr3t")));
}

TEST(RunContext, TheEmbeddedDefaultNamesItsDatabaseFile) {
  TestHome home;
  WriteIni(home, QString());
  TAppRunClass ctx;
  ASSERT_TRUE(ctx.LoadSysPara());
  ASSERT_TRUE(ctx.InitDBConnection());
  EXPECT_EQ(ctx.ConnParam().Provider, QStringLiteral("SQLite"));
  // With no database settings, the provider is SQLite and its file lies below the program folder.
  // The path from TestHome already ends in a slash.
  EXPECT_EQ(ctx.GetConnStr(),
            QStringLiteral("Provider=SQLite;Data Source=") + home.Path() + QStringLiteral("Data/Velmora.db"));
}

TEST(RunContext, OdbcQuoting) {
  EXPECT_EQ(OdbcQuote(QStringLiteral("plain")), QStringLiteral("plain"));
  EXPECT_EQ(OdbcQuote(QStringLiteral("a;b")), QStringLiteral("{a;b}"));
  // The doubled brace inside the outer pair gives four characters. An equals sign or a leading
  // blank also calls for braces; plain text stays bare.
  EXPECT_EQ(OdbcQuote(QStringLiteral("}")), QStringLiteral("{}}}"));
  EXPECT_EQ(OdbcQuote(QStringLiteral(" lead")), QStringLiteral("{ lead}"));
  EXPECT_EQ(OdbcQuote(QStringLiteral("x=1")), QStringLiteral("{x=1}"));
}

// These variables are set by ctest, so a test program started by hand without them fails here.
TEST(TestEnvironment, CtestPassesTheSourceAndBuildFolders) {
  EXPECT_FALSE(qgetenv("VELMORA_TEST_SOURCE").isEmpty());
  EXPECT_FALSE(qgetenv("VELMORA_BUILD_DIR").isEmpty());
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
}
