// The module as the program starts it: the link offered to the payment
// side, the link thread in every context's table, and a shutdown that ends
// in bounded time with a real socket to a server that never answers.
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include "payment/common/PaymentServices.h"
#include "payment/onecard/OneCardModule.h"

#include "payment/onecard/RingBuffer.h"
#include "payment/onecard/UploadThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace onecard {
namespace {

using namespace std::chrono_literals;

// A server that takes connections and never says a word.
struct SilentServer {
  int fd = -1;
  uint16_t port = 0;
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

QString Ini(const char* flags, uint16_t port) {
  return QStringLiteral("[SYSTEM]\nsPosID=00001\nsCardIP=127.0.0.1\niCardPort=%1\n%2")
      .arg(port)
      .arg(QString::fromLatin1(flags));
}

class Module : public testing::Test {
 protected:
  void SetUp() override { InitOneCardModule(); }
  void TearDown() override { FinalizeOneCardModule(); }
  SilentServer server;
};

TEST_F(Module, OffersTheLinkAndEndsByTakingItBack) {
  ASSERT_NE(OneCardLink(), nullptr);
  EXPECT_EQ(payment::PaymentServices().Get().oneCard, OneCardLink());
  FinalizeOneCardModule();
  EXPECT_EQ(payment::PaymentServices().Get().oneCard, nullptr);
  EXPECT_EQ(OneCardLink(), nullptr);
  InitOneCardModule();
}

struct ConditionCase {
  const char* flags;
  bool runs;
};

class ModuleCondition : public Module, public testing::WithParamInterface<ConditionCase> {};

TEST_P(ModuleCondition, TheThreadRunsWhenTheSettingsAskForIt) {
  PaymentHome home(Ini(GetParam().flags, server.port));
  home.context.StartThreads();
  EXPECT_EQ(home.context.ThreadRunning(QStringLiteral("TUPLoadThread")), GetParam().runs);
  home.context.StopThreads();
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleCondition,
                         testing::Values(ConditionCase{"", true},
                                         ConditionCase{"bUseYKT=0\n", false},
                                         ConditionCase{"iConnSystemFlow=1\n", false},
                                         ConditionCase{"iRunMode=1\n", false}));

TEST_F(Module, StoppingEndsTheThreadAndTheSocketInBoundedTime) {
  PaymentHome home(Ini("", server.port));
  home.context.StartThreads();
  ASSERT_TRUE(home.context.ThreadRunning(QStringLiteral("TUPLoadThread")));
  std::this_thread::sleep_for(300ms);  // connected, signed in, waiting
  const auto start = std::chrono::steady_clock::now();
  home.context.StopThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(home.context.ThreadRunning(QStringLiteral("TUPLoadThread")));
  // Nothing may reach the context any more.
  EXPECT_FALSE(OneCardLink()->SendConsumption(QStringLiteral("1"), Money::FromCents(1)));
}

// A server in this process that answers sign-ins and heartbeats with a
// heartbeat answer and every consumption with its answer, and now and then
// speaks on its own.
class AnsweringServer {
 public:
  AnsweringServer() {
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnsweringServer() {
    stop_.store(true);
    thread_.join();
  }
  uint16_t Port() const { return server_.port; }

 private:
  void Serve() {
    int fd = -1;
    while (!stop_.load() && fd < 0) {
      pollfd p{server_.fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) fd = ::accept4(server_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    TMRingBuffer ring;
    int turns = 0;
    while (!stop_.load() && fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        ring.Write(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n));
      }
      QByteArray packet;
      QByteArray out;
      while (ring.GetPacket(packet, true)) {
        const int command = static_cast<uint8_t>(packet[3]);
        if (command == 17) {
          // 17, the card, 0.01 charged, 50.00 left, no name.
          out += ServerFrame(
              16, QByteArray(1, '\x11') + packet.mid(7, 4) + HexBytes("00000001 00001388"));
        } else if (command == 11 || command == 29) {
          out += ServerFrame(28, HexBytes("11"));
        }
      }
      if (++turns % 7 == 0) out += ServerFrame(28, HexBytes("11"));
      if (!out.isEmpty())
        ::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
    }
    if (fd >= 0) ::close(fd);
  }

  SilentServer server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The link thread, the socket thread and a payment thread at once: every
// card gets the answer for its own request.
TEST(LinkThreads, EveryConsumptionGetsItsOwnAnswerWhileTheLinkRuns) {
  AnsweringServer server;
  PaymentHome home(Ini("", server.Port()));
  TOneCardLink::TOptions options;
  options.adapters = [](TAdapterInfo& a) {
    a = TestAdapter();
    return true;
  };
  TOneCardLink link(std::make_shared<TCardSocket>(), options);
  link.Attach(home.context);
  TUPLoadThread thread(false, link);
  std::atomic<int> answered{0};
  std::thread payment([&] {
    for (uint32_t card = 1; card <= 30; ++card) {
      const QString account = QString::number(100000 + card);
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (!link.SendConsumption(account, Money::FromCents(1)) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
      }
      while (!link.Answered() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
      }
      if (link.Answered() && link.Answer().Account == account) answered.fetch_add(1);
    }
  });
  payment.join();
  thread.Terminate();
  thread.WaitFor();
  link.Detach();
  EXPECT_EQ(answered.load(), 30);
  EXPECT_FALSE(bYKTOffline.load());
}

}  // namespace
}  // namespace onecard
