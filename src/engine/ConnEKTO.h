#pragma once
// The client of the recognition engine, a separate program on this machine.
// It speaks to the engine's HTTP/JSON interface under
// "http://<EngineIP>:<EnginePort>/api/v1/", hands it the callback addresses
// of our own servers, and receives the camera frames: the engine fills a
// named shared-memory block and announces each frame on a WebSocket; the
// client turns announced frames, at a limited rate, into FrameBitmap and
// raises the worker signal "Multicase.Start".
//
// One instance, EktoClient, made by InitEngineModule and freed by
// FinalizeEngineModule. Operations return true when the engine accepted the
// request. A request that gets no HTTP reply at all throws EEktoError to the
// caller (the callers retry); only Quit catches it.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/EktoHttp.h"
#include "engine/ShareMem.h"

class QTimer;
class QWebSocket;

namespace platform {
class WorkerPool;
}

// A picture from the engine that is not Base64 or not a JPEG.
class EEktoPicture : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Frame geometry, WebSocket address and recognition region as the engine
// last reported them; names are the engine's JSON keys. Written under
// TEKTO::FrameLock; read it under that lock from any thread but the GUI
// thread.
struct TFrameShm {
  QString ws_addr;
  int32_t frame_width = 0;
  int32_t frame_width_byte_size = 0;
  int32_t frame_width_byte_offset = 0;
  int32_t frame_height = 0;
  int32_t frame_height_byte_size = 0;
  int32_t frame_height_byte_offset = 0;
  int32_t frame_offset = 0;
  QString frame_channel;
  int32_t frame_pixel_byte_size = 0;
  QString shm_name;
  int32_t shm_byte_size = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

class TEKTO {
 public:
  static constexpr uint16_t kEnginePort = 12803;
  static constexpr uint16_t kNotifyPort = 42999;
  static constexpr uint16_t kMenuPort = 43000;
  // 1024 x 768 x 3 + 6: the block size when the first notice does not say.
  static constexpr int32_t kDefaultFrameBlock = 2359302;
  // No camera picture comes near this (a 4K frame is 25 MB); an engine that
  // announces more is not believed.
  static constexpr int32_t kMaxFrameBlock = 64 * 1024 * 1024;
  // At most one conversion job per 150 ms, and none within 100 ms of the
  // last converted frame.
  static constexpr int64_t kPostIntervalTicks = 1500;
  static constexpr int64_t kFrameIntervalTicks = 1000;
  // While the block cannot be opened, a notice tries again at most this
  // often.
  static constexpr int64_t kReopenIntervalTicks = 10000;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

  // Must be made on the GUI thread (the WebSocket lives there). The engine
  // port is the engine's own except in tests; the pool is the shared one
  // unless given.
  explicit TEKTO(uint16_t enginePort = kEnginePort, platform::WorkerPool* pool = nullptr);
  virtual ~TEKTO();
  TEKTO(const TEKTO&) = delete;
  TEKTO& operator=(const TEKTO&) = delete;

  // Written at creation (and ClientID once by the main menu) before any
  // request, only read afterwards.
  QString EngineIP;
  uint16_t EnginePort;
  QString CallbackIP;
  uint16_t NotifyPort;
  uint16_t MenuPort;
  QString ClientID;
  TFrameShm FrameShm;
  // "sm" and six digits, drawn once per instance: the block the engine is
  // asked to fill.
  QString ShmName;

  // The frame path.
  std::atomic<int32_t> FrameBufSize{0};
  std::atomic<int64_t> LastFrameTick{kNever};
  QWebSocket* WSClient = nullptr;
  std::unique_ptr<TShareMemoryClient> ShmClient;  // under FrameLock
  std::atomic<bool> FrameEnabled{true};
  std::atomic<bool> Converting{false};
  // The last converted frame, 24 bits a pixel. A reader takes FrameLock and
  // copies it (QImage::copy) into a picture of its own.
  QImage FrameBitmap;
  std::atomic<int64_t> LastPostTick{kNever};
  std::mutex FrameLock;

  TEktoHttp HttpPost;
  TEktoHttp HttpGet;

