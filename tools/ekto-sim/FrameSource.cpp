/*
 * Keeps named POSIX shared-memory blocks, paints a synthetic picture on a Qt timer, copies it into
 * the current block and sends the frame counter to the WebSocket clients. A tick copies what it
 * needs under state.m, paints without the lock, then takes the lock again and checks that the
 * picture still fits the state before writing. The counter lives in the shared state and advances
 * only when a picture was written, so it also drives the movement in the picture.
 */
#include "FrameSource.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ektosim {

ShmBlock::ShmBlock(const std::string& name, int64_t size) : name_(name), size_(size) {
  const std::string path = "/" + name;
  // Without O_EXCL, an object already bearing this name is opened and resized instead of causing a
  // failure.
  fd_ = ::shm_open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("shm_open " + path + ": " + std::strerror(errno));
  if (::ftruncate(fd_, size) != 0) {
    // errno is saved first because close and shm_unlink may overwrite it. The clean-up is done by
    // hand, as a constructor that throws never runs its destructor.
    const int e = errno;
    ::close(fd_);
    ::shm_unlink(path.c_str());
    throw std::runtime_error("ftruncate " + path + ": " + std::strerror(e));
  }
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    const int e = errno;
    ::close(fd_);
    ::shm_unlink(path.c_str());
    throw std::runtime_error("mmap " + path + ": " + std::strerror(e));
  }
  data_ = static_cast<unsigned char*>(p);
  // An object that existed before keeps its old contents through ftruncate, so they are cleared
  // here.
  std::memset(data_, 0, static_cast<size_t>(size));
}

// Unlinking removes only the name; a client that has the block mapped keeps its memory until it
// unmaps it.
ShmBlock::~ShmBlock() {
  if (data_ != nullptr) ::munmap(data_, static_cast<size_t>(size_));
  if (fd_ >= 0) ::close(fd_);
  ::shm_unlink(("/" + name_).c_str());
}

// The last element is the current block. Asking for B in A, B, C at the same size gives A, C, B.
void Blocks::Provide(const std::string& name) {
  const int64_t size = state_.layout.BlockSize();
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [&](const auto& b) { return b->Name() == name; });
  if (it != blocks_.end()) {
    if ((*it)->Size() == size) {
      // Already there: it becomes the block frames go to.
      std::rotate(it, it + 1, blocks_.end());
      return;
    }
    // The old block must go before the new one is made: its destructor unlinks the name, which
    // would otherwise take away the new block's name. Pointers got from Current() to the old block
    // end here.
    blocks_.erase(it);
  }
  blocks_.push_back(std::make_unique<ShmBlock>(name, size));
}

std::vector<std::string> Blocks::Names() const {
  std::vector<std::string> names;
  for (const auto& b : blocks_) names.push_back(b->Name());
  return names;
}

void PaintFrame(const FrameLayout& layout, const Tray* tray, int64_t frame,
                std::vector<unsigned char>& out) {
  const int w = layout.width, h = layout.height;
  out.resize(static_cast<size_t>(w) * h * 3);
  // The counter: a grey surface with faint stripes that drift a little each
  // frame.
  const int drift = static_cast<int>(frame % 64);
  // The bands are 32 pixels wide and repeat every 64, so the drift of 0 to 63 wraps without a
  // jump. Grey stays within 150 to 199, as the slope down the picture adds at most 39, so no
  // channel overflows.
  for (int y = 0; y < h; ++y) {
    unsigned char* row = out.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const int stripe = ((x + y + drift) / 32) % 2 == 0 ? 0 : 10;
      const auto grey = static_cast<unsigned char>(150 + stripe + (y * 40) / std::max(h, 1));
      row[x * 3 + 0] = grey;
      row[x * 3 + 1] = grey;
      row[x * 3 + 2] = static_cast<unsigned char>(grey - 8);
    }
  }
  // The right and bottom edges are exclusive. Clamping keeps writes inside the buffer, and a
  // rectangle turned inside out draws nothing.
  auto fillRect = [&](int x0, int y0, int x1, int y1, uint32_t rgb) {
    x0 = std::clamp(x0, 0, w), x1 = std::clamp(x1, 0, w);
    y0 = std::clamp(y0, 0, h), y1 = std::clamp(y1, 0, h);
    for (int y = y0; y < y1; ++y) {
      unsigned char* p = out.data() + (static_cast<size_t>(y) * w + x0) * 3;
      for (int x = x0; x < x1; ++x, p += 3) {
        p[0] = static_cast<unsigned char>(rgb >> 16);
        p[1] = static_cast<unsigned char>(rgb >> 8);
        p[2] = static_cast<unsigned char>(rgb);
      }
    }
  };
  auto fillEllipse = [&](double cx, double cy, double rx, double ry, uint32_t rgb) {
    if (rx <= 0 || ry <= 0) return;
    const int y0 = std::max(0, static_cast<int>(cy - ry)),
              y1 = std::min(h, static_cast<int>(cy + ry) + 1);
    for (int y = y0; y < y1; ++y) {
      const double dy = (y - cy) / ry;
      // Rows outside the ellipse would give the square root a negative argument. Inside, a row at
      // 0.6 of the vertical radius gets 0.8 of the horizontal one.
      if (dy * dy > 1) continue;
      const double half = rx * std::sqrt(1 - dy * dy);
      fillRect(static_cast<int>(cx - half), y, static_cast<int>(cx + half) + 1, y + 1, rgb);
    }
  };
  if (tray != nullptr) {
    fillRect(w / 20, h / 20, w - w / 20, h - h / 20, 0x8a5a2b);  // the tray
    fillRect(w / 20 + 8, h / 20 + 8, w - w / 20 - 8, h - h / 20 - 8, 0xa66f3a);
    for (const Dish& d : tray->dishes) {
      // Regions are fractions of the picture measured from the top left: x 0.25 and w 0.5 at width
      // 640 put the centre at 320.
      const double cx = (d.x + d.w / 2) * w, cy = (d.y + d.h / 2) * h;
      fillEllipse(cx, cy, d.w * w / 2, d.h * h / 2, 0xf4f4f0);      // the bowl
      // Dividing by 2.6 instead of 2 gives about 77% of the bowl's radii, which leaves a rim
      // visible.
      fillEllipse(cx, cy, d.w * w / 2.6, d.h * h / 2.6, d.colour);  // the food
    }
  }
  // A light moving across the picture, so a viewer sees the frames change.
  const int size = std::max(8, std::min(w, h) / 24);
  // At least 1, so the modulo below never divides by zero in a very narrow picture. At 640x480 the
  // light is 20 pixels wide and the span 620, so frame 52 wraps to x = 4.
  const int64_t span = std::max(1, w - size);
  const int x = static_cast<int>((frame * 12) % span);
  fillRect(x, h - 2 * size, x + size, h - size, 0xffe000);
}

