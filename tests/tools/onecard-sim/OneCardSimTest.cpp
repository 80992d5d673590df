// The one-card server simulator as its peer sees it: frames written here by
// hand (the vectors of the one-card notes, worked out with python3), answers
// read off the socket byte for byte.
#include "OneCardSimHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include <chrono>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

// A terminal's socket to the simulator.
class Terminal {
 public:
  // Connects to the loopback address at once. A failed connection leaves `fd_` at -1, which
  // Connected() reports and the destructor skips.
  explicit Terminal(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  void Send(const char* hex) {
    const QByteArray b = QByteArray::fromHex(hex);
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the test process.
    ASSERT_EQ(::send(fd_, b.constData(), static_cast<size_t>(b.size()), MSG_NOSIGNAL), b.size());
  }
  // What arrives until `count` bytes are in or `ms` pass in silence; the
  // pieces as they came.
  std::vector<QByteArray> Receive(size_t count, int ms = 5000) {
    std::vector<QByteArray> pieces;
    size_t got = 0;
    while (got < count) {
      pollfd p{fd_, POLLIN, 0};
      // `ms` limits each wait, not the whole call, so it starts again after each piece. Silence
      // ends the loop without setting `closed_`.
      if (::poll(&p, 1, ms) <= 0) break;
      char buf[4096];
      // Takes whatever has arrived, up to the buffer size, so the result can run past `count`;
      // surplus bytes then make an exact comparison fail.
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      pieces.emplace_back(buf, static_cast<int>(n));
      got += static_cast<size_t>(n);
    }
    return pieces;
  }
  std::string ReceiveHex(size_t count, int ms = 5000) {
    QByteArray all;
    for (const auto& p : Receive(count, ms)) all += p;
    return all.toHex().toUpper().toStdString();
  }
  bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// A 10-byte header, a packet and a closing sum. 0C counts the 12 bytes after the header, and B6 is
// AA + 0C. In the packet, 09 is the data length plus 5, 1D is command 29 and 0001 the POS; 84 sums
// the bytes after the length, and BB sums the whole packet, modulo 256.
const char* kHeartbeat = "AA000C000000000000B6AA09001D00010011223384BB";
const char* kConsumption = "AA0011000000000000BBAA0E001100011112270000000004D2321C";
// Its answer with 12.34 charged, 50.00 left, holder 张三 (layout 1).
const char* kAnswer = "AA0019000000000000C3AA16001000011112270000000004D200001388D5C5C8FD2B16";
// A heartbeat answer of POS 1 with the data byte 11.
const char* kBeatAnswer = "AA0009000000000000B3AA06001C0001112E0C";

// A frame of POS 1, built here from the layout.
std::string FrameHex(int command, const QByteArray& data) {
  // The length byte counts the data and five more bytes. Both lengths are written as single bytes,
  // so `data` can have at most 247.
  QByteArray packet = QByteArray::fromHex("AA") + char(data.size() + 5) + '\0' + char(command) +
                      QByteArray::fromHex("0001") + data;
  unsigned s = 0;
  for (int i = 2; i < packet.size(); ++i) s += static_cast<uint8_t>(packet[i]);
  packet += char(s & 0xFF);
  QByteArray frame =
      QByteArray::fromHex("AA") + char(0) + char(packet.size() + 1) + QByteArray(6, '\0');
  s = 0;
  for (char c : frame) s += static_cast<uint8_t>(c);
  frame += char(s & 0xFF);
  frame += packet;
  s = 0;
  // Unlike the packet's own sum, this one covers the packet from its AA on, own sum included.
  for (char c : packet) s += static_cast<uint8_t>(c);
  frame += char(s & 0xFF);
  return frame.toHex().toUpper().toStdString();
}

// 31 bytes: card 10002, 12.34 charged, 37.66 left, 2 lines, fktime 7, code
// 0x0123, as command 125.
std::string UploadFrame() {
  return FrameHex(
      125, QByteArray::fromHex("011805060708090027120004D2000EB60000000000040007000000002B0123"));
}

// Each test gets its own simulator process and connection. `term` is declared last, so its socket
// closes before the simulator is destroyed.
class OneCardSimTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    term = std::make_unique<Terminal>(sim.FramePort());
    ASSERT_TRUE(term->Connected());
  }
  OneCardSim sim;
  std::unique_ptr<Terminal> term;
};

