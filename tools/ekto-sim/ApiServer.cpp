#include "ApiServer.h"

#include "platform/HttpServerSetup.h"

#include <QBuffer>
#include <QImage>

#include <stdexcept>

namespace ektosim {

using nlohmann::json;

namespace {

// Bytes that are not UTF-8 are replaced, since a plain dump() would throw on them. An API refusal
// keeps the HTTP status 200 and carries its code in "head".
void Reply(httplib::Response& res, const ojson& doc, int status = 200) {
  res.status = status;
  res.set_content(doc.dump(-1, ' ', false, ojson::error_handler_t::replace), "application/json");
}

// Does not throw: bad JSON gives a discarded value, for which is_object() is false. Callers must
// test that before they look at members.
json ParseBody(const std::string& body) { return json::parse(body, nullptr, false); }

// The name comes from the client. An absent parameter arrives as an empty text and is refused here
// too.
bool ValidShmName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

}  // namespace

// The three objects are held by reference and must outlive the server, whose handlers use them
// through `this`.
ApiServer::ApiServer(SimState& state, Blocks& blocks, Callbacks& callbacks)
    : state_(state), blocks_(blocks), callbacks_(callbacks) {
  // Dish pictures come up in Base64, several to a request.
  platform::PrepareHttpServer(server_, 64 * 1024 * 1024);
  auto api = [this](const httplib::Request& req, httplib::Response& res) { Api(req, res); };
  auto control = [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); };
  // All four methods lead to Api, so a wrong one is still recorded and can get the 405 in "head"
  // from Handle.
  server_.Get(R"(/api/v1/.*)", api);
  server_.Post(R"(/api/v1/.*)", api);
  server_.Put(R"(/api/v1/.*)", api);
  server_.Delete(R"(/api/v1/.*)", api);
  server_.Get(R"(/sim/.*)", control);
  server_.Post(R"(/sim/.*)", control);
  server_.Delete(R"(/sim/.*)", control);
  // Fills in only an empty body, so the text of a knob's status and the "unknown endpoint" answer
  // stay as they were set.
  server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content("not found", "text/plain");
  });
}

ApiServer::~ApiServer() { Stop(); }

// The bind happens on the caller's thread, so a failure is known at once and no thread is started
// for it. The thread does the accepting only.
int ApiServer::Start(uint16_t port) {
  const int bound = platform::BindHttpServer(server_, "127.0.0.1", port);
  if (bound < 0) return -1;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  return bound;
}

// stop() makes listen_after_bind() return, which lets the join end. A second call finds nothing to
// join, so the destructor may follow an explicit Stop(); it has to call it, as destroying a
// joinable std::thread ends the program.
void ApiServer::Stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

// Makes the picture from the id alone, so the same id gives the same pixels each time and nothing
// needs storing. The id is hashed with 32-bit FNV-1a, whose multiplication is meant to wrap.
std::string ApiServer::JpegFor(const std::string& id) {
  uint32_t h = 2166136261u;
  for (unsigned char c : id) h = (h ^ c) * 16777619u;
  QImage picture(320, 240, QImage::Format_RGB888);
  for (int y = 0; y < picture.height(); ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < picture.width(); ++x) {
      // The three low bytes of the hash set the base colour; red varies with x and green with y.
      // At x = 100, red is the low byte XOR 50. Halving keeps the largest x, 319, at 159 and so
      // within a byte.
      row[x * 3 + 0] = static_cast<uchar>((h & 0xff) ^ (x / 2));
      row[x * 3 + 1] = static_cast<uchar>(((h >> 8) & 0xff) ^ (y / 2));
      row[x * 3 + 2] = static_cast<uchar>((h >> 16) & 0xff);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 85);
  return Base64(bytes.toStdString());
}

