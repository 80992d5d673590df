// The registration with the engine against the simulator: every step once,
// a refused step retried from itself, and the callback addresses the
// engine is given.

#include "CheckoutFixture.h"

#include "engine/ConnEKTO.h"
#include "engine/EngineTestSupport.h"

using nlohmann::json;

namespace {

int Count(const json& requests, const std::string& path) {
  int n = 0;
  for (const json& r : requests) {
    const std::string p = r["path"].get<std::string>();
    if (p.rfind("/api/v1/" + path, 0) == 0) ++n;
  }
  return n;
}

TEST_F(CheckoutTest, RefusedHelloIsRetriedFromItself) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  sim.SetKnobs({{"detect/hello", {{"code", 1}, {"msg", "not now"}, {"times", 1}}}});
  LogCapture log;
  TEKTO engine(sim.Port(), &pool);
  engine.ClientID = QStringLiteral("00001");
  engine.ShmName = UniqueShmName();
  // The engine fetches the menu from the address it is given; nobody
  // should get that request.
  engine.MenuPort = 1;
  Open({}, false, &engine);
  ASSERT_TRUE(SpinUntil([&] { return core->EngineStage() == 8; }, 30000))
      << "stage " << core->EngineStage() << "\n" << log.Lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.Lines().contains(QStringLiteral("Ekto Start Succ...")));
  const json requests = sim.Requests();
  EXPECT_EQ(Count(requests, "config/detect/register"), 1);
  EXPECT_EQ(Count(requests, "config/plate/register"), 1);
  EXPECT_EQ(Count(requests, "config/menu/register"), 1);
  EXPECT_EQ(Count(requests, "detect/hello"), 2);
  EXPECT_EQ(Count(requests, "region/get"), 1);
  EXPECT_EQ(Count(requests, "router/page/meal"), 1);
  EXPECT_EQ(Count(requests, "camera/get_frame_shm"), 1);
  // The engine posts to the port the server really has.
  const json state = sim.Get("/sim/state");
  EXPECT_EQ(state["notify_url"].get<std::string>(),
            "http://127.0.0.1:" + std::to_string(core->ServerPort()) + "/discern");
  EXPECT_EQ(state["plate_url"].get<std::string>(),
            "http://127.0.0.1:" + std::to_string(core->ServerPort()) + "/plate");
  core.reset();
}

}  // namespace