  // ---- the engine's interface ----
  bool DetectRegister();
  bool PlateRegister();
  bool MenuRegister();
  bool Heartbeat();
  bool GetRegion();
  bool EnterMeal();
  bool Getframeshm();
  bool Invoke_manual();
  bool ServerState();
  // Fills `list` with the resource ids of the collected pictures.
  bool FoodCollect(QStringList* list);
  // Throws EEktoPicture when the engine's picture cannot be read.
  bool GetImg(const QString& id, QImage& bitmap);
  // `request` is sent as it stands.
  bool FoodUpsertBase64(const QString& request);
  // Never throws.
  bool Quit();

  // ---- frames (GUI thread) ----
  // Opens the WebSocket at FrameShm.ws_addr and reports the outcome to
  // `done` on the GUI thread, never blocking it: true once connected ("WSConn
  // Succ - ..."), false when the address is unusable (before WSConn returns)
  // or the connection fails or does not come within the connect time-out
  // ("WSConn Err - ..."). A new call replaces the connection of the last one
  // (whose pending `done` gets false). A connection lost later is logged and
  // opened again with a back-off of 1 s doubling up to 30 s, until the next
  // call or Stop.
  void WSConn(std::function<void(bool connected)> done);
  static constexpr int kWsConnectTimeoutMs = 5000;
  static constexpr int kWsFirstRetryMs = 1000;
  static constexpr int kWsLastRetryMs = 30000;
  // Ends the frame path: no notice is taken any more, the WebSocket closes,
  // queued conversions are dropped, a running one is waited for, and the
  // view of the block is closed.
  void Stop();

  // ---- lower level ----
  bool PostJson(const QString& url, const QByteArray& body, QString& reply);
  bool GetJson(const QString& url, QString& reply);
  void LogStep(const QString& text);

  // A frame notice, as the WebSocket delivers it; true when it posted a
  // conversion job.
  bool FrameNotice(const QString& text);
  // The conversion job (worker thread).
  void DoShareMemory();

  // The pool's tick counter; tests put their own clock here before the
  // first notice.
  std::function<int64_t()> Clock;

  platform::WorkerPool* Pool() const { return pool_; }

 private:
  QString Url(const QString& path) const;
  int64_t Now() const;
  void OpenView(int64_t now);

  enum class WsPhase { Idle, Connecting, Open, Waiting, Reopening };
  void WsConnected();
  void WsFailed(const QString& reason);
  void WsFinish(bool connected);
  void WsRetry();

  platform::WorkerPool* pool_;
  int multicaseSignal_ = 0;
  // The WebSocket's life (GUI thread).
  WsPhase wsPhase_ = WsPhase::Idle;
  QUrl wsUrl_;
  QString wsWhere_;
  int wsBackoffMs_ = kWsFirstRetryMs;
  std::function<void(bool)> wsDone_;
  QTimer* wsConnectTimer_ = nullptr;
  QTimer* wsRetryTimer_ = nullptr;
  bool stopped_ = false;    // GUI thread
  bool sizeTaken_ = false;  // GUI thread: the first notice has been read
  int64_t lastOpenTry_ = kNever;
  bool openFailLogged_ = false;
};

// The engine client of this run.
extern TEKTO* EktoClient;

// Worker signals of the frame path, registered by InitEngineModule:
// "Multicase.Start" (a frame was converted), "Discern.Start" (waited on with
// it; nothing raises it) and "ShowLoad.Start" (1 shows, 0 hides the loading
// animation).
extern int SignalMulticaseStart;
extern int SignalDiscernStart;
extern int SignalShowLoadStart;

// The engine's HTTP port: VELMORA_ENGINE_PORT when it names a port (a test
// of the real program, or a second engine on one machine), else 12803.
uint16_t EnginePortSetting();

// Module initialisation, after the worker pool: registers the three signals
// and makes EktoClient. Tests give the port of their simulator.
void InitEngineModule(uint16_t enginePort = TEKTO::kEnginePort);
// Tells the engine "client/quit", then frees EktoClient (which closes the
// WebSocket and the view of the frame memory).
void FinalizeEngineModule();
