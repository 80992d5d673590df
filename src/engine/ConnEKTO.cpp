/*
 * Talks to a recognition engine on the same machine in two ways: JSON requests over HTTP, and a
 * WebSocket whose text messages announce camera pictures lying in shared memory. Getframeshm
 * stores the socket address and the layout of the memory block, WSConn opens the socket, and
 * FrameNotice then queues DoShareMemory on the worker pool to copy a picture into FrameBitmap and
 * raise a signal. FrameLock guards the layout, the memory view and the picture, which the socket's
 * side and the pool's side share. Getframeshm therefore has to succeed before WSConn, and Stop has
 * to finish before the object goes. The functions at the end create and destroy the one shared
 * client.
 */
#include "engine/ConnEKTO.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "Public/LogUtils.h"
#include "engine/EktoReply.h"
#include "platform/WorkerPool.h"

using nlohmann::json;

// Owned by this module: null until InitEngineModule and again from FinalizeEngineModule on, so a
// user has to expect null.
TEKTO* EktoClient = nullptr;
// The three signal numbers stay 0 until InitEngineModule registers their names with the pool.
int SignalMulticaseStart = 0;
int SignalDiscernStart = 0;
int SignalShowLoadStart = 0;

using namespace ekto_reply;

namespace {

// ---- writing the request bodies ----

// A value as it stands inside a JSON string: quotes, backslashes and control
// characters escaped; ordinary ids and addresses come out unchanged.
QByteArray JsonEscaped(const QString& value) {
  // The library does the escaping by writing the value as a complete JSON string. The replace
  // handler puts a substitute character for invalid UTF-8 instead of throwing, and non-ASCII text
  // stays UTF-8.
  const std::string quoted =
      json(value.toStdString()).dump(-1, ' ', false, json::error_handler_t::replace);
  // Cuts off the quotes the library puts round the string, as the callers write their own. Even an
  // empty value comes as two quotes, so size() - 2 cannot go below 0.
  return QByteArray::fromStdString(quoted.substr(1, quoted.size() - 2));
}

QString Code(int code) { return QString::number(code); }

}  // namespace

// A null pool means the process-wide one. The block name is "sm" and six digits, 42 giving
// sm000042; Getframeshm sends this name to the engine and OpenView opens the block by it, so it
// must stay the same for the life of the object.
TEKTO::TEKTO(uint16_t enginePort, platform::WorkerPool* pool)
    : EngineIP(QStringLiteral("127.0.0.1")),
      EnginePort(enginePort),
      CallbackIP(QStringLiteral("127.0.0.1")),
      NotifyPort(kNotifyPort),
      MenuPort(kMenuPort),
      ShmName(QString::asprintf("sm%.6d", QRandomGenerator::global()->bounded(999999))),
      pool_(pool != nullptr ? pool : platform::Workers()) {
  // Checked before the socket is allocated: a constructor that throws gets no destructor call, so
  // a socket made earlier would leak.
  if (pool_ == nullptr)
    throw std::logic_error("the worker pool must exist before the engine client");
  multicaseSignal_ = pool_->RegisterSignal("Multicase.Start");

  // The socket has no parent and is deleted in the destructor. It is the parent of both timers and
  // the context of every connection below, so deleting it ends them too.
  WSClient = new QWebSocket();
  wsConnectTimer_ = new QTimer(WSClient);
  wsConnectTimer_->setSingleShot(true);
  QObject::connect(wsConnectTimer_, &QTimer::timeout, WSClient,
                   [this] { WsFailed(QStringLiteral("no connection within the time-out")); });
  wsRetryTimer_ = new QTimer(WSClient);
  wsRetryTimer_->setSingleShot(true);
  QObject::connect(wsRetryTimer_, &QTimer::timeout, WSClient, [this] { WsRetry(); });
  QObject::connect(WSClient, &QWebSocket::connected, WSClient, [this] {
    LogStep(QStringLiteral("# WebSocket connected"));
    WsConnected();
  });
  QObject::connect(WSClient, &QWebSocket::disconnected, WSClient, [this] {
    LogStep(QStringLiteral("# WebSocket disconnected"));
    WsFailed(QStringLiteral("disconnected"));
  });
  // One lost connection can raise both this signal and disconnected. WsFailed acts on the first
  // and ignores the second, because the phase has changed by then.
  QObject::connect(WSClient, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), WSClient,
                   [this] {
                     LogStep(QStringLiteral("# WebSocket error: ") + WSClient->errorString());
                     WsFailed(WSClient->errorString());
                   });
  QObject::connect(
      WSClient, &QWebSocket::textMessageReceived, WSClient, [this](const QString& text) {
        // An exception must not pass out of a slot into Qt's event loop, so it ends here as a log
        // line and the next message is handled as usual.
        try {
          FrameNotice(text);
        } catch (const std::exception& e) {
          LogStep(QStringLiteral("# WebSocket exception: ") + QString::fromUtf8(e.what()));
        }
      });
}

