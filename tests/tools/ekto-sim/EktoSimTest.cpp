// The simulator on its own: what the other tests rely on it to do.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWebSocket>

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "EktoSimHarness.h"
#include "platform/HttpServerSetup.h"
#include "platform/SharedMemoryView.h"

using nlohmann::json;

namespace {

// A status of 0 with an empty body means that no reply came.
struct RawReply {
  int status = 0;
  std::string body;
};

// Sends one request over a new connection. A method other than GET goes out as POST with `body` as
// JSON; a GET ignores `body`. After a failed exchange json::parse throws on the empty body.
RawReply Fetch(EktoSim& sim, const std::string& method, const std::string& path,
               const std::string& body = "{}") {
  httplib::Client client("127.0.0.1", sim.Port());
  client.set_read_timeout(20, 0);
  auto r = method == "GET" ? client.Get(path.c_str())
                           : client.Post(path.c_str(), body, "application/json");
  if (!r) return {};
  return {r->status, r->body};
}

// A callback server of the kind the checkout and the main menu run.
class Receiver {
 public:
  // Binding happens before the thread starts, so `port_` is set and Url() is usable once the
  // constructor returns. The route is in place by then too, so no request meets a server without
  // its handler.
  Receiver() {
    auto take = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(m_);
      // The handler runs on a server thread while the test polls Got(), hence the lock. The order
      // of arrival is kept, and the scenario test checks it.
      got_.push_back({req.path, req.body});
      // The menu fetch gets a JSON answer; a test below compares the simulator's record of it with
      // this exact text.
      if (req.path == "/getmenu") {
        res.set_content(R"({"head":{"code":0,"msg":"ok"},"body":[]})", "application/json");
      }
    };
    platform::PrepareHttpServer(server_);
    server_.Post(R"(/.*)", take);
    port_ = platform::BindHttpServer(server_, "127.0.0.1", 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Receiver() {
    // listen_after_bind() returns only after stop(), so the join must come second. It also has to
    // end before `m_` and `got_` are destroyed, since the handler uses them.
    server_.stop();
    thread_.join();
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::pair<std::string, std::string>> Got() {
    std::lock_guard guard(m_);
    return got_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::pair<std::string, std::string>> got_;
};

// Points both callbacks at one receiver, on different paths: recognition results go to /discern
// and tray notices to /plate, which is how a test tells them apart.
void Register(EktoSim& sim, const Receiver& receiver) {
  ASSERT_EQ(Fetch(sim, "POST", "/api/v1/config/detect/register",
                  json{{"client_id", "00001"}, {"notify_url", receiver.Url("/discern")}}.dump())
                .status,
            200);
  ASSERT_EQ(Fetch(sim, "POST", "/api/v1/config/plate/register",
                  json{{"client_id", "00001"}, {"notify_url", receiver.Url("/plate")}}.dump())
                .status,
            200);
}

}  // namespace

TEST(EktoSim, StopsOnSigtermAndRemovesItsBlock) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  const QString name = UniqueShmName();
  // Asking for frames creates the block under the given name. The views below are temporaries, so
  // the test holds none open across Stop().
  ASSERT_EQ(Fetch(sim, "GET", "/api/v1/camera/get_frame_shm?shm_name=" + name.toStdString()).status,
            200);
  EXPECT_TRUE(platform::SharedMemoryView(name).IsOpen());
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(platform::SharedMemoryView(name).IsOpen());
}

// Started() and Port() still work in this mode, so a client can be aimed at a port where the
// connection itself fails, not the reply.
TEST(EktoSim, NotListeningHoldsAPortThatRefuses) {
  EktoSim sim({QStringLiteral("--not-listening")});
  ASSERT_TRUE(sim.Started());
  httplib::Client client("127.0.0.1", sim.Port());
  auto r = client.Get("/api/v1/stat/service_status");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), httplib::Error::Connection);
}