// Runs with state_.m held by Api, so it may use the state freely but must not lock it again or
// wait. An Answer whose body stays null is sent without a "body" member.
ApiServer::Answer ApiServer::Handle(const std::string& method, const std::string& endpoint,
                                    const httplib::Request& req) {
  Answer a;
  // Clears the body, so a refusal cannot carry a half-made answer.
  auto refuse = [&](int code, const std::string& msg) {
    a.code = code;
    a.msg = msg;
    a.body = nullptr;
    return a;
  };
  const bool post = method == "POST";
  if (endpoint == "config/detect/register" || endpoint == "config/plate/register") {
    if (!post) return refuse(405, "POST expected");
    const json body = ParseBody(req.body);
    if (!body.is_object() || !body.contains("notify_url") || !body["notify_url"].is_string()) {
      return refuse(1, "notify_url missing");
    }
    // Both registrations share one client id, and the latest one stands. The two URLs are kept
    // apart.
    state_.clientId = body.value("client_id", std::string());
    (endpoint == "config/detect/register" ? state_.notifyUrl : state_.plateUrl) =
        body["notify_url"].get<std::string>();
    // Wakes whoever waits on the state's condition variable, now that a URL has changed.
    state_.cv.notify_all();
    a.body = {{"machine_uuid", state_.scenario.machineUuid}};
  } else if (endpoint == "config/menu/register") {
    if (!post) return refuse(405, "POST expected");
    const json body = ParseBody(req.body);
    if (!body.is_object() || !body.contains("menu_url") || !body["menu_url"].is_string()) {
      return refuse(1, "menu_url missing");
    }
    state_.menuUrl = body["menu_url"].get<std::string>();
    // The registration is answered at once; the menu work is only queued, with the scenario's
    // delay.
    callbacks_.QueueMenu(state_.scenario.menuFetchDelayMs);
  } else if (endpoint == "detect/hello") {
    if (!post) return refuse(405, "POST expected");
    a.body = {{"result", 0}};
  } else if (endpoint == "region/get") {
    a.body = {
        {"region", {{"x", 0}, {"y", 0}, {"w", state_.layout.width}, {"h", state_.layout.height}}}};
  } else if (endpoint == "router/page/meal") {
    // The meal page opens; nothing more to say.
  } else if (endpoint == "camera/get_frame_shm") {
    const std::string name = req.get_param_value("shm_name");
    if (!ValidShmName(name)) return refuse(1, "shm_name missing or invalid");
    try {
      // The block is provided before the answer names it, so a failure becomes refusal 2 and the
      // client gets no layout.
      blocks_.Provide(name);
    } catch (const std::exception& e) {
      return refuse(2, e.what());
    }
    const FrameLayout& l = state_.layout;
    // Tells the client where to find each part of a frame in the block: width and height as
    // two-byte fields at their offsets, then the pixels at three bytes each. The numbers come from
    // state_.layout, so a change of layout reaches the client through here.
    a.body = {{"ws_addr", "ws://127.0.0.1:" + std::to_string(state_.wsPort) + "/frames"},
              {"frame_width", l.width},
              {"frame_width_byte_size", 2},
              {"frame_width_byte_offset", l.widthAt},
              {"frame_height", l.height},
              {"frame_height_byte_size", 2},
              {"frame_height_byte_offset", l.heightAt},
              {"frame_offset", l.pixelsAt},
              {"frame_channel", "RGB"},
              {"frame_pixel_byte_size", 3},
              {"shm_name", name},
              {"shm_byte_size", l.BlockSize()}};
  } else if (endpoint == "detect/invoke_manual") {
    if (!post) return refuse(405, "POST expected");
    // `trayOn` may be -1, the value that /sim/tray stores when the tray is away. The 300 stands
    // where /sim/tray passes the tray's recogniseMs.
    callbacks_.QueueDiscern(state_.trayOn, 300);
  } else if (endpoint == "stat/service_status") {
    // Counted before the comparison: with notReadyPolls at 2, the first two polls answer false and
    // the third true.
    ++state_.polls;
    a.body = {{"detect_serivce_enable", state_.polls > state_.notReadyPolls}};
  } else if (endpoint == "food/collect") {
    if (!post) return refuse(405, "POST expected");
    ojson results = ojson::array();
    for (int i = 0; i < state_.collectCount; ++i) {
      // Numbers go on from the pictures collected so far. With collectCount at 2, the first
      // request gives c1 and c2, the next c3 and c4.
      const std::string id = "c" + std::to_string(state_.collected.size() + 1);
      state_.collected.push_back(id);
      results.push_back({{"resource_id", id}});
    }
    a.body = {{"results", std::move(results)}};
  } else if (endpoint.rfind("img/", 0) == 0) {
    const std::string id = endpoint.substr(4);
    // Only ids handed out by food/collect are served, although JpegFor could draw a picture for
    // any text.
    if (std::find(state_.collected.begin(), state_.collected.end(), id) == state_.collected.end()) {
      return refuse(1, "no such picture");
    }
    a.body = {
        {"result", {{"id", id}, {"mime", "image/jpeg"}, {"ext", "jpg"}, {"data", JpegFor(id)}}}};
  } else if (endpoint == "food/upsert/bybase64") {
    if (!post) return refuse(405, "POST expected");
    const json body = ParseBody(req.body);
    if (!body.is_object() || !body.contains("food_uuid") || !body.contains("food_imgs_base64") ||
        !body["food_imgs_base64"].is_array()) {
      return refuse(1, "food_uuid and food_imgs_base64 expected");
    }
    // An empty list resets the food's samples; pictures are added to them.
    const json& uuid = body["food_uuid"];
    // A food seen for the first time gets an empty list here. A uuid that is not a string is filed
    // under its JSON text, so 17 and "17" are the same food.
    std::vector<ojson>& samples =
        state_.foods[uuid.is_string() ? uuid.get<std::string>() : uuid.dump()];
    if (body["food_imgs_base64"].empty()) samples.clear();
    for (const json& picture : body["food_imgs_base64"]) {
      // Goes through text because the parsed body and the stored samples are different JSON types.
      samples.push_back(ojson::parse(picture.dump()));
    }
    // Counts the pictures of this request, not all the samples the food now has.
    a.body = {{"imgs_update_number", body["food_imgs_base64"].size()}};
  } else if (endpoint == "client/quit") {
    // The engine goes on running for the next client.
  } else {
    // Api recognises this refusal by its code and exact message and turns it into a plain HTTP
    // 404; change the text in both places.
    return refuse(404, "unknown endpoint");
  }
  return a;
}