FrameSource::FrameSource(SimState& state, Blocks& blocks, int intervalMs)
    : state_(state),
      blocks_(blocks),
      server_(
          new QWebSocketServer(QStringLiteral("ekto-sim"), QWebSocketServer::NonSecureMode, this)) {
  connect(server_, &QWebSocketServer::newConnection, this, &FrameSource::OnConnection);
  connect(&timer_, &QTimer::timeout, this, &FrameSource::Tick);
  // An interval of 0 would make the timer fire on every pass of the event loop.
  timer_.start(std::max(1, intervalMs));
}

FrameSource::~FrameSource() {
  timer_.stop();
  for (QWebSocket* c : clients_) {
    // The disconnect must precede abort, whose disconnected signal would otherwise erase from
    // clients_ during this loop.
    c->disconnect(this);
    c->abort();
    delete c;
  }
  server_->close();
}

bool FrameSource::Listen(uint16_t port) {
  if (!server_->listen(QHostAddress::LocalHost, port)) return false;
  std::lock_guard guard(state_.m);
  // Publishes the port actually bound, which differs from the argument when that is 0.
  state_.wsPort = server_->serverPort();
  return true;
}

uint16_t FrameSource::Port() const { return server_->serverPort(); }

void FrameSource::OnConnection() {
  while (QWebSocket* c = server_->nextPendingConnection()) {
    clients_.push_back(c);
    connect(c, &QWebSocket::disconnected, this, [this, c] {
      clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
      // The socket is still emitting its signal here, so its deletion is left to the event loop.
      c->deleteLater();
    });
    std::string first;
    {
      std::lock_guard guard(state_.m);
      ShmBlock* block = blocks_.Current();
      // The first message is the block size in bytes, unless an announce text replaces it. Before
      // any block exists, the size is worked out from the layout.
      first = !state_.announce.empty()
                  ? state_.announce
                  : std::to_string(block != nullptr ? block->Size() : state_.layout.BlockSize());
    }
    c->sendTextMessage(QString::fromStdString(first));
  }
}

void FrameSource::Tick() {
  FrameLayout layout;
  Tray tray;
  bool trayOn = false;
  int64_t frame = 0;
  {
    std::lock_guard guard(state_.m);
    if (blocks_.Current() == nullptr || state_.freeze) {
      // -1 marks a tick without a picture; the notices below are still considered.
      frame = -1;
    } else {
      layout = state_.layout;
      frame = state_.frames;
      if (state_.trayOn >= 0 && state_.trayOn < static_cast<int>(state_.scenario.trays.size())) {
        // A copy, so that painting without the lock does not depend on the scenario staying
        // unchanged.
        tray = state_.scenario.trays[static_cast<size_t>(state_.trayOn)];
        trayOn = true;
      }
    }
  }
  if (frame >= 0) {
    PaintFrame(layout, trayOn ? &tray : nullptr, frame, picture_);
    std::lock_guard guard(state_.m);
    // Fetched again because the block seen above may have been replaced while the lock was free.
    ShmBlock* block = blocks_.Current();
    // Frozen meanwhile, or another block asked for: this frame is not
    // written, so a frozen block never changes after the freeze was answered.
    if (block != nullptr && !state_.freeze && state_.layout.width == layout.width &&
        state_.layout.height == layout.height) {
      unsigned char* p = block->Data();
      const int64_t size = block->Size();
      // Stores the high byte first: 640 becomes 0x02 0x80. A field that does not fit inside the
      // block is left out.
      auto put16 = [&](int64_t at, int value) {
        if (at >= 0 && at + 2 <= size) {
          p[at] = static_cast<unsigned char>(value >> 8);
          p[at + 1] = static_cast<unsigned char>(value);
        }
      };
      put16(layout.widthAt, layout.width);
      put16(layout.heightAt, layout.height);
      const int64_t room = std::max<int64_t>(0, size - layout.pixelsAt);
      // A block smaller than the picture receives only the part that fits.
      const int64_t n = std::min<int64_t>(room, static_cast<int64_t>(picture_.size()));
      if (n > 0) std::memcpy(p + layout.pixelsAt, picture_.data(), static_cast<size_t>(n));
      ++state_.frames;
    }
  }
  // Notices go out whether or not the picture changed: a client is told
  // "new frame" at the camera's pace.
  int64_t counter = 0;
  {
    std::lock_guard guard(state_.m);
    if (blocks_.Current() == nullptr) return;
    counter = state_.frames;
  }
  const QString text = QString::number(counter);
  for (QWebSocket* c : clients_) c->sendTextMessage(text);
}

}  // namespace ektosim