TEST_F(OneCardSimTest, HeartbeatIsAnsweredAndDecoded) {
  term->Send(kHeartbeat);
  EXPECT_EQ(term->ReceiveHex(19), kBeatAnswer);
  const json in = sim.Frames("in", 29);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["hex"], kHeartbeat);
  EXPECT_EQ(in[0]["pos"], 1);
  EXPECT_TRUE(in[0]["packet_ok"].get<bool>());
}

TEST_F(OneCardSimTest, ConsumptionChargesTheAccountAndAnswersByteForByte) {
  // The account starts with 62.34 and pays 12.34 (04D2), so 50.00 (1388) is left. The card number
  // 10002 is 0x2712, low byte first in this frame: 12 27 00 00.
  sim.Post("/sim/accounts", {{"10002", {{"cents", 6234}, {"name", "张三"}}}});
  term->Send(kConsumption);
  EXPECT_EQ(term->ReceiveHex(35), kAnswer);
  EXPECT_EQ(sim.Ledger()["accounts_cents"]["10002"], 5000);
}

TEST(OneCardSimLayout, IdVerZeroSendsTheBalanceFirst) {
  OneCardSim sim({QStringLiteral("--id-ver"), QStringLiteral("0")});
  ASSERT_TRUE(sim.Started());
  sim.Post("/sim/accounts", {{"10002", {{"cents", 6234}, {"name", "张三"}}}});
  Terminal term(sim.FramePort());
  term.Send(kConsumption);
  // Balance 50.00 (1388) before the amount 12.34 (04D2).
  const std::string hex = term.ReceiveHex(35);
  // Hex offset 42 is byte 21: 10 header bytes, 6 packet bytes, 1 data byte and the 4 card bytes
  // come before the two amounts.
  EXPECT_EQ(hex.substr(42, 16), "00001388000004D2");
}