void ApiServer::Api(const httplib::Request& req, httplib::Response& res) {
  RequestRecord record;
  record.method = req.method;
  record.target = req.target;
  record.version = req.version;
  for (const auto& [name, value] : req.headers) {
    // The HTTP library adds these four entries itself; they were not sent by the client.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    record.headers.emplace_back(name, value);
  }
  record.body = req.body;
  // The endpoint is the path under /api/v1/; the picture ids go as one
  // endpoint "img".
  std::string endpoint = req.path.substr(std::string("/api/v1/").size());
  const std::string knobKey = endpoint.rfind("img/", 0) == 0 ? "img" : endpoint;

  std::optional<Knob> knob;
  {
    // A short lock of its own: the knob is copied and the mutex released before the delay, so
    // other requests and the controls go on meanwhile. Knobs changed during the wait do not affect
    // this request.
    std::lock_guard guard(state_.m);
    record.startMs = state_.NowMs();
    knob = state_.TakeKnob(knobKey);
  }
  if (knob && knob->delayMs > 0) state_.Sleep(knob->delayMs);

  std::unique_lock lock(state_.m);
  // The first match wins: a status, then a fixed text, then a code other than 0. In these three
  // cases Handle does not run.
  if (knob && knob->status != 0) {
    res.status = knob->status;
    res.set_content(knob->statusBody, "text/plain");
  } else if (knob && knob->text) {
    res.set_content(*knob->text, "text/plain");
  } else if (knob && knob->code && *knob->code != 0) {
    // A refusal changes nothing in the engine.
    ojson doc;
    doc["head"] = {{"code", *knob->code}, {"msg", knob->msg.value_or("refused")}};
    if (knob->body) doc["body"] = *knob->body;
    Reply(res, doc);
  } else {
    Answer a = Handle(req.method, endpoint, req);
    if (a.code == 404 && a.body.is_null() && a.msg == "unknown endpoint") {
      res.status = 404;
      res.set_content("unknown endpoint", "text/plain");
    } else {
      ojson doc;
      ojson head = {{"code", a.code}, {"msg", a.msg}};
      // Only 0 can arrive here, as other codes were answered above. It makes even a refusal from
      // Handle report code 0.
      if (knob && knob->code) head["code"] = *knob->code;
      if (knob && knob->msg) head["msg"] = *knob->msg;
      if (knob && knob->body) a.body = *knob->body;
      // Merging comes after the replacement, so a knob can use both. Only top-level members are
      // laid over: {"result": 0} merged with {"result": 1, "x": 2} gives {"result": 1, "x": 2},
      // while a nested object is replaced whole.
      if (knob && knob->merge) {
        if (!a.body.is_object()) a.body = ojson::object();
        for (const auto& [key, value] : knob->merge->items()) a.body[key] = value;
      }
      if (!(knob && knob->noHead)) doc["head"] = head;
      if (!a.body.is_null() && !(knob && knob->noBody)) doc["body"] = a.body;
      Reply(res, doc);
    }
  }
  record.endMs = state_.NowMs();
  // Recorded when finished, so a delayed request is listed after a quicker one that came later;
  // "start_ms" shows the order of arrival.
  state_.requests.push_back(std::move(record));
}

