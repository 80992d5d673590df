// The engine client's requests and replies, against the engine simulator.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "EktoSimHarness.h"
#include "engine/ConnEKTO.h"
#include "engine/EngineTestSupport.h"
#include "platform/WorkerPool.h"

using nlohmann::json;

namespace {

const char* const kMachine = "7d1f3c2a-5b8e-4c6d-9a0f-1e2d3c4b5a69";

// Gives each test a simulator of its own and a client pointed at its port. SetUp runs after the
// members are built, so log_ is already listening when the client is made and holds its lines from
// the first one on.
class EngineClient : public testing::Test {
 protected:
  void SetUp() override { Start({}); }
  // Also called from a test body to swap the simulator for one with other arguments. The client
  // goes first because it is bound to the old port; the new simulator is built before the
  // assignment destroys the old one, so for a moment both exist.
  void Start(const QStringList& args) {
    client_.reset();
    sim_ = std::make_unique<EktoSim>(args);
    ASSERT_TRUE(sim_->Started());
    client_ = std::make_unique<TEKTO>(sim_->Port(), &pool_);
    client_->ClientID = QStringLiteral("00001");
    client_->ShmName = UniqueShmName();
  }
  // The client is destroyed before the simulator stops, so it cannot send to an engine that is
  // going away. The check of Stop's result applies to every test of the fixture, also to one that
  // replaced the simulator through Start.
  void TearDown() override {
    client_.reset();
    if (sim_) {
      EXPECT_EQ(sim_->Stop(), 0) << "the simulator ends cleanly";
    }
  }
  TEKTO& C() { return *client_; }
  EktoSim& Sim() { return *sim_; }