// Stop comes first because it waits for the jobs that use this object. The signals are cut before
// abort(), which can itself emit disconnected and would call back into an object being destroyed.
// Both timers go with the socket, their parent, so their pointers are only cleared.
TEKTO::~TEKTO() {
  Stop();
  if (WSClient != nullptr) {
    wsConnectTimer_ = nullptr;
    wsRetryTimer_ = nullptr;
    QObject::disconnect(WSClient, nullptr, nullptr, nullptr);
    WSClient->abort();
    delete WSClient;
    WSClient = nullptr;
  }
}

// The path is inserted as it stands; a caller that puts foreign text into it has to percent-encode
// that text first, as Getframeshm and GetImg do.
QString TEKTO::Url(const QString& path) const {
  return QStringLiteral("http://") + EngineIP + u':' + QString::number(EnginePort) +
         QStringLiteral("/api/v1/") + path;
}

// Clock, when set, replaces the platform's tick count. Every interval in the frame code is
// measured with this one source, so its unit must match the k...Ticks constants.
int64_t TEKTO::Now() const { return Clock ? Clock() : platform::TickNow(); }

void TEKTO::LogStep(const QString& text) {
  if (!text.isEmpty()) WriteLog(LOG_MSG, text);
}

// True means only that the HTTP exchange ended with a status from 200 to 299. The engine reports
// its own errors inside such a reply, so callers still have to check the envelope's code. On
// failure reply is left untouched and the body goes into the log, alone for status 500 and with
// the status in front otherwise.
bool TEKTO::PostJson(const QString& url, const QByteArray& body, QString& reply) {
  const TEktoHttp::Reply r = HttpPost.Post(url.toUtf8(), body);
  if (r.status < 200 || r.status > 299) {
    const QString text = r.status == 500
                             ? QString::fromUtf8(r.body)
                             : QStringLiteral("ErrorCode :") + QString::number(r.status) +
                                   QStringLiteral(" - Message:") + QString::fromUtf8(r.body);
    LogStep(QStringLiteral(" EKTO http post Err ... ") + text + u' ');
    return false;
  }
  reply = QString::fromUtf8(r.body);
  return true;
}

// Same rules as PostJson, for requests without a body.
bool TEKTO::GetJson(const QString& url, QString& reply) {
  const TEktoHttp::Reply r = HttpGet.Get(url.toUtf8());
  if (r.status < 200 || r.status > 299) {
    const QString text = r.status == 500
                             ? QString::fromUtf8(r.body)
                             : QStringLiteral("ErrorCode :") + QString::number(r.status) +
                                   QStringLiteral(" - Message:") + QString::fromUtf8(r.body);
    LogStep(QStringLiteral(" EKTO http get Err ... ") + text + u' ');
    return false;
  }
  reply = QString::fromUtf8(r.body);
  return true;
}

// ---- registration ----

bool TEKTO::DetectRegister() {
  LogStep(QStringLiteral("post DetectRegister ..."));
  // The body is put together as text, so the id and the address must both pass through
  // JsonEscaped; a quote in ClientID would otherwise end the string early and break the JSON.
  const QByteArray body = "{\"client_id\": \"" + JsonEscaped(ClientID) + "\",\"notify_url\": \"" +
                          JsonEscaped(QStringLiteral("http://") + CallbackIP + u':' +
                                      QString::number(NotifyPort) + QStringLiteral("/discern")) +
                          "\",\"special\": \"velmora\"}";
  QString reply;
  if (!PostJson(Url(QStringLiteral("config/detect/register")), body, reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("DetectRegister Err - ") + e->msg);
    return false;
  }
  // Code 0 alone is not enough here: a reply without a body counts as a failed registration.
  const json* b = e->Body();
  if (b == nullptr) return false;
  LogStep(QStringLiteral("DetectRegister Succ - ") + Text(*b, "machine_uuid"));
  return true;
}

bool TEKTO::PlateRegister() {
  LogStep(QStringLiteral("post PlateRegister ..."));
  // Plate notices come to the same port as those of DetectRegister; only the path at the end of
  // the address tells them apart.
  const QByteArray body = "{\"client_id\": \"" + JsonEscaped(ClientID) + "\",\"notify_url\": \"" +
                          JsonEscaped(QStringLiteral("http://") + CallbackIP + u':' +
                                      QString::number(NotifyPort) + QStringLiteral("/plate")) +
                          "\",\"special\": \"velmora\"}";
  QString reply;
  if (!PostJson(Url(QStringLiteral("config/plate/register")), body, reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("PlateRegister Err - ") + e->msg);
    return false;
  }
  const json* b = e->Body();
  if (b == nullptr) return false;
  LogStep(QStringLiteral("PlateRegister Succ - ") + Text(*b, "machine_uuid"));
  return true;
}

