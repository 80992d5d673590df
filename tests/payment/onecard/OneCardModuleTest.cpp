// The module as the program starts it: the link offered to the payment
// side, the link thread in every context's table, and a shutdown that ends
// in bounded time with a real socket to a server that never answers.
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include "payment/common/PaymentServices.h"
#include "payment/onecard/OneCardModule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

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

}  // namespace
}  // namespace onecard
