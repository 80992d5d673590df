/*
 * Plays the server side of a card terminal's link over TCP, with an HTTP control side for tests.
 * Each connection has a reader thread that cuts frames out of the stream and passes them to
 * Handle, which logs them, updates accounts and uploads and answers through Send. Control reads
 * those records, sets the knobs that make answers go wrong, and uses Push to send frames unasked
 * through the same Send. The lock m_ guards the shared records and a connection's sendLock its
 * socket; where both are needed, m_ is taken first. Stop ends the threads in a fixed order.
 */
#include "OneCardSim.h"

#include "SimSupport.h"
#include "platform/HttpServerSetup.h"

#include <QString>
#include <QStringEncoder>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace onecardsim {
namespace {

// Adds the bytes from "from" up to but not including "to", modulo 256. The range must lie inside
// b.
uint8_t Sum(const Bytes& b, size_t from, size_t to) {
  unsigned s = 0;
  for (size_t i = from; i < to; ++i) s += b[i];
  return static_cast<uint8_t>(s);
}

std::string Hex(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = from; i < std::min(to, b.size()); ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

// Two digits make one byte, and a single last digit is left out. A pair such as "zz" makes stoi
// throw, which Control answers with 400.
Bytes FromHex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Reads n bytes, at most 4, high byte first. The caller must have checked the length; BE, LE32 and
// Dotted do not.
uint32_t BE(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

uint32_t LE32(const Bytes& b, size_t at) {
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}

// High byte first: 300 in 4 bytes is 00 00 01 2C, where PutLE gives 2C 01 00 00. A consumption
// uses both orders, the low byte first for the card and the high byte first for amounts.
void PutBE(Bytes& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLE(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// CRC-8/MAXIM, the check byte of an upload.
uint8_t Crc8(const Bytes& b, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t byte = b[i];
    for (int k = 0; k < 8; ++k) {
      // Works from the lowest bit up, so the polynomial stands here in its reflected form 0x8C.
      // The single byte 0x01 gives 0x5E.
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      byte >>= 1;
    }
  }
  return crc;
}

std::string Dotted(const Bytes& b, size_t at) {
  return std::to_string(b[at]) + "." + std::to_string(b[at + 1]) + "." + std::to_string(b[at + 2]) +
         "." + std::to_string(b[at + 3]);
}

std::string TwoDigits(int v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02d", v);
  return t;
}

Bytes Gbk(const std::string& utf8) {
  QStringEncoder gbk("GBK");
  const QByteArray bytes = gbk.encode(QString::fromStdString(utf8));
  return Bytes(bytes.begin(), bytes.end());
}

// The name under which a command's knob is stored. Both upload commands share one, and an empty
// name means that no knob is looked up.
const char* KindOf(int command) {
  switch (command) {
    case 11:
      return "sign_in";
    case 29:
      return "heartbeat";
    case 17:
      return "consumption";
    case 125:
    case 225:
      return "upload";
    default:
      return "";
  }
}

// The fields of an upload, in the layout its length says.
json UploadFields(const Bytes& d) {
  json f;
  // The caller lets only 31 or 32 bytes through. The long layout has a 4-byte card, low byte
  // first, which moves the amount from byte 10 to byte 11; the short one has a 3-byte card, high
  // byte first. From byte 28 on, the check byte and the code are in the same place in both.
  const bool ex = d.size() == 32;
  f["layout"] = ex ? 32 : 31;
  // The time bytes are plain numbers, not packed decimals: 24, 5, 9 becomes 2024-05-09.
  f["time"] = "20" + TwoDigits(d[1]) + "-" + TwoDigits(d[2]) + "-" + TwoDigits(d[3]) + " " +
              TwoDigits(d[4]) + ":" + TwoDigits(d[5]) + ":" + TwoDigits(d[6]);
  f["card"] = ex ? LE32(d, 7) : BE(d, 7, 3);
  f["cents"] = ex ? BE(d, 11, 3) : BE(d, 10, 3);
  if (!ex) {
    f["balance_cents"] = BE(d, 13, 3);
    f["lines_x2"] = d[21];
    f["fktime"] = BE(d, 22, 2);
  }
  f["crc_ok"] = Crc8(d, 28) == d[28];
  f["code"] = BE(d, 29, 2);
  return f;
}

// What a message of the terminal says, for the request log.
json Decode(int command, const Bytes& d) {
  // A message too short for its layout stays an empty object; Record still logs its bytes as hex.
  json f = json::object();
  switch (command) {
    case 5:
    case 13:
    // The odd commands 5 to 15 are one above the even ones that Push sends, and 0x11 in the first
    // byte is logged as ok.
    case 15:
      if (!d.empty()) f["ok"] = d[0] == 0x11;
      break;
    case 7:
    case 9:
      if (d.size() >= 6) f = {{"ok", d[0] == 0x11}, {"sub", d[1]}, {"first", BE(d, 2, 4)}};
      break;
    case 11:
      // 3 + 6 + 2 bytes, four addresses of 4 bytes and a tail of 4 make 31.
      if (d.size() >= 31) {
        f = {{"head", Hex(d, 0, 3)},    {"mac", Hex(d, 3, 9)},   {"port", BE(d, 9, 2)},
             {"ip", Dotted(d, 11)},     {"mask", Dotted(d, 15)}, {"gateway", Dotted(d, 19)},
             {"server", Dotted(d, 23)}, {"tail", Hex(d, 27, 31)}};
      }
      break;
    case 17:
      if (d.size() >= 9) f = {{"card", LE32(d, 1)}, {"cents", BE(d, 5, 4)}};
      break;
    case 125:
    case 225:
      if (d.size() == 31 || d.size() == 32) f = UploadFields(d);
      break;
    default:
      break;
  }
  return f;
}

}  // namespace

// Strict on purpose of use: a misspelt member or a wrong type throws, so a test hears of it
// instead of running without its fault.
Knob ParseKnob(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a knob is a JSON object");
  Knob k;
  for (const auto& [name, v] : j.items()) {
    if (name == "delay_ms") {
      k.delayMs = v.get<int>();
    } else if (name == "withhold") {
      k.withhold = v.get<bool>();
    } else if (name == "duplicate") {
      k.duplicate = v.get<bool>();
    } else if (name == "misaddress") {
      k.misaddress = v.get<bool>();
    } else if (name == "refuse") {
      k.refuse = v.get<bool>();
    } else if (name == "drop_mid_frame") {
      k.dropMidFrame = v.get<bool>();
    } else if (name == "split") {
      k.split = v.get<int>();
    } else if (name == "batch") {
      k.batch = v.get<bool>();
    } else if (name == "garbage") {
      k.garbage = FromHex(v.get<std::string>());
    } else if (name == "bad_sum") {
      k.badSum = v.get<std::string>();
      if (k.badSum != "payload" && k.badSum != "packet") throw std::invalid_argument("bad_sum");
    } else if (name == "code") {
      k.code = v.get<int>();
    } else if (name == "times") {
      k.times = v.get<int>();
    } else {
      throw std::invalid_argument("unknown knob member " + name);
    }
  }
  return k;
}

// Wraps data in a packet and the packet in a frame. Data may be at most 250 bytes, because the
// packet's length byte holds size + 5. Command 28, pos 1 and data 11 give the head AA 00 09, six
// zeros and sum B3, then the packet AA 06 00 1C 00 01 11 with sum 2E, then the frame's last sum
// 0C.
Bytes MakeFrame(uint8_t command, uint16_t pos, const Bytes& data) {
  Bytes packet = {0xAA,    static_cast<uint8_t>(data.size() + 5), 0,
                  command, static_cast<uint8_t>(pos >> 8),        static_cast<uint8_t>(pos)};
  packet.insert(packet.end(), data.begin(), data.end());
  // The packet's own sum leaves out its first two bytes, while the frame's last sum covers the
  // whole packet, this byte included.
  packet.push_back(Sum(packet, 2, packet.size()));
  // Counts the packet and the sum after it, so the whole frame is L + 10 bytes, which is how Read
  // computes it.
  const auto L = static_cast<uint32_t>(packet.size() + 1);
  Bytes frame = {0xAA, static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L), 0, 0, 0, 0, 0, 0};
  frame.push_back(Sum(frame, 0, 9));
  frame.insert(frame.end(), packet.begin(), packet.end());
  frame.push_back(Sum(packet, 0, packet.size()));
  return frame;
}

Server::Server(int idVer) : idVer_(idVer), startMs_(simsupport::SteadyMs()) {}

Server::~Server() { Stop(); }

// Returns the port in use, or -1. With port 0 the system picks one, so it is read back from the
// socket. After a failed bind or listen the socket stays in listenFd_ for Stop to close.
int Server::StartFrames(uint16_t port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return -1;
  platform::ServerSocketOptions(listenFd_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  acceptor_ = std::thread([this] { Accept(); });
  return ntohs(addr.sin_port);
}

int Server::StartControl(uint16_t port) {
  platform::PrepareHttpServer(control_);
  auto control = [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); };
  control_.Get(R"(/sim/.*)", control);
  control_.Post(R"(/sim/.*)", control);
  control_.Delete(R"(/sim/.*)", control);
  const int bound = platform::BindHttpServer(control_, "127.0.0.1", port);
  if (bound < 0) return -1;
  // The loop after it waits until the HTTP server runs, so a caller may use the port as soon as
  // this returns.
  controlThread_ = std::thread([this] { control_.listen_after_bind(); });
  while (!control_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

void Server::Stop() {
  // Only the first call does the work; the destructor after an explicit Stop returns here.
  if (stopping_.exchange(true)) return;
  // With the acceptor gone, no connection can be added after the list is copied below, and nothing
  // polls listenFd_ when it is closed.
  if (acceptor_.joinable()) acceptor_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard g(m_);
    // The copy lets the joins run without m_. A reader may be waiting for m_ in Record or Handle,
    // and joining it with m_ held would never end.
    all = connections_;
  }
  for (const auto& c : all) {
    Close(c);
    if (c->reader.joinable()) c->reader.join();
  }
  control_.stop();
  if (controlThread_.joinable()) controlThread_.join();
}

// Waits in slices of 5 ms so that a long delay_ms does not hold up Stop.
void Server::Sleep(int ms) {
  const int64_t until = simsupport::SteadyMs() + ms;
  while (!stopping_.load() && simsupport::SteadyMs() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Server::Accept() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit is there so that stopping_ is looked at again even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without this the system may gather small writes, and the pieces of a split frame could
    // arrive as one.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    std::lock_guard g(m_);
    ++connectionCount_;
    // Entries stay in the list after the connection ends, because Stop still has to join their
    // readers. connectionCount_ thus counts every accepted connection, and open tells which still
    // live.
    connections_.push_back(c);
    c->reader = std::thread([this, c] { Read(c); });
  }
}

// Only shuts the socket down, which wakes the reader. The reader closes the descriptor itself, so
// its number cannot be given to another socket while the reader still polls it.
void Server::Close(const std::shared_ptr<Connection>& c) {
  c->open.store(false);
  std::lock_guard g(c->sendLock);
  if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
}

void Server::Read(std::shared_ptr<Connection> c) {
  Bytes buffer;
  uint8_t piece[4096];
  while (!stopping_.load() && c->open.load()) {
    pollfd p{c->fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(c->fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    buffer.insert(buffer.end(), piece, piece + n);
    // Frames out of the stream; a byte that starts no valid frame is
    // skipped.
    for (;;) {
      size_t at = 0;
      while (at < buffer.size() && buffer[at] != 0xAA) ++at;
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
      // The head is 10 bytes with its sum; with fewer, the length cannot be checked yet.
      if (buffer.size() < 10) break;
      const size_t length = ((size_t{buffer[1]} << 8) | buffer[2]) + 10;
      // The head's sum is tested before waiting for the rest, so a stray 0xAA with a random length
      // rarely holds up the stream. Only one byte is dropped on failure, since the true start may
      // lie just behind it.
      if (length < 12 || length > 1024 || Sum(buffer, 0, 9) != buffer[9]) {
        buffer.erase(buffer.begin());
        continue;
      }
      if (buffer.size() < length) break;
      Bytes frame(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      if (Sum(frame, 10, length - 1) != frame[length - 1]) {
        buffer.erase(buffer.begin());
        continue;
      }
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      // Runs on the reader's own thread, so a delayed answer also delays the next frames of this
      // connection.
      Handle(c, frame);
    }
  }
  c->open.store(false);
  // Closing and setting -1 happen under sendLock, so that Write and Close on other threads see
  // either a live socket or -1.
  std::lock_guard g(c->sendLock);
  ::close(c->fd);
  c->fd = -1;
}

void Server::Record(const char* dir, const Bytes& frame) {
  json r = {{"dir", dir}, {"hex", Hex(frame)}, {"at_ms", simsupport::SteadyMs() - startMs_}};
  // 18 bytes is a frame with no data. A raw push can be shorter or shaped differently, and then
  // only its hex and time are logged.
  if (frame.size() >= 18 && frame[10] == 0xAA) {
    const int command = frame[13];
    const Bytes data(frame.begin() + 16, frame.end() - 2);
    r["cmd"] = command;
    r["pos"] = BE(frame, 14, 2);
    r["data"] = Hex(data);
    const Bytes packet(frame.begin() + 10, frame.end() - 1);
    // The length byte leaves out itself and the 0xAA before it, hence the 2.
    r["packet_ok"] = packet.size() == size_t{packet[1]} + 2u &&
                     Sum(packet, 2, packet.size() - 1) == packet.back();
    r["fields"] = Decode(command, data);
  }
  std::lock_guard g(m_);
  requests_.push_back(r);
}

std::optional<Knob> Server::TakeKnob(const std::string& kind) {
  std::lock_guard g(m_);
  return simsupport::TakeKnob(knobs_, kind);
}

void Server::Write(const std::shared_ptr<Connection>& c, const Bytes& bytes) {
  std::lock_guard g(c->sendLock);
  size_t sent = 0;
  // send may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL turns a
  // vanished peer into an error return instead of a signal that ends the process.
  while (c->fd >= 0 && sent < bytes.size()) {
    const ssize_t n = ::send(c->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void Server::Send(const std::shared_ptr<Connection>& c, const Bytes& answer,
                  const std::optional<Knob>& k) {
  Knob knob = k.value_or(Knob());
  // The order of the knobs matters: withhold beats the rest, and refuse closes only after the
  // delay. Neither leaves an "out" entry in the log.
  if (knob.withhold) return;
  if (knob.delayMs > 0) Sleep(knob.delayMs);
  if (knob.refuse) {
    Close(c);
    return;
  }
  Bytes frame = answer;
  const size_t n = frame.size();
  if (knob.badSum == "payload") {
    // Spoils the frame's last sum only, so the packet inside still checks.
    frame[n - 1] ^= 0xFF;
  } else if (knob.badSum == "packet") {
    // Only the packet's own sum is wrong; the frame around it checks.
    frame[n - 2] ^= 0xFF;
    frame[n - 1] = Sum(frame, 10, n - 1);
  }
  // Logged once and before writing, without garbage, batch beat or second copy; a frame cut in
  // half by drop_mid_frame is logged whole.
  Record("out", frame);
  Bytes bytes = knob.garbage;
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  // Puts a second frame directly behind the answer in the same bytes, so the receiver must find
  // where one ends and the next begins.
  if (knob.batch) {
    const Bytes beat = MakeFrame(28, static_cast<uint16_t>(lastPos_), {0x11});
    bytes.insert(bytes.end(), beat.begin(), beat.end());
  }
  if (knob.dropMidFrame) {
    // Half of the bytes, rounded down: 9 of a 19-byte frame.
    Write(c, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
    Close(c);
    return;
  }
  for (int copy = 0; copy < (knob.duplicate ? 2 : 1); ++copy) {
    if (knob.split > 0) {
      // With split 7 a 19-byte frame goes out as 7, 7 and 5 bytes with a pause after each.
      for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(knob.split)) {
        const size_t end = std::min(bytes.size(), at + static_cast<size_t>(knob.split));
        Write(c, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end)));
        Sleep(5);
      }
    } else {
      Write(c, bytes);
    }
  }
}

void Server::Handle(const std::shared_ptr<Connection>& c, const Bytes& frame) {
  Record("in", frame);
  const Bytes packet(frame.begin() + 10, frame.end() - 1);
  // Read has checked the outer sums only. A frame whose packet is wrong inside has been logged
  // with packet_ok false and gets no answer.
  if (packet.size() < 7 || packet[0] != 0xAA || size_t{packet[1]} + 2 != packet.size() ||
      Sum(packet, 2, packet.size() - 1) != packet.back()) {
    return;
  }
  const int command = packet[3];
  const auto pos = static_cast<uint16_t>(BE(packet, 4, 2));
  const Bytes d(packet.begin() + 6, packet.end() - 1);
  {
    std::lock_guard g(m_);
    // Kept for Push and the batch beat, which have no request of their own to take a pos from.
    lastPos_ = pos;
  }
  const std::string kind = KindOf(command);
  const std::optional<Knob> knob = kind.empty() ? std::nullopt : TakeKnob(kind);
  switch (command) {
    case 11:
    case 29:
      // Any frame of the server keeps the terminal online.
      Send(c, MakeFrame(28, pos, {0x11}), knob);
      break;
    case 17: {
      if (d.size() < 9) return;
      const uint32_t card = LE32(d, 1);
      const uint32_t cents = BE(d, 5, 4);
      Bytes answer;
      {
        std::lock_guard g(m_);
        // A card not seen before gets an account here with the default values.
        Account& a = accounts_[card];
        int code = 17;
        // A knob's code replaces the balance test, so code 17 charges even when the balance is too
        // small, and any other code refuses without charging.
        if (knob && knob->code) {
          code = *knob->code;
        } else if (a.cents < cents) {
          code = 18;
        }
        const bool charged = code == 17;
        if (charged) a.cents -= cents;
        consumptions_.push_back(
            {{"card", card}, {"cents", cents}, {"code", code}, {"balance_after_cents", a.cents}});
        answer.push_back(static_cast<uint8_t>(code));
        PutLE(answer, card, 4);
        const uint32_t charged_cents = charged ? cents : 0;
        const auto balance = static_cast<uint32_t>(a.cents);
        // idVer_ decides the order of the two amounts. With 1000 cents and a charge of 300,
        // version 0 sends 700 then 300, the others 300 then 700.
        PutBE(answer, idVer_ != 0 ? charged_cents : balance, 4);
        PutBE(answer, idVer_ != 0 ? balance : charged_cents, 4);
        Bytes name = Gbk(a.name);
        // At most 16 bytes of the name; a shorter one is not padded, so the answer's length
        // varies.
        if (name.size() > 16) name.resize(16);
        answer.insert(answer.end(), name.begin(), name.end());
      }
      // Sent after m_ is released: Record takes m_ itself, and a delay would otherwise block the
      // control side for its whole length.
      Send(c, MakeFrame(16, pos, answer), knob);
      break;
    }
    case 125:
    case 225: {
      if (d.size() != 31 && d.size() != 32) return;
      const json f = UploadFields(d);
      int code = f["code"].get<int>();
      {
        std::lock_guard g(m_);
        // A repeat with the same pos, code, card and time raises the count of the first entry
        // instead of adding one. That happens before the knobs act on the answer, so an upload
        // whose acknowledgement is withheld is counted all the same.
        const auto key = std::make_tuple(int{pos}, code, f["card"].get<uint32_t>(),
                                         f["time"].get<std::string>());
        auto found = uploadIndex_.find(key);
        if (found == uploadIndex_.end()) {
          Upload u;
          u.pos = pos;
          u.code = code;
          u.card = f["card"].get<uint32_t>();
          u.time = f["time"].get<std::string>();
          u.cents = f["cents"].get<int64_t>();
          u.command = command;
          found = uploadIndex_.emplace(key, uploads_.size()).first;
          uploads_.push_back(u);
        }
        ++uploads_[found->second].count;
      }
      // Flips one bit of the high byte, so the acknowledgement names another record: code 5 is
      // answered as 261. The ledger keeps the true code.
      if (knob && knob->misaddress) code ^= 0x100;
      Bytes ack = {0x11};
      PutBE(ack, static_cast<uint32_t>(code), 2);
      Send(c, MakeFrame(static_cast<uint8_t>(command - 1), pos, ack), knob);
      break;
    }
    default:
      break;
  }
}

// Builds a frame from a control request and sends it to the newest connection still open. Bad
// input throws before anything is sent, and Control reports it.
void Server::Push(const json& what) {
  std::shared_ptr<Connection> c;
  uint16_t pos = 1;
  {
    std::lock_guard g(m_);
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
      if ((*it)->open.load()) {
        c = *it;
        break;
      }
    }
    pos = static_cast<uint16_t>(lastPos_);
  }
  if (!c) throw std::runtime_error("no terminal connected");
  const std::string kind = what.at("kind").get<std::string>();
  Bytes frame;
  if (kind == "params") {
    Bytes d(14, 0);
    const int kdj = what.at("kdj").get<int>();
    d[12] = static_cast<uint8_t>(kdj >> 8);
    d[13] = static_cast<uint8_t>(kdj);
    frame = MakeFrame(4, pos, d);
  } else if (kind == "blacklist" || kind == "whitelist") {
    Bytes d = {static_cast<uint8_t>(what.value("sub", 0x11))};
    const bool le = what.value("little_endian", false);
    const json& cards = what.at("cards");
    // One byte for sub and 62 * 4 for the cards make 249, within the 250 that MakeFrame can carry;
    // a 63rd card would not fit.
    if (cards.size() > 62) throw std::invalid_argument("at most 62 cards in a block");
    for (const json& card : cards) {
      if (le) {
        PutLE(d, card.get<uint32_t>(), 4);
      } else {
        PutBE(d, card.get<uint32_t>(), 4);
      }
    }
    frame = MakeFrame(kind == "blacklist" ? 6 : 8, pos, d);
  } else if (kind == "key") {
    Bytes d = {static_cast<uint8_t>(what.value("flag", 0x22))};
    const Bytes key = FromHex(what.at("key").get<std::string>());
    if (key.size() != 6) throw std::invalid_argument("the key is 12 hex digits");
    d.insert(d.end(), key.begin(), key.end());
    d.push_back(static_cast<uint8_t>(what.value("sector", 0)));
    frame = MakeFrame(12, pos, d);
  } else if (kind == "time") {
    Bytes d;
    if (what.contains("bcd")) {
      d = FromHex(what.at("bcd").get<std::string>());
    } else {
      // "yyyy-mm-dd hh:mm:ss" as six packed decimal bytes.
      const std::string t = what.at("time").get<std::string>();
      if (t.size() != 19) throw std::invalid_argument("time is yyyy-mm-dd hh:mm:ss");
      // Each offset is the first of two digits, and the century is left out: "2024-05-09 12:34:56"
      // becomes 24 05 09 12 34 56 in hex.
      for (size_t at : {2u, 5u, 8u, 11u, 14u, 17u}) {
        d.push_back(static_cast<uint8_t>(((t[at] - '0') << 4) | (t[at + 1] - '0')));
      }
    }
    frame = MakeFrame(14, pos, d);
  } else if (kind == "signin") {
    frame = MakeFrame(10, pos, {0x11});
  } else if (kind == "raw") {
    // Goes out without MakeFrame, so a test can send bytes that form no valid frame.
    frame = FromHex(what.at("hex").get<std::string>());
  } else {
    throw std::invalid_argument("unknown push kind " + kind);
  }
  // Takes the same members as a knob, but Send does not look at code, misaddress or times, so
  // these change nothing here.
  const std::optional<Knob> fault =
      what.contains("fault") ? std::optional<Knob>(ParseKnob(what.at("fault"))) : std::nullopt;
  Send(c, frame, fault);
}

void Server::Control(const httplib::Request& req, httplib::Response& res) {
  auto reply = [&res](const json& doc) {
    res.status = 200;
    // Replacing bad UTF-8 keeps dump from throwing over a text that came in from outside.
    res.set_content(doc.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
  };
  try {
    const std::string& path = req.path;
    if (path == "/sim/requests" && req.method == "GET") {
      std::lock_guard g(m_);
      reply({{"requests", requests_}});
    } else if (path == "/sim/requests" && req.method == "DELETE") {
      std::lock_guard g(m_);
      requests_ = json::array();
      reply({{"ok", true}});
    } else if (path == "/sim/knobs" && req.method == "POST") {
      const json given = json::parse(req.body);
      // The whole request is parsed before knobs_ is touched, so one bad knob leaves the earlier
      // set as it was. A null takes the knob of that kind away.
      std::map<std::string, std::optional<Knob>> parsed;
      for (const auto& [kind, knob] : given.items()) {
        parsed[kind] = knob.is_null() ? std::nullopt : std::optional<Knob>(ParseKnob(knob));
      }
      std::lock_guard g(m_);
      for (auto& [kind, knob] : parsed) {
        if (knob) {
          knobs_[kind] = *knob;
        } else {
          knobs_.erase(kind);
        }
      }
      reply({{"ok", true}});
    } else if (path == "/sim/knobs" && req.method == "DELETE") {
      std::lock_guard g(m_);
      knobs_.clear();
      reply({{"ok", true}});
    } else if (path == "/sim/ledger" && req.method == "GET") {
      std::lock_guard g(m_);
      json uploads = json::array();
      for (const Upload& u : uploads_) {
        uploads.push_back({{"pos", u.pos},
                           {"code", u.code},
                           {"card", u.card},
                           {"time", u.time},
                           {"cents", u.cents},
                           {"cmd", u.command},
                           {"count", u.count}});
      }
      json accounts = json::object();
      // Card numbers become decimal texts, the same form in which /sim/accounts takes them.
      for (const auto& [card, a] : accounts_) accounts[std::to_string(card)] = a.cents;
      reply({{"uploads", uploads}, {"consumptions", consumptions_}, {"accounts_cents", accounts}});
    } else if (path == "/sim/accounts" && req.method == "POST") {
      const json given = json::parse(req.body);
      std::lock_guard g(m_);
      for (const auto& [card, a] : given.items()) {
        Account& account = accounts_[static_cast<uint32_t>(std::stoul(card))];
        // A member left out keeps its present value, so a test can change the balance without the
        // name.
        account.cents = a.value("cents", account.cents);
        account.name = a.value("name", account.name);
      }
      reply({{"ok", true}});
    } else if (path == "/sim/push" && req.method == "POST") {
      // Called without m_, which Push and Send take for themselves.
      Push(json::parse(req.body));
      reply({{"ok", true}});
    } else if (path == "/sim/disconnect" && req.method == "POST") {
      std::lock_guard g(m_);
      // Close takes each sendLock while m_ is held, so code that holds a sendLock must not ask for
      // m_.
      for (const auto& c : connections_) Close(c);
      reply({{"ok", true}});
    } else if (path == "/sim/state" && req.method == "GET") {
      std::lock_guard g(m_);
      int open = 0;
      for (const auto& c : connections_) open += c->open.load() ? 1 : 0;
      reply({{"connections", connectionCount_}, {"open", open}});
    } else {
      res.status = 404;
      res.set_content("unknown control request", "text/plain");
    }
  } catch (const std::exception& e) {
    // Broken JSON, a wrong type, a card that is no number and the errors thrown by Push and
    // ParseKnob end here, with their text as the answer.
    res.status = 400;
    res.set_content(e.what(), "text/plain");
  }
}

}  // namespace onecardsim