bool TEKTO::MenuRegister() {
  LogStep(QStringLiteral("post MenuRegister ..."));
  // The menu has its own listener, hence MenuPort and the key menu_url in place of notify_url.
  const QByteArray body = "{\"client_id\":\"" + JsonEscaped(ClientID) + "\",\"menu_url\":\"" +
                          JsonEscaped(QStringLiteral("http://") + CallbackIP + u':' +
                                      QString::number(MenuPort) + QStringLiteral("/getmenu")) +
                          "\",\"special\":\"velmora\"}";
  QString reply;
  if (!PostJson(Url(QStringLiteral("config/menu/register")), body, reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("MenuRegister - Err - code:") + Code(e->code) + QStringLiteral(" msg:") +
            e->msg);
    return false;
  }
  // Unlike the other two registrations this one reads nothing from the body, so code 0 is enough.
  LogStep(QStringLiteral("MenuRegister - Succ"));
  return true;
}

bool TEKTO::Heartbeat() {
  LogStep(QStringLiteral("post Heartbeat ..."));
  const QByteArray body = "{\"client_id\": \"" + JsonEscaped(ClientID) + "\"}";
  QString reply;
  if (!PostJson(Url(QStringLiteral("detect/hello")), body, reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("Heartbeat Err code:") + Code(e->code) + QStringLiteral(" msg:") +
            e->msg);
    return false;
  }
  const json* b = e->Body();
  // The answer has two levels: the envelope's code must be 0 and the body's result must be "0" as
  // well. A missing body gives an empty result, which fails the comparison below.
  const QString result = b != nullptr ? Text(*b, "result") : QString();
  if (result != u"0") {
    LogStep(QStringLiteral("Heartbeat Err result:") + result);
    return false;
  }
  LogStep(QStringLiteral("Heartbeat Succ "));
  return true;
}

bool TEKTO::GetRegion() {
  LogStep(QStringLiteral("get GetRegion ..."));
  QString reply;
  if (!GetJson(Url(QStringLiteral("region/get")), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("GetRegion Err code:") + Code(e->code) + QStringLiteral(" msg:") +
            e->msg);
    return false;
  }
  const json* b = e->Body();
  const json* region = b != nullptr ? Member(*b, "region") : nullptr;
  if (region == nullptr) return false;
  {
    // The four values change under one lock, so a reader holding FrameLock cannot see half of an
    // old region and half of a new one. A missing number becomes 0, while a reply without a region
    // leaves the old values in place.
    std::lock_guard guard(FrameLock);
    FrameShm.x = Int(*region, "x", 0);
    FrameShm.y = Int(*region, "y", 0);
    FrameShm.w = Int(*region, "w", 0);
    FrameShm.h = Int(*region, "h", 0);
  }
  LogStep(QStringLiteral("GetRegion Succ "));
  return true;
}