// Holds the state's mutex throughout, so an API request sees a change whole or not at all. A known
// path with the wrong method ends in the 404 at the bottom.
void ApiServer::Control(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  std::lock_guard guard(state_.m);
  if (path == "/sim/requests" && req.method == "GET") {
    ojson list = ojson::array();
    for (const RequestRecord& r : state_.requests) {
      ojson headers = ojson::object();
      // Of a header sent twice, the last value is shown.
      for (const auto& [name, value] : r.headers) headers[name] = value;
      // "body_base64" keeps the exact bytes, whereas in "body" those that are not UTF-8 are
      // replaced when the reply is written.
      list.push_back({{"method", r.method},
                      {"path", r.target},
                      {"version", r.version},
                      {"headers", std::move(headers)},
                      {"body", r.body},
                      {"body_base64", Base64(r.body)},
                      {"start_ms", r.startMs},
                      {"end_ms", r.endMs}});
    }
    Reply(res, ojson{{"requests", std::move(list)}});
  } else if (path == "/sim/requests" && req.method == "DELETE") {
    state_.requests.clear();
    Reply(res, ojson{{"ok", true}});
  } else if (path == "/sim/knobs" && req.method == "POST") {
    const json doc = ParseBody(req.body);
    if (!doc.is_object()) {
      Reply(res, ojson{{"error", "a JSON object of endpoint: knob expected"}}, 400);
      return;
    }
    try {
      // All knobs are parsed before any is stored, so one bad knob leaves the old set as it was. A
      // null becomes an empty optional, which removes the endpoint's knob.
      std::map<std::string, std::optional<Knob>> parsed;
      for (const auto& [endpoint, knobJson] : doc.items()) {
        parsed[endpoint] =
            knobJson.is_null() ? std::nullopt : std::optional<Knob>(ParseKnob(knobJson));
      }
      for (auto& [endpoint, knob] : parsed) {
        if (knob) {
          // Replaces the endpoint's earlier knob whole; members left out are not carried over.
          state_.knobs[endpoint] = *knob;
        } else {
          state_.knobs.erase(endpoint);
        }
      }
    } catch (const std::exception& e) {
      Reply(res, ojson{{"error", e.what()}}, 400);
      return;
    }
    Reply(res, ojson{{"ok", true}});
  } else if (path == "/sim/knobs" && req.method == "DELETE") {
    state_.knobs.clear();
    Reply(res, ojson{{"ok", true}});
  } else if (path == "/sim/state" && req.method == "GET") {
    Reply(res, ojson{{"client_id", state_.clientId},
                     {"notify_url", state_.notifyUrl},
                     {"plate_url", state_.plateUrl},
                     {"menu_url", state_.menuUrl},
                     {"polls", state_.polls},
                     {"frames", state_.frames},
                     {"freeze", state_.freeze},
                     {"tray", state_.trayOn},
                     {"ws_port", state_.wsPort},
                     {"shm_names", blocks_.Names()}});
  } else if (path == "/sim/callbacks" && req.method == "GET") {
    ojson list = ojson::array();
    for (const CallbackRecord& c : state_.callbacks) {
      list.push_back({{"kind", c.kind},
                      {"url", c.url},
                      {"body", c.body},
                      {"status", c.status},
                      {"reply", c.reply},
                      {"error", c.error},
                      {"at_ms", c.atMs}});
    }
    Reply(res, ojson{{"callbacks", std::move(list)}});
  } else if (path == "/sim/foods" && req.method == "GET") {
    ojson foods = ojson::object();
    for (const auto& [uuid, samples] : state_.foods) foods[uuid] = samples;
    Reply(res, ojson{{"foods", std::move(foods)}});
  } else if (path == "/sim/collect" && req.method == "POST") {
    const json doc = ParseBody(req.body);
    // The type is tested before the value is read. A count of 0 is allowed and makes food/collect
    // answer with an empty list.
    if (!doc.is_object() || !doc.contains("count") || !doc["count"].is_number_integer() ||
        doc["count"].get<int>() < 0) {
      Reply(res, ojson{{"error", "{\"count\": n >= 0} expected"}}, 400);
      return;
    }
    state_.collectCount = doc["count"].get<int>();
    Reply(res, ojson{{"count", state_.collectCount}});
  } else if (path == "/sim/tray" && req.method == "POST") {
    const json doc = ParseBody(req.body);
    const int trays = static_cast<int>(state_.scenario.trays.size());
    // "away" is looked at first and wins when a tray is given as well.
    if (doc.is_object() && doc.value("away", false)) {
      state_.trayOn = -1;
      callbacks_.QueuePlate("1", 0);
    } else if (doc.is_object() && doc.contains("tray") && doc["tray"].is_number_integer() &&
               doc["tray"].get<int>() >= 0 && doc["tray"].get<int>() < trays) {
      const int tray = doc["tray"].get<int>();
      state_.trayOn = tray;
      // The plate message is queued before the recognition, which carries the tray's own time. A
      // tray put down gives "0", one taken away "1".
      callbacks_.QueuePlate("0", 0);
      callbacks_.QueueDiscern(tray, state_.scenario.trays[static_cast<size_t>(tray)].recogniseMs);
    } else {
      Reply(res, ojson{{"error", "{\"tray\": <index of a scenario tray>} or {\"away\": true}"}}, 400);
      return;
    }
    Reply(res, ojson{{"tray", state_.trayOn}});
  } else if (path == "/sim/post" && req.method == "POST") {
    const json doc = ParseBody(req.body);
    const std::string kind = doc.is_object() ? doc.value("kind", std::string()) : std::string();
    std::string body;
    // Tells an empty body, which may be sent, from a missing one, which is refused. When both
    // forms are given, "body" is used; "body_base64" allows bytes that a JSON string cannot hold.
    bool given = false;
    if (doc.is_object() && doc.contains("body") && doc["body"].is_string()) {
      body = doc["body"].get<std::string>();
      given = true;
    } else if (doc.is_object() && doc.contains("body_base64") && doc["body_base64"].is_string()) {
      body = DecodeBase64(doc["body_base64"].get<std::string>());
      given = true;
    }
    if ((kind != "plate" && kind != "discern") || !given) {
      Reply(res, ojson{{"error", "{\"kind\": \"plate\"|\"discern\", \"body\" or \"body_base64\"} expected"}}, 400);
      return;
    }
    callbacks_.QueueRaw(kind, body);
    Reply(res, ojson{{"ok", true}});
  } else if (path == "/sim/frames" && req.method == "POST") {
    const json doc = ParseBody(req.body);
    // Without "freeze" the request changes nothing and just reports the current values.
    if (doc.is_object() && doc.contains("freeze")) state_.freeze = doc["freeze"].get<bool>();
    Reply(res, ojson{{"freeze", state_.freeze}, {"frames", state_.frames}});
  } else {
    Reply(res, ojson{{"error", "unknown control endpoint"}}, 404);
  }
}

}  // namespace ektosim