// With a count of 2 the first two polls report false and the third true: each poll uses up one.
TEST(EktoSim, StatePollsNotReadyAsConfigured) {
  EktoSim sim({QStringLiteral("--not-ready"), QStringLiteral("2")});
  ASSERT_TRUE(sim.Started());
  std::vector<bool> seen;
  for (int i = 0; i < 3; ++i) {
    const json reply = json::parse(Fetch(sim, "GET", "/api/v1/stat/service_status").body);
    seen.push_back(reply["body"]["detect_serivce_enable"].get<bool>());
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true}));
}

// One fault: `knob` is the JSON text given for detect/hello, and `body` is compared as text, so
// key order and spacing count.
struct KnobCase {
  const char* name;
  const char* knob;
  int status;
  const char* body;  // exact reply text
};

void PrintTo(const KnobCase& c, std::ostream* os) { *os << c.name; }

class EktoSimKnobs : public testing::TestWithParam<KnobCase> {};

TEST_P(EktoSimKnobs, ReplyOfTheEndpoint) {
  const KnobCase& c = GetParam();
  // The knob is set on the command line as endpoint=JSON, with the endpoint named without its
  // /api/v1/ prefix, and is in force from the first request.
  EktoSim sim(
      {QStringLiteral("--knob"), QStringLiteral("detect/hello=") + QString::fromUtf8(c.knob)});
  ASSERT_TRUE(sim.Started());
  const RawReply r = Fetch(sim, "POST", "/api/v1/detect/hello", R"({"client_id": "1"})");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.body, c.body);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, EktoSimKnobs,
    testing::Values(
        KnobCase{"none", "{}", 200, R"({"head":{"code":0,"msg":"ok"},"body":{"result":0}})"},
        KnobCase{"code", R"({"code":-3,"msg":"busy"})", 200, R"({"head":{"code":-3,"msg":"busy"}})"},
        KnobCase{"no_head", R"({"no_head":true})", 200, R"({"body":{"result":0}})"},
        KnobCase{"no_body", R"({"no_body":true})", 200, R"({"head":{"code":0,"msg":"ok"}})"},
        KnobCase{"body", R"({"body":{"result":1}})", 200,
                 R"({"head":{"code":0,"msg":"ok"},"body":{"result":1}})"},
        KnobCase{"merge", R"({"merge":{"extra":"x"}})", 200,
                 R"({"head":{"code":0,"msg":"ok"},"body":{"result":0,"extra":"x"}})"},
        KnobCase{"text", R"({"text":"<html>busy</html>"})", 200, "<html>busy</html>"},
        KnobCase{"status404", R"({"status":404,"status_body":"no hello here"})", 404,
                 "no hello here"},
        KnobCase{"status500", R"({"status":500,"status_body":"engine fault"})", 500,
                 "engine fault"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(EktoSim, KnobForSomeRequestsOnlyAndDelay) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  // `times` 1 spends the code 9 on the first region/get, so the second one answers 0 again.
  sim.SetKnobs(
      {{"region/get", {{"code", 9}, {"times", 1}}}, {"router/page/meal", {{"delay_ms", 600}}}});
  EXPECT_EQ(json::parse(Fetch(sim, "GET", "/api/v1/region/get").body)["head"]["code"], 9);
  EXPECT_EQ(json::parse(Fetch(sim, "GET", "/api/v1/region/get").body)["head"]["code"], 0);
  Fetch(sim, "GET", "/api/v1/router/page/meal");
  const json requests = sim.Requests();
  // Three, not more: calls under /sim/ are not recorded, so the meal page is entry 2 after the two
  // region requests.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_GE(requests[2]["end_ms"].get<int>() - requests[2]["start_ms"].get<int>(), 600);
}

TEST(EktoSim, RecordsMethodPathAndRawBody) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  // The last three bytes of the value form one UTF-8 character; decoding the recorded base64 shows
  // that the body is kept byte for byte.
  const std::string body = "{\"client_id\": \"\xe9\x97\xa8\"}";
  Fetch(sim, "POST", "/api/v1/detect/hello", body);
  Fetch(sim, "GET", "/api/v1/camera/get_frame_shm?shm_name=" + UniqueShmName().toStdString());
  const json requests = sim.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/api/v1/detect/hello");
  EXPECT_EQ(DecodeBase64(requests[0]["body_base64"]), body);
  EXPECT_EQ(requests[1]["method"], "GET");
  EXPECT_TRUE(requests[1]["path"].get<std::string>().starts_with(
      "/api/v1/camera/get_frame_shm?shm_name=smvt"));
  sim.ClearRequests();
  EXPECT_TRUE(sim.Requests().empty());
}