TEST_F(OneCardSimTest, UploadIsAcknowledgedAndARepeatIsCountedNotAdded) {
  term->Send(UploadFrame().c_str());
  // Command 124 with 11 and the code 0123.
  const std::string ack = term->ReceiveHex(21);
  EXPECT_EQ(ack.substr(26, 2), "7C");
  EXPECT_EQ(ack.substr(32, 6), "110123");
  term->Send(UploadFrame().c_str());
  term->ReceiveHex(21);
  const json uploads = sim.Ledger()["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["card"], 10002);
  EXPECT_EQ(uploads[0]["code"], 0x123);
  // The upload's date bytes are plain binary, 0x18 being 24; the time push below uses packed
  // decimal, with 24 as 0x24.
  EXPECT_EQ(uploads[0]["time"], "2024-05-06 07:08:09");
  EXPECT_EQ(uploads[0]["cents"], 1234);
  EXPECT_EQ(uploads[0]["count"], 2);
  EXPECT_TRUE(sim.Frames("in", 125)[0]["fields"]["crc_ok"].get<bool>());
}

TEST_F(OneCardSimTest, TimePushIsThePackedDecimalFrame) {
  term->Send(kHeartbeat);  // the simulator learns the POS number
  // Reads the heartbeat answer away, so that the next read begins with the pushed frame.
  term->ReceiveHex(19);
  sim.Push({{"kind", "time"}, {"time", "2024-05-06 07:08:09"}});
  EXPECT_EQ(term->ReceiveHex(24), "AA000E000000000000B8AA0B000E00012405060708095661");
}

struct FaultCase {
  const char* name;
  json knob;
  // What the terminal receives for one heartbeat.
  std::string expected;
  int pieces;  // at least this many pieces (0: not looked at)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class OneCardSimFault : public OneCardSimTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(OneCardSimFault, ShapesTheAnswer) {
  const FaultCase& c = GetParam();
  sim.SetKnobs({{"heartbeat", c.knob}});
  term->Send(kHeartbeat);
  // A withheld answer is waited for as long as any other.
  std::vector<QByteArray> pieces = term->Receive(std::max<size_t>(1, c.expected.size() / 2), 1500);
  QByteArray all;
  for (const auto& p : pieces) all += p;
  EXPECT_EQ(all.toHex().toUpper().toStdString(), c.expected);
  if (c.pieces > 0) {
    // A lower bound, since TCP may deliver neighbouring pieces together.
    EXPECT_GE(static_cast<int>(pieces.size()), c.pieces);
  }
}

// BadPayloadSum flips just the last byte, 0C ^ FF = F3. In BadPacketSum the outer sum is worked
// out again over the flipped inner one: AA + 06 + 2E + D1 = 1AF, so AF.
INSTANTIATE_TEST_SUITE_P(
    Knobs, OneCardSimFault,
    testing::Values(
        FaultCase{"Garbage", {{"garbage", "0102"}}, std::string("0102") + kBeatAnswer, 0},
        FaultCase{"BadPayloadSum",
                  {{"bad_sum", "payload"}},
                  std::string(kBeatAnswer).substr(0, 36) + "F3",
                  0},
        // Packet sum 2E ^ FF = D1; the frame sum follows it.
        FaultCase{"BadPacketSum",
                  {{"bad_sum", "packet"}},
                  std::string(kBeatAnswer).substr(0, 34) + "D1AF",
                  0},
        FaultCase{"Duplicate", {{"duplicate", true}}, std::string(kBeatAnswer) + kBeatAnswer, 0},
        FaultCase{"Batch", {{"batch", true}}, std::string(kBeatAnswer) + kBeatAnswer, 0},
        FaultCase{"Split", {{"split", 4}}, kBeatAnswer, 3},
        FaultCase{"Withheld", {{"withhold", true}}, "", 0}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(OneCardSimTest, MisaddressedAckNamesAnotherRecord) {
  sim.SetKnobs({{"upload", {{"misaddress", true}}}});
  term->Send(UploadFrame().c_str());
  // The high byte of the code 0123 comes back as 00; the 11 and the low byte are unchanged.
  EXPECT_EQ(term->ReceiveHex(21).substr(32, 6), "110023");
}

TEST_F(OneCardSimTest, RefusedSignInClosesTheConnection) {
  sim.SetKnobs({{"sign_in", {{"refuse", true}}}});
  // A sign-in (31 data bytes of zeros after 22 11 22).
  const std::string signIn = FrameHex(11, QByteArray::fromHex("221122") + QByteArray(28, '\0'));
  term->Send(signIn.c_str());
  // An empty result alone could also be silence, so Closed() is checked too.
  EXPECT_TRUE(term->Receive(1, 5000).empty());
  EXPECT_TRUE(term->Closed());
}

TEST(OneCardSimProcess, NotListeningRefusesAndSigtermEndsCleanly) {
  OneCardSim held({QStringLiteral("--not-listening")});
  ASSERT_TRUE(held.Started());
  EXPECT_FALSE(Terminal(held.FramePort()).Connected());
  EXPECT_EQ(held.Stop(), 0);
  OneCardSim sim;
  ASSERT_TRUE(sim.Started());
  Terminal term(sim.FramePort());
  ASSERT_TRUE(term.Connected());
  EXPECT_EQ(sim.Stop(), 0);
  // The simulator has already exited, so the socket ends without a byte.
  EXPECT_TRUE(term.Receive(1, 5000).empty());
}

}  // namespace
