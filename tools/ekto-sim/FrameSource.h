#pragma once
// The camera side of the simulated engine: the shared-memory blocks it makes
// under the names clients ask for, the picture it paints into the newest one
// (a counter, a tray with its dishes, and a light that moves so that motion
// shows), and the WebSocket on which each frame is announced.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SimState.h"

class QWebSocket;
class QWebSocketServer;

namespace ektosim {

// A block this process made; removed again when the simulator ends.
class ShmBlock {
 public:
  // Throws std::runtime_error when the block cannot be made.
  ShmBlock(const std::string& name, int64_t size);
  ~ShmBlock();
  ShmBlock(const ShmBlock&) = delete;
  ShmBlock& operator=(const ShmBlock&) = delete;
  const std::string& Name() const { return name_; }
  unsigned char* Data() { return data_; }
  int64_t Size() const { return size_; }

 private:
  std::string name_;
  int fd_ = -1;
  unsigned char* data_ = nullptr;
  int64_t size_ = 0;
};

// Owns the blocks; shared with the HTTP threads, so every call takes the
// state's lock itself or expects it held, as noted.
class Blocks {
 public:
  explicit Blocks(SimState& state) : state_(state) {}
  // Makes (or re-makes at the layout's size) the named block and makes it
  // the one frames go to. Caller holds state.m.
  void Provide(const std::string& name);
  // Caller holds state.m.
  ShmBlock* Current() { return blocks_.empty() ? nullptr : blocks_.back().get(); }
  std::vector<std::string> Names() const;

 private:
  SimState& state_;
  std::vector<std::unique_ptr<ShmBlock>> blocks_;
};

// Paints frame number `frame` into `out` (layout.width x layout.height x 3
// bytes, RGB), with the tray on the counter (nullptr for none).
void PaintFrame(const FrameLayout& layout, const Tray* tray, int64_t frame,
                std::vector<unsigned char>& out);

class FrameSource : public QObject {
  Q_OBJECT
 public:
  FrameSource(SimState& state, Blocks& blocks, int intervalMs);
  ~FrameSource() override;
  // Listens on 127.0.0.1; false when the port cannot be had.
  bool Listen(uint16_t port);
  uint16_t Port() const;

 private:
  void OnConnection();
  void Tick();

  SimState& state_;
  Blocks& blocks_;
  QWebSocketServer* server_;
  std::vector<QWebSocket*> clients_;
  QTimer timer_;
  std::vector<unsigned char> picture_;
};

}  // namespace ektosim