TEST(EktoSim, BlockLayoutAndNotices) {
  // The layout option lists width offset, height offset and pixel offset. Height comes before
  // width in this block, so a reader has to use the offsets in the reply.
  EktoSim sim({QStringLiteral("--frame-size"), QStringLiteral("64x48"),
               QStringLiteral("--frame-layout"), QStringLiteral("10,4,16"),
               QStringLiteral("--frame-interval-ms"), QStringLiteral("20")});
  ASSERT_TRUE(sim.Started());
  const QString name = UniqueShmName();
  const json reply = json::parse(
      Fetch(sim, "GET", "/api/v1/camera/get_frame_shm?shm_name=" + name.toStdString()).body);
  const json& b = reply["body"];
  EXPECT_EQ(b["frame_width_byte_offset"], 10);
  EXPECT_EQ(b["frame_height_byte_offset"], 4);
  EXPECT_EQ(b["frame_offset"], 16);
  EXPECT_EQ(b["shm_name"], name.toStdString());
  EXPECT_EQ(b["shm_byte_size"], 16 + 64 * 48 * 3);

  QWebSocket ws;
  QStringList texts;
  QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString& t) { texts << t; });
  ws.open(QUrl(QString::fromStdString(b["ws_addr"].get<std::string>())));
  // The socket's signals arrive only while this thread runs its event loop, which SpinUntil does.
  // The first notice carries the block size as text: 16 + 9216 = 9232.
  ASSERT_TRUE(SpinUntil([&] { return texts.size() >= 3; }, 10000));
  EXPECT_EQ(texts[0], QString::number(16 + 64 * 48 * 3));

  platform::SharedMemoryView view(name);
  ASSERT_TRUE(view.IsOpen());
  ASSERT_EQ(view.Size(), size_t{16 + 64 * 48 * 3});
  const unsigned char* p = view.Data();
  // Width and height are two bytes each, high byte first: 64 is stored as 0, 64.
  EXPECT_EQ(p[10] * 256 + p[11], 64);
  EXPECT_EQ(p[4] * 256 + p[5], 48);
}

TEST(EktoSim, FrozenPictureStaysWhileNoticesGoOn) {
  EktoSim sim({QStringLiteral("--frame-size"), QStringLiteral("32x24"),
               QStringLiteral("--frame-interval-ms"), QStringLiteral("10")});
  ASSERT_TRUE(sim.Started());
  const QString name = UniqueShmName();
  const json b =
      json::parse(Fetch(sim, "GET", "/api/v1/camera/get_frame_shm?shm_name=" + name.toStdString())
                      .body)["body"];
  platform::SharedMemoryView view(name);
  ASSERT_TRUE(view.IsOpen());
  // Copies the picture out of the shared block, so that two moments can be compared. Without a
  // --frame-layout option the pixels begin at byte 6, and 32 * 24 * 3 gives 2304 bytes.
  auto pixels = [&] {
    return std::string(reinterpret_cast<const char*>(view.Data()) + 6, 32 * 24 * 3);
  };
  ASSERT_TRUE(SpinUntil([&] { return sim.Get("/sim/state")["frames"].get<int>() >= 2; }, 10000));
  const std::string before = pixels();
  // Proves that the picture changes by itself; otherwise the comparison at the end would also hold
  // for a picture that never moved.
  ASSERT_TRUE(SpinUntil([&] { return pixels() != before; }, 5000)) << "the picture moves";
  sim.Post("/sim/frames", {{"freeze", true}});
  // Taken after the freeze request has been answered, so at least five notices pass between this
  // copy and the last one.
  const std::string frozen = pixels();
  QWebSocket ws;
  int notices = 0;
  QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString&) { ++notices; });
  ws.open(QUrl(QString::fromStdString(b["ws_addr"].get<std::string>())));
  ASSERT_TRUE(SpinUntil([&] { return notices >= 5; }, 10000));
  EXPECT_EQ(pixels(), frozen);
}