  // The client is given a pointer to this pool. Members are destroyed in reverse order of
  // declaration, so the pool has to stand above client_ to outlive it.
  platform::WorkerPool pool_{2};
  std::unique_ptr<EktoSim> sim_;
  std::unique_ptr<TEKTO> client_;
  LogCapture log_;
};

// ---- the requests, byte for byte ----

struct RequestCase {
  const char* name;
  // Holds either a member function pointer such as &TEKTO::Heartbeat, which std::function calls on
  // the client it is given, or a lambda where the operation takes further arguments.
  std::function<bool(TEKTO&)> call;
  const char* method;
  // May contain {shm}, which the test body replaces: the table is shared by the whole suite and
  // cannot know the name a single test gives its client.
  std::string path;  // after /api/v1/
  // Compared as text, not as parsed JSON, so spacing and field order count: MenuRegister's body
  // has no space after its colons, DetectRegister's has one.
  const char* body;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class EngineRequests : public EngineClient, public testing::WithParamInterface<RequestCase> {};

// One call per case, then the newest recorded request is checked field by field. The shared-memory
// name is built from the process id reduced to six digits: 4123456 gives sm123456 and 78 gives
// sm000078, so it has eight characters whatever the id.
TEST_P(EngineRequests, SendsExactlyTheseBytes) {
  const RequestCase& c = GetParam();
  // A name of the engine's own form, but this test process's.
  C().ShmName =
      QString::asprintf("sm%.6d", static_cast<int>(QCoreApplication::applicationPid() % 1000000));
  std::string path = c.path;
  // Only the Getframeshm path has the placeholder; 5 is its length. The name consists of letters
  // and digits, so it appears in the URL without any percent escapes.
  if (const auto at = path.find("{shm}"); at != std::string::npos) {
    path.replace(at, 5, C().ShmName.toStdString());
  }
  ASSERT_TRUE(c.call(C()));
  const json requests = Sim().Requests();
  // back() on an empty array is undefined, so this must stop the test.
  ASSERT_FALSE(requests.empty());
  // The last one is taken because GetImg's case sends two: a collect first and then the picture
  // request under test.
  const json& r = requests.back();
  EXPECT_EQ(r["method"], c.method);
  EXPECT_EQ(r["path"], "/api/v1/" + path);
  EXPECT_EQ(DecodeBase64(r["body_base64"]), c.body);
  EXPECT_EQ(r["version"], "HTTP/1.0");
  EXPECT_EQ(r["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(r["headers"]["Accept"], "*/*");
  EXPECT_EQ(r["headers"]["Connection"], "close");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    AllOperations, EngineRequests,
    testing::Values(
        RequestCase{"DetectRegister", &TEKTO::DetectRegister, "POST", "config/detect/register",
                    R"({"client_id": "00001","notify_url": "http://127.0.0.1:42999/discern","special": "velmora"})"},
        RequestCase{"PlateRegister", &TEKTO::PlateRegister, "POST", "config/plate/register",
                    R"({"client_id": "00001","notify_url": "http://127.0.0.1:42999/plate","special": "velmora"})"},
        RequestCase{"MenuRegister", &TEKTO::MenuRegister, "POST", "config/menu/register",
                    R"({"client_id":"00001","menu_url":"http://127.0.0.1:43000/getmenu","special":"velmora"})"},
        RequestCase{"Heartbeat", &TEKTO::Heartbeat, "POST", "detect/hello", R"({"client_id": "00001"})"},
        RequestCase{"GetRegion", &TEKTO::GetRegion, "GET", "region/get", ""},
        RequestCase{"EnterMeal", &TEKTO::EnterMeal, "GET", "router/page/meal", ""},
        RequestCase{"Getframeshm", &TEKTO::Getframeshm, "GET",
                    "camera/get_frame_shm?shm_name={shm}", ""},
        RequestCase{"Invoke_manual", &TEKTO::Invoke_manual, "POST", "detect/invoke_manual", ""},
        RequestCase{"ServerState", &TEKTO::ServerState, "GET", "stat/service_status", ""},
        RequestCase{"FoodCollect",
                    [](TEKTO& c) {
                      QStringList list;
                      return c.FoodCollect(&list);
                      // clang-format on
                    },
                    "POST", "food/collect", R"({"x": 0,"y": 0,"w": 1,"h": 1})"},
        RequestCase{"GetImg",
                    [](TEKTO& c) {
                      QStringList list;
                      QImage picture;
                      // The second collected id is expected to be c2, which gives the path img/c2.
                      // value(1) yields an empty string when fewer ids came back, and GetImg then
                      // returns false without a request, so the case fails at the call instead of
                      // crashing.
                      return c.FoodCollect(&list) && c.GetImg(list.value(1), picture);
                    },
                    "GET", "img/c2", ""},
        RequestCase{
            "FoodUpsertBase64",
            [](TEKTO& c) {
              return c.FoodUpsertBase64(QStringLiteral(
                  R"({"food_uuid": "b8c37e33-defd-e51c-f91e-1e03e516","food_imgs_base64":[]})"));
            },
            "POST", "food/upsert/bybase64",
            R"({"food_uuid": "b8c37e33-defd-e51c-f91e-1e03e516","food_imgs_base64":[]})"},
        RequestCase{"Quit", &TEKTO::Quit, "GET", "client/quit", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the replies: results and log lines ----

struct ReplyCase {
  const char* name;
  const char* endpoint;  // knob endpoint
  const char* knob;
  std::function<bool(TEKTO&)> call;
  // Not simply whether the code is 0: EnterMeal counts -2 as success but -3 as failure, and
  // Heartbeat also looks at the body, where a result of 0 as text succeeds and 1 fails.
  bool result;
  // The complete log in order, so one line too many fails as well, and trailing blanks count. For
  // some malformed replies only the opening line is expected, and the result alone tells of the
  // failure.
  std::vector<QString> lines;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class EngineReplies : public EngineClient, public testing::WithParamInterface<ReplyCase> {};

// The cases fix how gaps in a reply are reported: a missing code becomes -9999 and a missing
// upsert count -1, and the latter still returns true. CollectOk logs count:3 though one of its
// three entries has no resource_id, because entries are counted, not ids.
TEST_P(EngineReplies, ResultAndLogLines) {
  const ReplyCase& c = GetParam();
  Sim().SetKnobs({{c.endpoint, json::parse(c.knob)}});
  EXPECT_EQ(c.call(C()), c.result);
  EXPECT_EQ(log_.Lines(), QStringList(c.lines.begin(), c.lines.end()));
}

bool Collect(TEKTO& c) {
  QStringList list;
  return c.FoodCollect(&list);
}
// Uses a fixed id rather than collecting one first, because the log lines of a collect would be
// mixed into those the case compares.
bool Img(TEKTO& c) {
  QImage picture;
  return c.GetImg(QStringLiteral("c1"), picture);
}
// Two pictures, which is why UpsertOk expects Count:2. UpsertCountMissing sends the same text and
// gets Count:-1, so the number is taken from the reply and not counted from the request.
bool Upsert(TEKTO& c) {
  return c.FoodUpsertBase64(QStringLiteral(R"({"food_uuid":"x","food_imgs_base64":["a","b"]})"));
}

const QString kUuid = QString::fromLatin1(kMachine);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Envelope, EngineReplies,
    testing::Values(
        ReplyCase{"DetectOk", "config/detect/register", "{}", &TEKTO::DetectRegister, true,
                  {"post DetectRegister ...", "DetectRegister Succ - " + kUuid}},
        ReplyCase{"DetectRefused", "config/detect/register", R"({"code":3,"msg":"busy"})",
                  &TEKTO::DetectRegister, false, {"post DetectRegister ...", "DetectRegister Err - busy"}},
        ReplyCase{"DetectNoBody", "config/detect/register", R"({"no_body":true})", &TEKTO::DetectRegister,
                  false, {"post DetectRegister ..."}},
        ReplyCase{"PlateOk", "config/plate/register", "{}", &TEKTO::PlateRegister, true,
                  {"post PlateRegister ...", "PlateRegister Succ - " + kUuid}},
        ReplyCase{"PlateNoHead", "config/plate/register", R"({"no_head":true})", &TEKTO::PlateRegister,
                  false, {"post PlateRegister ..."}},
        ReplyCase{"PlateNotJson", "config/plate/register", R"({"text":"<html>oops</html>"})",
                  &TEKTO::PlateRegister, false, {"post PlateRegister ..."}},
        ReplyCase{"PlateRefused", "config/plate/register", R"({"code":1,"msg":"no"})",
                  &TEKTO::PlateRegister, false, {"post PlateRegister ...", "PlateRegister Err - no"}},
        ReplyCase{"MenuOk", "config/menu/register", "{}", &TEKTO::MenuRegister, true,
                  {"post MenuRegister ...", "MenuRegister - Succ"}},
        ReplyCase{"MenuCodeMissing", "config/menu/register", R"({"text":"{\"head\":{\"msg\":\"m\"}}"})",
                  &TEKTO::MenuRegister, false,
                  {"post MenuRegister ...", "MenuRegister - Err - code:-9999 msg:m"}},
        ReplyCase{"HelloOk", "detect/hello", "{}", &TEKTO::Heartbeat, true,
                  {"post Heartbeat ...", "Heartbeat Succ "}},
        ReplyCase{"HelloResultAsText", "detect/hello", R"({"body":{"result":"0"}})", &TEKTO::Heartbeat,
                  true, {"post Heartbeat ...", "Heartbeat Succ "}},
        ReplyCase{"HelloResultOne", "detect/hello", R"({"body":{"result":1}})", &TEKTO::Heartbeat, false,
                  {"post Heartbeat ...", "Heartbeat Err result:1"}},
        ReplyCase{"HelloRefused", "detect/hello", R"({"code":2,"msg":"later"})", &TEKTO::Heartbeat,
                  false, {"post Heartbeat ...", "Heartbeat Err code:2 msg:later"}},
        ReplyCase{"RegionOk", "region/get", "{}", &TEKTO::GetRegion, true,
                  {"get GetRegion ...", "GetRegion Succ "}},
        ReplyCase{"RegionMissing", "region/get", R"({"body":{}})", &TEKTO::GetRegion, false,
                  {"get GetRegion ..."}},
        ReplyCase{"RegionRefused", "region/get", R"({"code":4,"msg":"camera"})", &TEKTO::GetRegion,
                  false, {"get GetRegion ...", "GetRegion Err code:4 msg:camera"}},
        ReplyCase{"MealOk", "router/page/meal", "{}", &TEKTO::EnterMeal, true,
                  {"get EnterMeal ...", "EnterMeal Succ "}},
        ReplyCase{"MealAlreadyOpen", "router/page/meal", R"({"code":-2,"msg":"already"})",
                  &TEKTO::EnterMeal, true, {"get EnterMeal ...", "EnterMeal Succ code:-2 msg:already"}},
        ReplyCase{"MealRefused", "router/page/meal", R"({"code":-3,"msg":"locked"})", &TEKTO::EnterMeal,
                  false, {"get EnterMeal ...", "EnterMeal Err code:-3 msg:locked"}},
        ReplyCase{"ShmOk", "camera/get_frame_shm", "{}", &TEKTO::Getframeshm, true,
                  {"get Getframeshm ...", "Getframeshm Succ "}},
        ReplyCase{"ShmRefused", "camera/get_frame_shm", R"({"code":5,"msg":"no camera"})",
                  &TEKTO::Getframeshm, false, {"get Getframeshm ...", "Getframeshm Err code:5 msg:no camera"}},
        ReplyCase{"ManualOk", "detect/invoke_manual", "{}", &TEKTO::Invoke_manual, true,
                  {"post Invoke_manual ...", "Invoke_manual Succ"}},
        ReplyCase{"ManualRefused", "detect/invoke_manual", R"({"code":6,"msg":"no tray"})",
                  &TEKTO::Invoke_manual, false, {"post Invoke_manual ...", "Invoke_manual Err code:6 msg:no tray"}},
        ReplyCase{"StateReady", "stat/service_status", "{}", &TEKTO::ServerState, true,
                  {"get ServerState ...", "ServerState OK - 0 ok"}},
        ReplyCase{"StateStarting", "stat/service_status", R"({"body":{"detect_serivce_enable":false}})",
                  &TEKTO::ServerState, false, {"get ServerState ...", "ServerState Starting - 0 ok"}},
        ReplyCase{"StateNoBody", "stat/service_status", R"({"no_body":true})", &TEKTO::ServerState,
                  false, {"get ServerState ..."}},
        ReplyCase{"StateRefused", "stat/service_status", R"({"code":7,"msg":"down"})",
                  &TEKTO::ServerState, false, {"get ServerState ...", "ServerState:Err - 7 down"}},
        ReplyCase{"CollectOk", "food/collect",
                  R"({"body":{"results":[{"resource_id":"a"},{"x":1},{"resource_id":"b"}]}})", &Collect,
                  true,
                  {"post FoodCollect ...", "FoodCollect Succ - wait fo Result...",
                   "FoodCollect Succ - count:3"}},
        ReplyCase{"CollectNoBody", "food/collect", R"({"no_body":true})", &Collect, false,
                  {"post FoodCollect ...", "FoodCollect Succ - wait fo Result...",
                   "FoodCollect Succ - No [body]"}},
        ReplyCase{"CollectNoResults", "food/collect", R"({"body":{}})", &Collect, false,
                  {"post FoodCollect ...", "FoodCollect Succ - wait fo Result...",
                   "FoodCollect Succ - No [results]"}},
        ReplyCase{"CollectRefused", "food/collect", R"({"code":2,"msg":"busy"})", &Collect, false,
                  {"post FoodCollect ...", "FoodCollect Err - 2:busy"}},
        ReplyCase{"ImgRefused", "img", R"({"code":8,"msg":"gone"})", &Img, false,
                  {"get GetImg ...", "get GetImg Err - 8:gone"}},
        ReplyCase{"ImgNoBody", "img", R"({"code":0,"no_body":true})", &Img, false,
                  {"get GetImg ...", "GetImg Succ - No [body]"}},
        ReplyCase{"ImgNoResult", "img", R"({"code":0,"body":{}})", &Img, false,
                  {"get GetImg ...", "GetImg Succ - No [result]"}},
        ReplyCase{"UpsertOk", "food/upsert/bybase64", "{}", &Upsert, true,
                  {"post FoodUpsertBase64 ...", "FoodUpsertBase64 Succ - Count:2"}},
        ReplyCase{"UpsertCountMissing", "food/upsert/bybase64", R"({"body":{}})", &Upsert, true,
                  {"post FoodUpsertBase64 ...", "FoodUpsertBase64 Succ - Count:-1"}},
        ReplyCase{"UpsertRefused", "food/upsert/bybase64", R"({"code":3,"msg":"full"})", &Upsert, false,
                  {"post FoodUpsertBase64 ...", "FoodUpsertBase64 Err - 3:full"}},
        ReplyCase{"QuitOk", "client/quit", "{}", &TEKTO::Quit, true, {"get Quit ...", "Quit Succ "}},
        ReplyCase{"QuitRefused", "client/quit", R"({"code":1,"msg":"stay"})", &TEKTO::Quit, false,
                  {"get Quit ...", "Quit Err code:1 msg:stay"}},
        ReplyCase{"Post404", "config/detect/register", R"({"status":404,"status_body":"no such page"})",
                  &TEKTO::DetectRegister, false,
                  {"post DetectRegister ...", " EKTO http post Err ... ErrorCode :404 - Message:no such page "}},
        ReplyCase{"Post500", "detect/hello", R"({"status":500,"status_body":"engine fault"})",
                  &TEKTO::Heartbeat, false, {"post Heartbeat ...", " EKTO http post Err ... engine fault "}},
        ReplyCase{"Get404", "stat/service_status", R"({"status":404,"status_body":"nope"})",
                  &TEKTO::ServerState, false,
                  {"get ServerState ...", " EKTO http get Err ... ErrorCode :404 - Message:nope "}},
        ReplyCase{"Get500", "region/get", R"({"status":500,"status_body":"boom"})", &TEKTO::GetRegion,
                  false, {"get GetRegion ...", " EKTO http get Err ... boom "}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- what the replies fill in ----

TEST_F(EngineClient, FrameFieldsComeFromTheReply) {
  // merge changes just the two named fields and leaves the rest of the default reply, so the
  // checks below cover both overridden and default values.
  Sim().SetKnobs({{"camera/get_frame_shm",
                   {{"merge", {{"shm_name", "engine-own"}, {"frame_channel", "BGR"}}}}}});
  ASSERT_TRUE(C().Getframeshm());
  ASSERT_TRUE(C().GetRegion());
  const TFrameShm& f = C().FrameShm;
  EXPECT_TRUE(f.ws_addr.startsWith(QStringLiteral("ws://127.0.0.1:")));
  EXPECT_TRUE(f.ws_addr.endsWith(QStringLiteral("/frames")));
  EXPECT_EQ(f.frame_width, 1024);
  EXPECT_EQ(f.frame_width_byte_size, 2);
  EXPECT_EQ(f.frame_width_byte_offset, 0);
  EXPECT_EQ(f.frame_height, 768);
  EXPECT_EQ(f.frame_height_byte_size, 2);
  EXPECT_EQ(f.frame_height_byte_offset, 2);
  // Width takes bytes 0 and 1, height bytes 2 and 3, and the pixels start at 6, so the offset
  // cannot be derived from the header fields and has to be read.
  EXPECT_EQ(f.frame_offset, 6);
  EXPECT_EQ(f.frame_channel, QStringLiteral("BGR"));
  EXPECT_EQ(f.frame_pixel_byte_size, 3);
  EXPECT_EQ(f.shm_name, QStringLiteral("engine-own"));
  // 1024 * 768 * 3 pixel bytes plus the 6 before them.
  EXPECT_EQ(f.shm_byte_size, 2359302);
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 0);
  EXPECT_EQ(f.w, 1024);
  EXPECT_EQ(f.h, 768);
}

TEST_F(EngineClient, CollectKeepsTheIdsThatArePresent) {
  Sim().SetKnobs({{"food/collect",
                   {{"body",
                     {{"results",
                       {{{"resource_id", "a1"}},
                        {{"resource_id", ""}},
                        {{"resource_id", "b2"}},
                        json::object()}}}}}}});
  // Starts filled to show that the list is replaced, not appended to.
  QStringList list{QStringLiteral("old")};
  ASSERT_TRUE(C().FoodCollect(&list));
  EXPECT_EQ(list, QStringList({QStringLiteral("a1"), QStringLiteral("b2")}));
  // Counts the four entries of the reply, although just two ids were kept.
  EXPECT_EQ(log_.Lines().back(), QStringLiteral("FoodCollect Succ - count:4"));
}

TEST_F(EngineClient, PictureOfACollectedSample) {
  QStringList ids;
  ASSERT_TRUE(C().FoodCollect(&ids));
  QImage picture;
  ASSERT_TRUE(C().GetImg(ids.first(), picture));
  EXPECT_EQ(picture.size(), QSize(320, 240));
  EXPECT_EQ(log_.Lines().back(), QStringLiteral("get GetImg Succ..."));
}

TEST_F(EngineClient, APictureThatCannotBeReadReachesTheCaller) {
  // A picture with known content, so that a failed load which cleared or resized it would show.
  QImage picture(2, 2, QImage::Format_RGB888);
  picture.fill(Qt::red);
  // Shares the pixels at first; QImage detaches on the first write, so a change to picture cannot
  // reach this copy.
  const QImage before = picture;
  // Two different failures: text that is not base64 at all, and valid base64 whose bytes are not a
  // picture. Both raise, while a refused or incomplete reply makes GetImg return false (see
  // ImgRefused and ImgNoBody).
  for (const char* data : {"not base64 !!", "aGVsbG8gd29ybGQ="}) {  // the second is "hello world"
    Sim().SetKnobs({{"img", {{"code", 0}, {"body", {{"result", {{"data", data}}}}}}}});
    EXPECT_THROW(C().GetImg(QStringLiteral("x"), picture), EEktoPicture) << data;
  }
  EXPECT_EQ(picture, before);
}

// ---- what is sent without a request, and values that need escaping ----

TEST_F(EngineClient, GuardsSendNothing) {
  // Each call gets an argument it cannot work with: an empty id, no list to fill, an empty request
  // text. All must return false before any request; only the upsert also writes a log line.
  QImage picture;
  EXPECT_FALSE(C().GetImg(QString(), picture));
  EXPECT_FALSE(C().FoodCollect(nullptr));
  EXPECT_FALSE(C().FoodUpsertBase64(QString()));
  EXPECT_TRUE(Sim().Requests().empty());
  EXPECT_EQ(log_.Lines(), QStringList{QStringLiteral("FoodUpsertBase64 Err - [sReq] is null")});
}

TEST_F(EngineClient, ValuesAreEscapedForJsonAndUrls) {
  // A quote and a backslash would end or corrupt a JSON string if copied as they are; the last
  // character, U+95E8, takes three bytes in UTF-8, the e9 97 a8 expected below.
  C().ClientID = QStringLiteral("a\"b\\c\u95e8");
  const QString shm = UniqueShmName();
  // Left raw, &x=2 would become a second query parameter.
  C().ShmName = shm + QStringLiteral(" 1&x=2");
  ASSERT_TRUE(C().Heartbeat());
  ASSERT_TRUE(C().MenuRegister());
  ASSERT_TRUE(C().Getframeshm());
  QImage picture;
  // The result is left unchecked, as only the path matters. Unescaped, the slash would start a new
  // path segment, the question mark a query and the hash a fragment that is not sent.
  C().GetImg(QStringLiteral("a/b?c#d"), picture);
  const json r = Sim().Requests();
  ASSERT_EQ(r.size(), 4u);
  // Parsed instead of compared as text, so either form of escaping is accepted as long as the
  // value survives.
  const json hello = json::parse(DecodeBase64(r[0]["body_base64"]));
  EXPECT_EQ(hello["client_id"], "a\"b\\c\xe9\x97\xa8");
  EXPECT_EQ(json::parse(DecodeBase64(r[1]["body_base64"]))["client_id"], "a\"b\\c\xe9\x97\xa8");
  EXPECT_EQ(r[2]["path"],
            "/api/v1/camera/get_frame_shm?shm_name=" + shm.toStdString() + "%201%26x%3D2");
  EXPECT_EQ(r[3]["path"], "/api/v1/img/a%2Fb%3Fc%23d");
}

// ---- transport failures ----

TEST_F(EngineClient, AnEngineNotListeningRaisesExceptOnQuit) {
  Start({QStringLiteral("--not-listening")});
  const std::vector<std::pair<const char*, std::function<bool(TEKTO&)>>> ops = {
      {"DetectRegister", &TEKTO::DetectRegister},
      {"PlateRegister", &TEKTO::PlateRegister},
      {"MenuRegister", &TEKTO::MenuRegister},
      {"Heartbeat", &TEKTO::Heartbeat},
      {"GetRegion", &TEKTO::GetRegion},
      {"EnterMeal", &TEKTO::EnterMeal},
      {"Getframeshm", &TEKTO::Getframeshm},
      {"Invoke_manual", &TEKTO::Invoke_manual},
      {"ServerState", &TEKTO::ServerState},
      {"FoodCollect", &Collect},
      {"GetImg", &Img},
      {"FoodUpsertBase64", &Upsert}};
  // No connection at all raises EEktoError, unlike an HTTP error status, which Post404 and Get500
  // expect as false with a log line. A caller has to be ready for both.
  for (const auto& [name, op] : ops) EXPECT_THROW(op(C()), EEktoError) << name;
  log_.Clear();
  EXPECT_FALSE(C().Quit());
  const QStringList lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("get Quit ..."));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Quit Err :"))) << lines[1].toStdString();
  // The prefix checked above is 10 characters long, so anything beyond that is the message.
  EXPECT_GT(lines[1].size(), 10) << "the failure's own message follows";
}

TEST_F(EngineClient, AnEngineThatDoesNotAnswerTimesOut) {
  Sim().SetKnobs(
      {{"detect/hello", {{"delay_ms", 9000}}}, {"stat/service_status", {{"delay_ms", 9000}}}});
  // The POST and the GET client are separate, so both wait at the same time.
  const auto begin = std::chrono::steady_clock::now();
  // The GET runs on a thread of its own while this thread makes the POST; the two calls must be in
  // flight together for the time check to mean anything.
  std::thread get([&] { EXPECT_THROW(C().ServerState(), EEktoError); });
  EXPECT_THROW(C().Heartbeat(), EEktoError);
  get.join();
  const auto took = std::chrono::steady_clock::now() - begin;
  // The lower bound shows that the client really waited, and the upper one that it gave up before
  // the 9000 ms answer. Two waits of at least 4500 ms in a row would also take 9000 ms and break
  // the upper bound, so it proves they ran side by side.
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::milliseconds(8500));
}

TEST_F(EngineClient, EachHttpClientCarriesOneRequestAtATime) {
  Sim().SetKnobs({{"detect/hello", {{"delay_ms", 400}}}, {"region/get", {{"delay_ms", 400}}}});
  std::thread a([&] { EXPECT_TRUE(C().Heartbeat()); });
  std::thread b([&] { EXPECT_TRUE(C().Heartbeat()); });
  std::thread g([&] { EXPECT_TRUE(C().GetRegion()); });
  a.join();
  b.join();
  g.join();
  json posts = json::array(), gets = json::array();
  for (const json& r : Sim().Requests()) (r["method"] == "POST" ? posts : gets).push_back(r);
  ASSERT_EQ(posts.size(), 2u);
  ASSERT_EQ(gets.size(), 1u);
  // Two spans overlap when each starts before the other ends. Posts at 0 to 400 and 400 to 800 do
  // not: the second's start, 400, is not below the first's end.
  const bool postsOverlap =
      posts[0]["start_ms"] < posts[1]["end_ms"] && posts[1]["start_ms"] < posts[0]["end_ms"];
  EXPECT_FALSE(postsOverlap);
  const json& get = gets[0];
  // Either post will do, since which of the two threads goes first is not fixed.
  const bool getOverlapsAPost =
      (get["start_ms"] < posts[0]["end_ms"] && posts[0]["start_ms"] < get["end_ms"]) ||
      (get["start_ms"] < posts[1]["end_ms"] && posts[1]["start_ms"] < get["end_ms"]);
  EXPECT_TRUE(getOverlapsAPost) << "the GET client does not wait for the POST client";
}

// ---- the module ----

TEST(EngineModule, MakesTheClientAndSaysQuitAtTheEnd) {
  // Declared first so that it outlives the module and can still be asked for its requests after
  // the client is gone.
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  LogCapture log;
  // The module uses this pool, so the pool is made before it and ended after it.
  platform::InitWorkerPool(2);
  InitEngineModule(sim.Port());
  ASSERT_NE(EktoClient, nullptr);
  EXPECT_EQ(EktoClient->EngineIP, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(EktoClient->CallbackIP, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(EktoClient->NotifyPort, 42999);
  EXPECT_EQ(EktoClient->MenuPort, 43000);
  EXPECT_TRUE(EktoClient->ClientID.isEmpty());
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^sm\\d{6}$")).match(EktoClient->ShmName).hasMatch())
      << EktoClient->ShmName.toStdString();
  EXPECT_TRUE(EktoClient->FrameEnabled.load());
  EXPECT_EQ(EktoClient->FrameBufSize.load(), 0);
  platform::WorkerPool* pool = platform::Workers();
  // Each global must hold the number the pool has for that name; a mix-up would make a listener
  // wait for the wrong signal.
  EXPECT_EQ(pool->FindSignal("Multicase.Start"), SignalMulticaseStart);
  EXPECT_EQ(pool->FindSignal("Discern.Start"), SignalDiscernStart);
  EXPECT_EQ(pool->FindSignal("ShowLoad.Start"), SignalShowLoadStart);
  EXPECT_GT(SignalMulticaseStart, 0);
  EXPECT_NE(SignalDiscernStart, SignalMulticaseStart);
  EXPECT_NE(SignalShowLoadStart, SignalDiscernStart);

  FinalizeEngineModule();
  EXPECT_EQ(EktoClient, nullptr);
  platform::FinalizeWorkerPool();
  const json requests = sim.Requests();
  // Exactly one request: making the client sends nothing, and the quit is not repeated.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/api/v1/client/quit");
  EXPECT_EQ(log.Lines(),
            QStringList({QStringLiteral("get Quit ..."), QStringLiteral("Quit Succ ")}));
}

}  // namespace
