// The module as the program starts it: the payment side's clients read the
// role table the keeper loads, and the keeper runs when the settings ask
// for it.
#include "payment/vexa/VexaModule.h"

#include <gtest/gtest.h>

#include "PaymentHome.h"
#include "VexaSimHarness.h"
#include "payment/common/PaymentServices.h"
#include "payment/vexa/ConnVexa.h"

namespace vexa {
namespace {

class Module : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    InitVexaModule();
  }
  void TearDown() override { FinalizeVexaModule(); }
  VexaSim sim;
};

TEST_F(Module, ThePaymentSideReadsTheTableTheKeeperLoaded) {
  PaymentHome home(QStringLiteral("[SYSTEM]\nbUseRolePay=1\n"));
  const payment::TFacePassFactory factory = payment::PaymentServices().Get().facePass;
  ASSERT_TRUE(factory);
  const auto client = factory(sim.BaseUrl(), QStringLiteral("SN001"));
  Money out;
  QString msg;
  // Nothing loaded yet: the full price.
  EXPECT_TRUE(client->GetRoleDiscount(1, Money::FromCents(1000), out, msg));
  EXPECT_EQ(out, Money::FromCents(1000));
  // The keeper's own client, on the table every client shares.
  TCONN_VEXA keeperConn(sim.BaseUrl(), QStringLiteral("SN001"));
  ASSERT_TRUE(keeperConn.LoadRoles());
  EXPECT_TRUE(client->GetRoleDiscount(1, Money::FromCents(1000), out, msg));
  EXPECT_EQ(out, Money::FromCents(850));
}

TEST_F(Module, EndingItTakesTheFactoryBack) {
  FinalizeVexaModule();
  EXPECT_FALSE(payment::PaymentServices().Get().facePass);
  InitVexaModule();
}

struct ConditionCase {
  const char* flags;
  bool runs;
};

class ModuleCondition : public Module, public testing::WithParamInterface<ConditionCase> {};

TEST_P(ModuleCondition, TheKeeperRunsForTheDeviceKindsThatUseThePlatform) {
  PaymentHome home(QStringLiteral("[SYSTEM]\nsFeaturesUrl=%1\nbUseYKT=0\n%2")
                       .arg(sim.BaseUrl(), QString::fromLatin1(GetParam().flags)));
  home.context.StartThreads();
  EXPECT_EQ(home.context.ThreadRunning(QStringLiteral("TVEXAThread")), GetParam().runs);
  home.context.StopThreads();
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleCondition,
                         testing::Values(ConditionCase{"iTypeIndex=0\n", true},
                                         ConditionCase{"iTypeIndex=1\n", false},
                                         ConditionCase{"iTypeIndex=2\nbUseFace=0\n", false},
                                         ConditionCase{"iTypeIndex=2\nbUseFace=1\n", true},
                                         ConditionCase{"iTypeIndex=3\n", false}));

}  // namespace
}  // namespace vexa