TEST(EktoSim, ScenarioPostsTrayNoticesAndResults) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("s.json"));
  {
    // The inner block closes the file, and so flushes it, before the simulator reads it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"machine_uuid":"m-1","start_delay_ms":0,"loop":false,"trays":[
      {"idle_ms":50,"recognise_ms":50,"stay_ms":50,"dishes":[
        {"resource_id":"r1","region":{"x":0.1,"y":0.2,"w":0.3,"h":0.4},"registered":true,
         "top1_reliable":false,
         "top":[{"food_uuid":"b8c37e33-defd-e51c-f91e-1e03e516","food_name":"红烧肉",
                 "food_price":18.5,"score":0.93}]}]}]})");
  }
  // Declared before the simulator and so destroyed after it: the callback addresses stay served
  // until the child process has been stopped.
  Receiver receiver;
  EktoSim sim({QStringLiteral("--scenario"), file});
  ASSERT_TRUE(sim.Started());
  Register(sim, receiver);
  ASSERT_TRUE(SpinUntil([&] { return receiver.Got().size() >= 3; }, 10000));
  const auto got = receiver.Got();
  // One tray gives three posts: down, result, up. With `loop` false no second round follows, so an
  // exact count holds.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, "/plate");
  EXPECT_EQ(got[1].first, "/discern");
  EXPECT_EQ(got[2].first, "/plate");
  const json down = json::parse(got[0].second);
  // The status is a string, "0" for the tray put down and "1" for the tray taken away.
  EXPECT_EQ(down["plate_status"], "0");
  EXPECT_EQ(down["machine_uuid"], "m-1");
  EXPECT_EQ(json::parse(got[2].second)["plate_status"], "1");
  // The engine writes its results indented with Windows line ends.
  EXPECT_NE(got[1].second.find("\r\n  "), std::string::npos);
  const json result = json::parse(got[1].second)["results"][0];
  EXPECT_EQ(result["resource_id"], "r1");
  EXPECT_DOUBLE_EQ(result["region"]["h"].get<double>(), 0.4);
  EXPECT_EQ(result["registered"], true);
  EXPECT_EQ(result["top1_reliable"], false);
  EXPECT_EQ(result["top"][0]["food_name"], "红烧肉");
  EXPECT_DOUBLE_EQ(result["top"][0]["food_price"].get<double>(), 18.5);
  EXPECT_DOUBLE_EQ(result["top"][0]["score"].get<double>(), 0.93);
}

TEST(EktoSim, FetchesTheMenuAndAnswersManualRecognition) {
  Receiver receiver;
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  Register(sim, receiver);
  ASSERT_EQ(Fetch(sim, "POST", "/api/v1/config/menu/register",
                  json{{"client_id", "1"}, {"menu_url", receiver.Url("/getmenu")}}.dump())
                .status,
            200);
  ASSERT_EQ(Fetch(sim, "POST", "/api/v1/detect/invoke_manual", "").status, 200);
  // Two callbacks are due, the menu fetch and the result of the manual recognition. Their order is
  // left open, so the loop below sorts them by `kind`.
  ASSERT_TRUE(SpinUntil([&] { return sim.Callbacks().size() >= 2; }, 10000));
  const json callbacks = sim.Callbacks();
  json menu, discern;
  for (const json& c : callbacks) (c["kind"] == "menu" ? menu : discern) = c;
  EXPECT_EQ(menu["url"], receiver.Url("/getmenu"));
  const json asked = json::parse(menu["body"].get<std::string>());
  EXPECT_TRUE(asked.contains("machine_uuid"));
  EXPECT_TRUE(asked.contains("special"));
  EXPECT_EQ(menu["reply"], R"({"head":{"code":0,"msg":"ok"},"body":[]})");
  // No tray on the counter: the manual recognition finds nothing.
  EXPECT_EQ(json::parse(discern["body"].get<std::string>())["results"], json::array());
}