bool TEKTO::EnterMeal() {
  LogStep(QStringLiteral("get EnterMeal ..."));
  QString reply;
  if (!GetJson(Url(QStringLiteral("router/page/meal")), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code == 0) {
    LogStep(QStringLiteral("EnterMeal Succ "));
    return true;
  }
  // The engine answers -2 when the meal page is already open.
  if (e->code == -2) {
    LogStep(QStringLiteral("EnterMeal Succ code:") + Code(e->code) + QStringLiteral(" msg:") +
            e->msg);
    return true;
  }
  LogStep(QStringLiteral("EnterMeal Err code:") + Code(e->code) + QStringLiteral(" msg:") + e->msg);
  return false;
}

bool TEKTO::Getframeshm() {
  LogStep(QStringLiteral("get Getframeshm ..."));
  QString reply;
  const QString path = QStringLiteral("camera/get_frame_shm?shm_name=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(ShmName));
  if (!GetJson(Url(path), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("Getframeshm Err code:") + Code(e->code) + QStringLiteral(" msg:") +
            e->msg);
    return false;
  }
  const json* b = e->Body();
  if (b == nullptr) return false;
  {
    // Stored in one locked step so that DoShareMemory works with the offsets of a single reply.
    // They are not checked here; DoShareMemory tests those it uses against the block's size before
    // it reads.
    std::lock_guard guard(FrameLock);
    FrameShm.ws_addr = Text(*b, "ws_addr");
    FrameShm.frame_width = Int(*b, "frame_width", 0);
    FrameShm.frame_width_byte_size = Int(*b, "frame_width_byte_size", 0);
    FrameShm.frame_width_byte_offset = Int(*b, "frame_width_byte_offset", 0);
    FrameShm.frame_height = Int(*b, "frame_height", 0);
    FrameShm.frame_height_byte_size = Int(*b, "frame_height_byte_size", 0);
    FrameShm.frame_height_byte_offset = Int(*b, "frame_height_byte_offset", 0);
    FrameShm.frame_offset = Int(*b, "frame_offset", 0);
    FrameShm.frame_channel = Text(*b, "frame_channel");
    FrameShm.frame_pixel_byte_size = Int(*b, "frame_pixel_byte_size", 0);
    FrameShm.shm_name = Text(*b, "shm_name");
    FrameShm.shm_byte_size = Int(*b, "shm_byte_size", 0);
  }
  LogStep(QStringLiteral("Getframeshm Succ "));
  return true;
}

// ---- requests of the checkout, the main menu and the sample collection ----

bool TEKTO::Invoke_manual() {
  LogStep(QStringLiteral("post Invoke_manual ..."));
  QString reply;
  if (!PostJson(Url(QStringLiteral("detect/invoke_manual")), QByteArray(), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("Invoke_manual Err code:") + Code(e->code) + QStringLiteral(" msg:") +
            e->msg);
    return false;
  }
  LogStep(QStringLiteral("Invoke_manual Succ"));
  return true;
}

bool TEKTO::ServerState() {
  LogStep(QStringLiteral("get ServerState ..."));
  QString reply;
  if (!GetJson(Url(QStringLiteral("stat/service_status")), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("ServerState:Err - ") + Code(e->code) + u' ' + e->msg);
    return false;
  }
  const json* b = e->Body();
  if (b == nullptr) return false;
  // The engine's own spelling of the key.
  const bool enabled = Flag(*b, "detect_serivce_enable");
  LogStep(
      (enabled ? QStringLiteral("ServerState OK - ") : QStringLiteral("ServerState Starting - ")) +
      Code(e->code) + u' ' + e->msg);
  // False covers two cases: the request failed, or the engine answered but its service is not
  // enabled yet. Only the log tells them apart, by "Starting".
  return enabled;
}

bool TEKTO::FoodCollect(QStringList* list) {
  if (list == nullptr) return false;
  LogStep(QStringLiteral("post FoodCollect ..."));
  QString reply;
  if (!PostJson(Url(QStringLiteral("food/collect")),
                QByteArray("{\"x\": 0,\"y\": 0,\"w\": 1,\"h\": 1}"), reply)) {
    return false;
  }
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("FoodCollect Err - ") + Code(e->code) + u':' + e->msg);
    return false;
  }
  LogStep(QStringLiteral("FoodCollect Succ - wait fo Result..."));
  const json* b = e->Body();
  if (b == nullptr) {
    LogStep(QStringLiteral("FoodCollect Succ - No [body]"));
    return false;
  }
  const json* results = Member(*b, "results");
  if (results == nullptr || !results->is_array()) {
    LogStep(QStringLiteral("FoodCollect Succ - No [results]"));
    return false;
  }
  // The caller's list is emptied only now, when a result array is there; every earlier failure
  // leaves its old content.
  list->clear();
  for (const json& item : *results) {
    const QString id = Text(item, "resource_id");
    if (!id.isEmpty()) list->append(id);
  }
  // Logs the number of results, not of ids kept: with five results of which one has no
  // resource_id, the list holds four and the log says 5.
  LogStep(QStringLiteral("FoodCollect Succ - count:") + QString::number(results->size()));
  return true;
}