TEST(EktoSim, TheSampleCanteenLoads) {
  // VELMORA_TEST_SOURCE has to name a directory that sits next to tools/, as the sample is looked
  // up relative to it.
  const QString sample = QString::fromLocal8Bit(qgetenv("VELMORA_TEST_SOURCE")) +
                         QStringLiteral("/../tools/ekto-sim/scenarios/canteen.json");
  ASSERT_TRUE(QFile::exists(sample)) << sample.toStdString();
  EktoSim sim({QStringLiteral("--scenario"), sample});
  ASSERT_TRUE(sim.Started()) << "the sample scenario is read without fault";
  EXPECT_EQ(sim.Get("/sim/state")["tray"], -1);
}

TEST(EktoSim, AKnobCanLetRequestsPassFirst) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  // The knob skips two requests, applies to one and is then spent, which gives 0, 0, 7, 0.
  sim.SetKnobs({{"region/get", {{"code", 7}, {"after", 2}, {"times", 1}}}});
  std::vector<int> codes;
  for (int i = 0; i < 4; ++i) {
    codes.push_back(
        json::parse(Fetch(sim, "GET", "/api/v1/region/get").body)["head"]["code"].get<int>());
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 7, 0}));
}

TEST(EktoSim, KeepsTheSamplesItIsGivenPerFood) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  const auto upsert = [&](const std::string& uuid, const json& pictures) {
    return Fetch(sim, "POST", "/api/v1/food/upsert/bybase64",
                 json{{"food_uuid", uuid}, {"food_imgs_base64", pictures}}.dump());
  };
  // Lists are added to what the food already has: a, then b and c, make a, b, c. json::array() is
  // spelled out because a bare {} would become null.
  upsert("g-1", json::array({"a"}));
  upsert("g-1", json::array({"b", "c"}));
  upsert("g-2", json::array({"x"}));
  EXPECT_EQ(sim.Get("/sim/foods")["foods"], (json{{"g-1", {"a", "b", "c"}}, {"g-2", {"x"}}}));
  // An empty list starts the food over; a refused upsert changes nothing.
  upsert("g-1", json::array());
  upsert("g-1", json::array({"d"}));
  sim.SetKnobs({{"food/upsert/bybase64", {{"code", 3}}}});
  // Without the refusal this empty list would clear g-2; the code 3 makes the simulator leave x in
  // place.
  upsert("g-2", json::array());
  EXPECT_EQ(sim.Get("/sim/foods")["foods"], (json{{"g-1", {"d"}}, {"g-2", {"x"}}}));
}

TEST(EktoSim, CollectsAsManyPicturesAsItIsToldAndServesEach) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  ASSERT_EQ(sim.Post("/sim/collect", {{"count", 12}})["count"], 12);
  const json reply = json::parse(Fetch(sim, "POST", "/api/v1/food/collect").body);
  ASSERT_EQ(reply["body"]["results"].size(), 12u);
  std::set<std::string> ids;
  // Each id from the collect reply must fetch a picture. The set drops repeats, so twelve entries
  // at the end mean twelve different ids.
  for (const json& r : reply["body"]["results"]) {
    const std::string id = r["resource_id"].get<std::string>();
    ids.insert(id);
    const json picture = json::parse(Fetch(sim, "GET", "/api/v1/img/" + id).body);
    EXPECT_EQ(picture["head"]["code"], 0) << id;
    EXPECT_EQ(DecodeBase64(picture["body"]["result"]["data"].get<std::string>()).substr(0, 2),
              "\xFF\xD8");
  }
  EXPECT_EQ(ids.size(), 12u);
  sim.Post("/sim/collect", {{"count", 0}});
  EXPECT_EQ(json::parse(Fetch(sim, "POST", "/api/v1/food/collect").body)["body"]["results"],
            json::array());
}