bool TEKTO::GetImg(const QString& id, QImage& bitmap) {
  if (id.isEmpty()) return false;
  LogStep(QStringLiteral("get GetImg ..."));
  QString reply;
  // The id is the engine's; encoded, it stays one path segment whatever it
  // holds.
  const QString path = QStringLiteral("img/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
  if (!GetJson(Url(path), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("get GetImg Err - ") + Code(e->code) + u':' + e->msg);
    return false;
  }
  const json* b = e->Body();
  if (b == nullptr) {
    LogStep(QStringLiteral("GetImg Succ - No [body]"));
    return false;
  }
  const json* result = Member(*b, "result");
  if (result == nullptr) {
    LogStep(QStringLiteral("GetImg Succ - No [result]"));
    return false;
  }
  // With this option a character outside the Base64 alphabet makes decoding fail; by default Qt
  // would skip it and return damaged bytes.
  const auto decoded = QByteArray::fromBase64Encoding(Text(*result, "data").toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // A refused request or an absent result returns false, but picture data that cannot be used
  // throws EEktoPicture, so a caller has to handle both.
  if (!decoded) throw EEktoPicture("the engine's picture is not Base64");
  QImage picture;
  if (!picture.loadFromData(*decoded, "JPEG"))
    throw EEktoPicture("the engine's picture is not a JPEG");
  // Assigned only after the whole picture has loaded, so bitmap keeps its former content on every
  // failure.
  bitmap = picture;
  LogStep(QStringLiteral("get GetImg Succ..."));
  return true;
}

// The text is sent as it is, without escaping or checking; the caller must pass a complete JSON
// document.
bool TEKTO::FoodUpsertBase64(const QString& request) {
  if (request.isEmpty()) {
    LogStep(QStringLiteral("FoodUpsertBase64 Err - [sReq] is null"));
    return false;
  }
  LogStep(QStringLiteral("post FoodUpsertBase64 ..."));
  QString reply;
  if (!PostJson(Url(QStringLiteral("food/upsert/bybase64")), request.toUtf8(), reply)) return false;
  const auto e = ReadEnvelope(reply);
  if (!e) return false;
  if (e->code != 0) {
    LogStep(QStringLiteral("FoodUpsertBase64 Err - ") + Code(e->code) + u':' + e->msg);
    return false;
  }
  const json* b = e->Body();
  if (b == nullptr) return false;
  // The count is only for the log, where -1 stands for a reply without it; it does not change the
  // result.
  LogStep(QStringLiteral("FoodUpsertBase64 Succ - Count:") +
          QString::number(Int(*b, "imgs_update_number", -1)));
  return true;
}

// Standard exceptions become false here because FinalizeEngineModule calls this before it deletes
// the client; one that got out would skip the deletion.
bool TEKTO::Quit() {
  try {
    LogStep(QStringLiteral("get Quit ..."));
    QString reply;
    if (!GetJson(Url(QStringLiteral("client/quit")), reply)) return false;
    const auto e = ReadEnvelope(reply);
    if (!e) return false;
    if (e->code != 0) {
      LogStep(QStringLiteral("Quit Err code:") + Code(e->code) + QStringLiteral(" msg:") + e->msg);
      return false;
    }
    LogStep(QStringLiteral("Quit Succ "));
    return true;
  } catch (const std::exception& e) {
    LogStep(QStringLiteral("Quit Err :") + QString::fromUtf8(e.what()));
    return false;
  }
}

// ---- frames ----

void TEKTO::WSConn(std::function<void(bool connected)> done) {
  // The callback gets false at once for an unusable address. Otherwise it is kept in wsDone_ until
  // the connection opens, the attempt fails, Stop runs or another WSConn replaces it.
  QString addr;
  {
    std::lock_guard guard(FrameLock);
    addr = FrameShm.ws_addr.trimmed();
  }
  if (addr.isEmpty() || !addr.startsWith(QStringLiteral("ws://"))) {
    LogStep(QStringLiteral("WSConn ws_addr Err - ") + addr);
    if (done) done(false);
    return;
  }
  const QString rest = addr.mid(5);
  const qsizetype colon = rest.indexOf(u':');
  const qsizetype slash = rest.indexOf(u'/');
  const QString host = colon >= 0 ? rest.left(colon) : QString();
  QString portText;
  if (colon >= 0 && slash > colon) {
    portText = rest.mid(colon + 1, slash - colon - 1);
  } else if (colon >= 0 && slash < 0) {
    // "ws://host:port" with no path at all: the port runs to the end.
    portText = rest.mid(colon + 1);
  }
  bool ok = false;
  int port = portText.toInt(&ok, 10);
  // An absent or unreadable port becomes 0, which the range check below refuses.
  if (!ok) port = 0;
  const QString path = slash >= 0 ? rest.mid(slash + 1) : QString();
  const QString where = QStringLiteral("IP:") + host + QStringLiteral(" Port:") +
                        QString::number(port) + QStringLiteral(" Parameter:") + path +
                        QStringLiteral(" ...");

  // Opening a socket to no host or to port 0 cannot succeed; the
  // registration tries again.
  const QUrl url(QStringLiteral("ws://") + host + u':' + QString::number(port) + u'/' + path,
                 QUrl::StrictMode);
  if (host.isEmpty() || port <= 0 || port > 65535 || !url.isValid() || url.host().isEmpty()) {
    LogStep(QStringLiteral("WSConn Err - ") + where);
    if (done) done(false);
    return;
  }
  // A new registration replaces the connection of the last one; the socket's
  // signals while it goes belong to no attempt.
  WsFinish(false);
  // Must come before abort(): were the phase still Open, the resulting disconnected signal would
  // make WsFailed start the retry timer for the old address.
  wsPhase_ = WsPhase::Idle;
  wsRetryTimer_->stop();
  if (WSClient->state() != QAbstractSocket::UnconnectedState) WSClient->abort();
  wsUrl_ = url;
  wsWhere_ = where;
  wsBackoffMs_ = kWsFirstRetryMs;
  wsDone_ = std::move(done);
  // The phase and the callback are set before open(), so that an error reported from within that
  // call already belongs to this attempt and reaches done.
  wsPhase_ = WsPhase::Connecting;
  wsConnectTimer_->start(kWsConnectTimeoutMs);
  WSClient->open(url);
}

// Settles the pending attempt at most once; with none pending it does nothing. The callback is
// taken out of wsDone_ before it runs because it may call WSConn, which stores a new one there.
void TEKTO::WsFinish(bool connected) {
  if (!wsDone_) return;
  auto done = std::move(wsDone_);
  wsDone_ = nullptr;
  done(connected);
}

// Only a first connection reports to the callback; one opened again after a loss is just logged.
// Both reset the waiting time, so the next loss starts again with the short delay.
void TEKTO::WsConnected() {
  wsConnectTimer_->stop();
  if (wsPhase_ == WsPhase::Connecting) {
    wsPhase_ = WsPhase::Open;
    wsBackoffMs_ = kWsFirstRetryMs;
    LogStep(QStringLiteral("WSConn Succ - ") + wsWhere_);
    WsFinish(true);
  } else if (wsPhase_ == WsPhase::Reopening) {
    wsPhase_ = WsPhase::Open;
    wsBackoffMs_ = kWsFirstRetryMs;
    LogStep(QStringLiteral("WSConn re-opened - ") + wsWhere_);
  }
}

// The phase decides what a failure means. A first attempt that fails ends in Idle and is not
// repeated here; its callback gets false. A connection that was open once is tried again until
// Stop or a new WSConn. In both cases the phase changes before abort(), whose own disconnected
// signal can re-enter this method and must then find nothing to do.
void TEKTO::WsFailed(const QString& reason) {
  switch (wsPhase_) {
    case WsPhase::Connecting:
      wsPhase_ = WsPhase::Idle;
      wsConnectTimer_->stop();
      LogStep(QStringLiteral("WSConn Err - ") + wsWhere_ + QStringLiteral(" ") + reason);
      // A socket still trying would report again; this attempt has ended.
      WSClient->abort();
      WsFinish(false);
      return;
    case WsPhase::Open:
    case WsPhase::Reopening: {
      // Read before the phase is overwritten in the next step; it only chooses the wording of the
      // log line.
      const bool lost = wsPhase_ == WsPhase::Open;
      wsPhase_ = WsPhase::Waiting;
      wsConnectTimer_->stop();
      LogStep((lost ? QStringLiteral("WSConn lost - ") : QStringLiteral("WSConn re-open Err - ")) +
              wsWhere_ + QStringLiteral(" ") + reason + QStringLiteral("; again in ") +
              QString::number(wsBackoffMs_) + QStringLiteral(" ms"));
      WSClient->abort();
      wsRetryTimer_->start(wsBackoffMs_);
      // The delay doubles after each failure in a row, kWsFirstRetryMs, then twice and four times
      // that, but not beyond kWsLastRetryMs. The timer has already been started with the value
      // before doubling.
      wsBackoffMs_ = std::min(2 * wsBackoffMs_, kWsLastRetryMs);
      return;
    }
    case WsPhase::Idle:
    case WsPhase::Waiting:
      return;
  }
}

// Does nothing if the phase has moved on or Stop has run since the timer was started. An attempt
// that fails or times out goes through WsFailed back to Waiting, which starts the timer again.
void TEKTO::WsRetry() {
  if (wsPhase_ != WsPhase::Waiting || stopped_) return;
  wsPhase_ = WsPhase::Reopening;
  wsConnectTimer_->start(kWsConnectTimeoutMs);
  WSClient->open(wsUrl_);
}



// The view is made outside the lock, so a running conversion is not held up by it, and swapped in
// under the lock, so the old view cannot vanish while DoShareMemory reads it. A view that failed
// to open is stored too; its null Memory() makes FrameNotice try again later.
void TEKTO::OpenView(int64_t now) {
  lastOpenTry_ = now;
  auto view = std::make_unique<TShareMemoryClient>(ShmName, FrameBufSize.load());
  // Both values are taken now because view is empty once it has been moved into ShmClient.
  const bool open = view->Memory() != nullptr;
  const int error = view->Error();
  {
    std::lock_guard guard(FrameLock);
    ShmClient = std::move(view);
  }
  // Logged once only, as the attempts repeat for as long as the block is missing.
  if (!open && !openFailLogged_) {
    openFailLogged_ = true;
    LogStep(QStringLiteral("DoShareMemory - shared memory ") + ShmName +
            QStringLiteral(" cannot be opened: ") + QString::fromLocal8Bit(std::strerror(error)));
  }
}

// Handles one text message and returns true when it has queued a conversion. Only the first
// message is read, as the block size in bytes; the later ones count merely as a sign that a new
// picture may be there.
bool TEKTO::FrameNotice(const QString& text) {
  if (stopped_) return false;
  const int64_t now = Now();
  if (!sizeTaken_) {
    sizeTaken_ = true;
    bool ok = false;
    int32_t size = text.toInt(&ok, 10);
    // Text that is no int, such as "abc" or "3000000000", selects the default size.
    if (!ok) size = kDefaultFrameBlock;
    if (size > kMaxFrameBlock) {
      LogStep(QStringLiteral("DoShareMemory - announced block size ") + QString::number(size) +
              QStringLiteral(" is above the limit of ") + QString::number(kMaxFrameBlock) +
              QStringLiteral(" bytes; no frames are taken"));
      // A size of 0 or less opens no view, and since the size is taken only once, each later
      // notice ends at the check below.
      size = -1;
    }
    FrameBufSize.store(size);
    if (size > 0) OpenView(now);
  } else if (FrameBufSize.load() > 0 && lastOpenTry_ != kNever &&
             now - lastOpenTry_ >= kReopenIntervalTicks) {
    // The engine may create the block after its first notice; keep trying
    // rather than leaving the run without pictures.
    bool open = false;
    {
      // The lock covers only the look at the view and is released before OpenView, which takes it
      // itself.
      std::lock_guard guard(FrameLock);
      open = ShmClient && ShmClient->Memory() != nullptr;
    }
    if (!open) OpenView(now);
  }
  if (FrameBufSize.load() <= 0) return false;
  if (!FrameEnabled.load()) return false;
  // kNever marks that nothing has been queued yet and must be tested before the subtraction. A gap
  // of exactly kPostIntervalTicks is still too short.
  const int64_t last = LastPostTick.load();
  if (last != kNever && now - last <= kPostIntervalTicks) return false;
  // Posted with this object as the owner, which is how Stop finds the queued jobs and drops them.
  pool_->Post(this, [this] { DoShareMemory(); });
  LastPostTick.store(now);
  return true;
}

// Runs on a pool thread and copies one picture out of the shared block. The switch is read again
// because it may have been turned off while the job was queued.
void TEKTO::DoShareMemory() {
  if (!FrameEnabled.load()) return;
  // A job that finds another one converting gives up instead of waiting, so slow copies lose
  // pictures rather than tie up pool threads.
  if (Converting.exchange(true)) return;
  std::lock_guard guard(FrameLock);
  // Clears the flag on every way out, early returns and exceptions included; left set, it would
  // block all later conversions.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{Converting};

  if (!ShmClient || ShmClient->Memory() == nullptr) return;
  try {
    const int64_t now = Now();
    const int64_t last = LastFrameTick.load();
    // Measured from the last picture that was really copied: a rejected one does not set
    // LastFrameTick and so does not delay the next. Here a gap of exactly kFrameIntervalTicks is
    // enough.
    if (last != kNever && now - last < kFrameIntervalTicks) return;

    const unsigned char* block = ShmClient->Memory();
    const int64_t size = FrameBufSize.load();
    const auto readable = static_cast<int64_t>(ShmClient->ReadableSize());
    // The size was only announced in a message, while the mapping may be smaller; reading beyond
    // it could crash the process.
    if (readable < size) {
      LogStep(QStringLiteral("DoShareMemory - the block holds ") + QString::number(readable) +
              QStringLiteral(" bytes, fewer than the announced ") + QString::number(size));
      return;
    }
    const int64_t widthAt = FrameShm.frame_width_byte_offset;
    const int64_t heightAt = FrameShm.frame_height_byte_offset;
    const int64_t pixelsAt = FrameShm.frame_offset;
    // Width and height take two bytes each, so in a block of 100 bytes offset 98 is the last that
    // fits and 99 is refused. The offsets are held in 64 bits so that adding to them cannot
    // overflow.
    if (widthAt < 0 || widthAt + 2 > size || heightAt < 0 || heightAt + 2 > size) {
      LogStep(QStringLiteral("DoShareMemory - frame header at ") + QString::number(widthAt) + u'/' +
              QString::number(heightAt) + QStringLiteral(" lies outside the block of ") +
              QString::number(size) + QStringLiteral(" bytes"));
      return;
    }
    // The high byte comes first: the bytes 2 and 128 give 256 * 2 + 128 = 640.
    const int width = 256 * block[widthAt] + block[widthAt + 1];
    const int height = 256 * block[heightAt] + block[heightAt + 1];
    // Three bytes per pixel, in 64 bits because the largest frame, 65535 x 65535, needs about 12.9
    // billion bytes. A 640 x 480 frame has rows of 1920 bytes and needs 921600 bytes after
    // pixelsAt.
    const int64_t rowBytes = int64_t{width} * 3;
    if (width == 0 || height == 0 || pixelsAt < 0 || pixelsAt + rowBytes * height > size) {
      LogStep(QStringLiteral("DoShareMemory - frame ") + QString::number(width) + u'x' +
              QString::number(height) + QStringLiteral(" at offset ") + QString::number(pixelsAt) +
              QStringLiteral(" does not fit in the block of ") + QString::number(size) +
              QStringLiteral(" bytes"));
      return;
    }
    // The block's pixels are red, green, blue, row after row with no gap:
    // exactly the memory of an RGB888 picture, so rows are copied whole. A
    // picture a reader still shares is left to it and a new one is made.
    if (FrameBitmap.width() != width || FrameBitmap.height() != height ||
        FrameBitmap.format() != QImage::Format_RGB888 || !FrameBitmap.isDetached()) {
      FrameBitmap = QImage(width, height, QImage::Format_RGB888);
      // QImage reports a failed allocation as a null picture. The throw ends this job in the
      // handler below, and the next job tries again because the sizes then differ.
      if (FrameBitmap.isNull()) throw std::bad_alloc();
    }
    const unsigned char* from = block + pixelsAt;
    // QImage pads each row to a multiple of four bytes. At width 640 a row is 1920 bytes in both
    // places and one copy will do; at 641 it is 1923 in the block but 1924 in the picture, so rows
    // go one at a time.
    if (FrameBitmap.bytesPerLine() == rowBytes) {
      std::memcpy(FrameBitmap.bits(), from, static_cast<size_t>(rowBytes * height));
    } else {
      for (int y = 0; y < height; ++y) {
        std::memcpy(FrameBitmap.scanLine(y), from + rowBytes * y, static_cast<size_t>(rowBytes));
      }
    }
    // Raised after the copy with FrameLock still held, so a receiver that takes the lock waits for
    // this job to return and then finds the complete picture.
    pool_->Signal(multicaseSignal_);
    LastFrameTick.store(now);
  } catch (const std::exception& e) {
    LogStep(QStringLiteral("DoShareMemory - ") + QString::fromUtf8(e.what()));
  }
}

// Ends the frame work for good, as nothing here clears stopped_ again. It may run twice, since the
// destructor calls it too. The flags go first so that no new notice, conversion or retry starts
// while the rest is taken down.
void TEKTO::Stop() {
  stopped_ = true;
  FrameEnabled.store(false);
  // Set before the socket is closed, so that its disconnected signal is ignored and does not start
  // another retry.
  wsPhase_ = WsPhase::Idle;
  if (wsConnectTimer_ != nullptr) wsConnectTimer_->stop();
  if (wsRetryTimer_ != nullptr) wsRetryTimer_->stop();
  // An attempt still under way is reported as failed, so its caller is not left without an answer.
  WsFinish(false);
  if (WSClient != nullptr && WSClient->state() != QAbstractSocket::UnconnectedState) {
    WSClient->close();
  }
  // Drops the queued conversions and waits for one that is running: the view
  // must not go while a job reads it.
  pool_->ClearOwner(this);
  // Taken only after ClearOwner has returned: a running job needs this lock to finish, so holding
  // it during that wait would block both for ever.
  std::lock_guard guard(FrameLock);
  ShmClient.reset();
}

// ---- module ----

uint16_t EnginePortSetting() {
  // The environment variable counts only if it is a number from 1 to 65535; unset, unreadable or
  // out of range, as 70000, it gives way to the default port.
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("VELMORA_ENGINE_PORT", &ok);
  return ok && port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : TEKTO::kEnginePort;
}

// The worker pool has to exist first. A second call keeps the existing client and ignores the new
// port.
void InitEngineModule(uint16_t enginePort) {
  platform::WorkerPool* pool = platform::Workers();
  if (pool == nullptr) throw std::logic_error("the worker pool must be initialised first");
  SignalMulticaseStart = pool->RegisterSignal("Multicase.Start");
  SignalDiscernStart = pool->RegisterSignal("Discern.Start");
  SignalShowLoadStart = pool->RegisterSignal("ShowLoad.Start");
  if (EktoClient == nullptr) EktoClient = new TEKTO(enginePort, pool);
}

// Quit goes out while the client is still whole, and its result does not hold up the shutdown. The
// global pointer is cleared before the deletion so that it does not lead to a dying object. The
// pool must outlive this call, because the destructor's Stop still uses it.
void FinalizeEngineModule() {
  TEKTO* client = EktoClient;
  if (client == nullptr) return;
  client->Quit();
  EktoClient = nullptr;
  delete client;
}
