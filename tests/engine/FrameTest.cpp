// The frame path: the WebSocket address, the notices and their rate limits,
// the conversion of a block into FrameBitmap and the checks that keep a bad
// block from being read.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

#include "EktoSimHarness.h"
#include "engine/ConnEKTO.h"
#include "engine/EngineTestSupport.h"
#include "platform/SharedMemoryView.h"
#include "platform/WorkerPool.h"

using nlohmann::json;

namespace {

// A client with a clock of the test's own, for tests that need no engine.
class Frames : public testing::Test {
 protected:
  // Time stands still until a test moves now_, so the rate limits can be checked to the tick.
  // Ticks are tenths of a millisecond: 1000 are 100 ms.
  Frames() : client_(1, &pool_) {
    client_.ShmName = UniqueShmName();
    client_.Clock = [this] { return now_.load(); };
  }
  // FrameShm is read by conversions on the pool, so it is changed under FrameLock. The offsets
  // count bytes from the start of the block.
  void Layout(int32_t widthAt, int32_t heightAt, int32_t pixelsAt) {
    std::lock_guard guard(client_.FrameLock);
    client_.FrameShm.frame_width_byte_offset = widthAt;
    client_.FrameShm.frame_height_byte_offset = heightAt;
    client_.FrameShm.frame_offset = pixelsAt;
  }
  // kNever stands until the first conversion, so this tells whether there has been one at all, not
  // when.
  bool Converted() const { return client_.LastFrameTick.load() != TEKTO::kNever; }

  platform::WorkerPool pool_{2};
  LogCapture log_;
  std::atomic<int64_t> now_{0};
  // Last, so that it is destroyed first: its clock reads now_, and it was given a pointer to
  // pool_.
  TEKTO client_;
};

// ---- the WebSocket address ----

struct WsCase {
  const char* name;
  const char* addr;
  // The line of an address that cannot be used; empty for one that is tried
  // (its outcome comes later, from the connection).
  const char* refusal;
  // The part of the log lines that tells where the client connects.
  const char* where;
};

void PrintTo(const WsCase& c, std::ostream* os) { *os << c.name; }

class WsAddress : public Frames, public testing::WithParamInterface<WsCase> {};

TEST_P(WsAddress, PartsAndLogLine) {
  const WsCase& c = GetParam();
  client_.FrameShm.ws_addr = QString::fromUtf8(c.addr);
  std::optional<bool> outcome;
  client_.WSConn([&](bool connected) { outcome = connected; });
  if (c.refusal[0] != '\0') {
    ASSERT_TRUE(outcome.has_value()) << "an unusable address is refused at once";
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(log_.Lines(), QStringList{QString::fromUtf8(c.refusal)});
    return;
  }
  EXPECT_FALSE(outcome.has_value()) << "the outcome waits for the connection";
  // Nothing has to listen at the address; either outcome will do, because the case is about the
  // place the client tried.
  ASSERT_TRUE(SpinUntil([&] { return outcome.has_value(); }, 15000));
  bool named = false;
  for (const QString& line : log_.Lines()) {
    if (line.startsWith(QStringLiteral("WSConn ")) && line.contains(QString::fromUtf8(c.where)))
      named = true;
  }
  EXPECT_TRUE(named) << log_.Lines().join(u'\n').toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Parsing, WsAddress,
    testing::Values(
        WsCase{"HostPortPath", "ws://127.0.0.1:1/frames", "", "IP:127.0.0.1 Port:1 Parameter:frames ..."},
        WsCase{"TrimmedDeepPath", "  ws://127.0.0.1:1/a/b  ", "", "IP:127.0.0.1 Port:1 Parameter:a/b ..."},
        WsCase{"NoPath", "ws://127.0.0.1:1", "", "IP:127.0.0.1 Port:1 Parameter: ..."},
        WsCase{"EmptyPath", "ws://127.0.0.1:1/", "", "IP:127.0.0.1 Port:1 Parameter: ..."},
        WsCase{"Secure", "wss://127.0.0.1:1/x", "WSConn ws_addr Err - wss://127.0.0.1:1/x", ""},
        WsCase{"Empty", "   ", "WSConn ws_addr Err - ", ""},
        WsCase{"UpperCaseScheme", "WS://127.0.0.1:1/x", "WSConn ws_addr Err - WS://127.0.0.1:1/x", ""},
        WsCase{"HttpScheme", "http://127.0.0.1:1/x", "WSConn ws_addr Err - http://127.0.0.1:1/x", ""},
        WsCase{"PortNotANumber", "ws://127.0.0.1:x/p", "WSConn Err - IP:127.0.0.1 Port:0 Parameter:p ...", ""},
        WsCase{"NoPort", "ws://127.0.0.1/p", "WSConn Err - IP: Port:0 Parameter:p ...", ""},
        WsCase{"PortTooLarge", "ws://127.0.0.1:70000/p",
               "WSConn Err - IP:127.0.0.1 Port:70000 Parameter:p ...", ""},
        WsCase{"NoHost", "ws://:81/p", "WSConn Err - IP: Port:81 Parameter:p ...", ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- notices ----

struct NoticeCase {
  const char* name;
  const char* text;
  // What FrameBufSize holds afterwards: the announced number, also when it is 0 or negative,
  // 2359302 (1024 * 768 * 3 + 6) for text that is no int32, or -1 for a size above the limit of
  // 67108864.
  int32_t size;
  bool posted;
  bool logged;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class FirstNotice : public Frames, public testing::WithParamInterface<NoticeCase> {};

// The first notice decides for good. A size that was refused keeps refusing, so the second notice,
// whose text would be valid, expects the same answer as the first.
TEST_P(FirstNotice, FixesTheBlockSize) {
  const NoticeCase& c = GetParam();
  EXPECT_EQ(client_.FrameNotice(QString::fromUtf8(c.text)), c.posted);
  EXPECT_EQ(client_.FrameBufSize.load(), c.size);
  const QStringList lines = log_.Lines();
  const bool refused =
      !lines.isEmpty() && lines.first().contains(QStringLiteral("above the limit"));
  EXPECT_EQ(refused, c.logged) << lines.join(u'|').toStdString();
  // Later notices never read their text.
  now_ = 100000;
  EXPECT_EQ(client_.FrameNotice(QStringLiteral("4096")), c.posted);
  EXPECT_EQ(client_.FrameBufSize.load(), c.size);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sizes, FirstNotice,
    testing::Values(NoticeCase{"Number", "1000", 1000, true, false},
                    NoticeCase{"NotANumber", "abc", 2359302, true, false},
                    NoticeCase{"EmptyText", "", 2359302, true, false},
                    NoticeCase{"BeyondInt32", "99999999999", 2359302, true, false},
                    NoticeCase{"Zero", "0", 0, false, false},
                    NoticeCase{"Negative", "-5", -5, false, false},
                    NoticeCase{"AtTheLimit", "67108864", 67108864, true, false},
                    NoticeCase{"AboveTheLimit", "67108865", -1, false, true},
                    NoticeCase{"Absurd", "2147483647", -1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Frames, AtMostOneJobPer150ms) {
  // A refused notice does not restart the wait: the one at 1000 is dropped, yet 1600 posts because
  // it counts from 0. From there 3100 is exactly 1500 ticks, or 150 ms, and is refused, and 3101
  // is posted.
  struct Step {
    int64_t at;
    bool posted;
  };
  // Notices 100 ms apart post one job, a third 160 ms after the first the
  // second; the limit is "more than 150 ms".
  for (const Step& s :
       {Step{0, true}, Step{1000, false}, Step{1600, true}, Step{3100, false}, Step{3101, true}}) {
    now_ = s.at;
    EXPECT_EQ(client_.FrameNotice(QStringLiteral("1000")), s.posted) << "at tick " << s.at;
  }
}

// Walks through the two switches that hold a conversion back and then lets the same call succeed,
// which shows that the block and layout were good all along. The clock stays at 0, so no rate
// limit has a part in it.
TEST_F(Frames, DisabledFramesPostNothingAndConvertNothing) {
  TestBlock block(client_.ShmName, 6 + 4 * 4 * 3);
  ASSERT_TRUE(block.Ok());
  block.Put16(0, 4);
  block.Put16(2, 4);
  Layout(0, 2, 6);
  client_.FrameEnabled = false;
  EXPECT_FALSE(client_.FrameNotice(QString::number(block.Size())));
  client_.DoShareMemory();
  EXPECT_FALSE(Converted());
  client_.FrameEnabled = true;
  // Set by hand in place of a running job; DoShareMemory has to leave without converting.
  client_.Converting = true;  // another job is at work
  client_.DoShareMemory();
  EXPECT_FALSE(Converted());
  client_.Converting = false;
  client_.DoShareMemory();
  EXPECT_TRUE(Converted());
}

// ---- conversion ----

TEST_F(Frames, ConvertsTheBlockPixelForPixel) {
  const int w = 640, h = 480;
  TestBlock block(client_.ShmName, 6 + w * h * 3);
  ASSERT_TRUE(block.Ok());
  block.Put16(0, w);
  block.Put16(2, h);
  block.PaintPixels(6, w, h);
  Layout(0, 2, 6);
  std::atomic<int> raised{0};
  // The test object is the owner here, not the client, so the ClearOwner call for the client drops
  // its posted job but keeps this handler.
  pool_.WaitSignal(this, pool_.RegisterSignal("Multicase.Start"), [&](intptr_t) { raised++; });
  client_.FrameNotice(QString::number(block.Size()));
  pool_.ClearOwner(&client_);  // the test converts itself
  client_.DoShareMemory();
  ASSERT_TRUE(Converted());
  const QImage& picture = client_.FrameBitmap;
  ASSERT_EQ(picture.size(), QSize(w, h));
  EXPECT_EQ(picture.format(), QImage::Format_RGB888);
  const unsigned char* b = block.Data();
  EXPECT_EQ(picture.pixel(0, 0), qRgb(b[6], b[7], b[8]));
  // Offset of the last pixel: (479 * 640 + 639) * 3 + 6 = 921603, and with its three bytes it ends
  // exactly at the block's size of 921606.
  const int last = 6 + ((h - 1) * w + (w - 1)) * 3;
  EXPECT_EQ(picture.pixel(w - 1, h - 1), qRgb(b[last], b[last + 1], b[last + 2]));
  // Row by row, because QImage may pad its rows while the block does not; here 1920 bytes need no
  // padding.
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(std::memcmp(picture.constScanLine(y), b + 6 + y * w * 3, w * 3), 0) << "row " << y;
  }
  EXPECT_TRUE(SpinUntil([&] { return raised.load() == 1; }, 5000));
  // Must come before raised goes out of scope, as the handler refers to it.
  pool_.ClearOwner(this);
}

TEST_F(Frames, OtherOffsetsAndAnOddWidth) {
  const int w = 33, h = 17;  // rows of 99 bytes: the picture pads them
  TestBlock block(client_.ShmName, 100 + w * h * 3 + 50);
  ASSERT_TRUE(block.Ok());
  // Height lies before width, and neither at 0, so a conversion that ignored the offsets in
  // FrameShm would fail.
  block.Put16(20, w);
  block.Put16(10, h);
  block.PaintPixels(100, w, h, 5);
  Layout(20, 10, 100);
  client_.FrameNotice(QString::number(block.Size()));
  pool_.ClearOwner(&client_);
  client_.DoShareMemory();
  ASSERT_TRUE(Converted());
  ASSERT_EQ(client_.FrameBitmap.size(), QSize(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Source rows follow each other without a gap, 99 bytes apart, while QImage aligns them to 4
      // bytes and uses 100. Copying the pixels in one piece would shift row 1 by one byte and row
      // 2 by two.
      const unsigned char* p = block.Data() + 100 + (y * w + x) * 3;
      ASSERT_EQ(client_.FrameBitmap.pixel(x, y), qRgb(p[0], p[1], p[2])) << x << "," << y;
    }
  }
}

// Unlike the notices, which need more than 150 ms, a conversion is allowed at exactly 100 ms: 5999
// is 999 ticks after 5000 and is dropped, 6000 converts. The drop leaves LastFrameTick alone, so
// the wait is not prolonged.
TEST_F(Frames, NoFrameWithin100msOfTheLast) {
  TestBlock block(client_.ShmName, 6 + 2 * 2 * 3);
  ASSERT_TRUE(block.Ok());
  block.Put16(0, 2);
  block.Put16(2, 2);
  Layout(0, 2, 6);
  client_.FrameNotice(QString::number(block.Size()));
  pool_.ClearOwner(&client_);
  for (const auto& [at, converted] : std::vector<std::pair<int64_t, int64_t>>{
           {5000, 5000}, {5999, 5000}, {6000, 6000}, {6500, 6000}}) {
    now_ = at;
    client_.DoShareMemory();
    EXPECT_EQ(client_.LastFrameTick.load(), converted) << "at tick " << at;
  }
}

// ---- blocks that must not be read ----

struct BoundsCase {
  const char* name;
  int64_t blockSize;
  int32_t announced;
  int32_t widthAt, heightAt, pixelsAt;
  int width, height;
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class BadBlock : public Frames, public testing::WithParamInterface<BoundsCase> {};

// With PixelsPastTheEnd the 100 by 100 picture needs 6 + 30000 = 30006 bytes and the block has
// 30005. With OffsetThatWouldOverflow the end is 2147483000 + 255 * 255 * 3 = 2147678075, above
// the int32 maximum of 2147483647, so a 32-bit sum would wrap round and could look as if it
// fitted.
TEST_P(BadBlock, IsDroppedWithALogLine) {
  const BoundsCase& c = GetParam();
  TestBlock block(client_.ShmName, c.blockSize);
  ASSERT_TRUE(block.Ok());
  // Writes just the fields that lie wholly inside the block. A width at 999 needs bytes 999 and
  // 1000 of a 1000-byte block, so it is skipped and the client has to notice that itself.
  for (const auto& [at, value] : {std::pair{c.widthAt, c.width}, std::pair{c.heightAt, c.height}}) {
    if (at >= 0 && at + 2 <= c.blockSize) block.Put16(at, value);
  }
  Layout(c.widthAt, c.heightAt, c.pixelsAt);
  client_.FrameNotice(QString::number(c.announced));
  pool_.ClearOwner(&client_);
  QImage previous(3, 3, QImage::Format_RGB888);
  previous.fill(Qt::blue);
  client_.FrameBitmap = previous.copy();
  log_.Clear();
  client_.DoShareMemory();
  EXPECT_FALSE(Converted());
  EXPECT_EQ(client_.FrameBitmap, previous) << "the previous picture stays";
  const QStringList lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("DoShareMemory - "))) << lines[0].toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Bounds, BadBlock,
    testing::Values(
        BoundsCase{"BlockSmallerThanAnnounced", 1000, 2000, 0, 2, 6, 10, 10},
        BoundsCase{"PixelsPastTheEnd", 6 + 100 * 100 * 3 - 1, 6 + 100 * 100 * 3 - 1, 0, 2, 6, 100, 100},
        BoundsCase{"HeaderLargerThanTheBlock", 1000, 1000, 0, 2, 6, 640, 480},
        BoundsCase{"PixelOffsetPastTheEnd", 1000, 1000, 0, 2, 1000, 1, 1},
        BoundsCase{"WidthFieldPastTheEnd", 1000, 1000, 999, 2, 6, 2, 2},
        BoundsCase{"HeightFieldPastTheEnd", 1000, 1000, 0, 1000, 6, 2, 2},
        BoundsCase{"NegativeHeaderOffset", 1000, 1000, -2, 2, 6, 2, 2},
        BoundsCase{"NegativePixelOffset", 1000, 1000, 0, 2, -6, 2, 2},
        BoundsCase{"OffsetThatWouldOverflow", 1000, 1000, 0, 2, 2147483000, 255, 255},
        BoundsCase{"ZeroWidth", 1000, 1000, 0, 2, 6, 0, 10}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Frames, ABlockMadeAfterTheFirstNoticeIsOpenedLater) {
  // The block does not exist yet, but the notice still posts. 18 is 6 bytes before the pixels plus
  // 2 * 2 * 3 of pixels.
  EXPECT_TRUE(client_.FrameNotice(QStringLiteral("18")));
  pool_.ClearOwner(&client_);
  const QStringList lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(
      lines[0].startsWith(QStringLiteral("DoShareMemory - shared memory ") + client_.ShmName))
      << lines[0].toStdString();
  TestBlock block(client_.ShmName, 18);
  ASSERT_TRUE(block.Ok());
  block.Put16(0, 2);
  block.Put16(2, 2);
  Layout(0, 2, 6);
  now_ = 9999;  // within a second of the last try
  // At 9999 ticks, 999.9 ms after the first try, the block is there but must stay unopened; at
  // 10000 it is tried again. The text x is not read, as the size is already fixed.
  client_.FrameNotice(QStringLiteral("x"));
  pool_.ClearOwner(&client_);
  {
    std::lock_guard guard(client_.FrameLock);
    EXPECT_TRUE(!client_.ShmClient || client_.ShmClient->Memory() == nullptr);
  }
  now_ = 10000;
  client_.FrameNotice(QStringLiteral("x"));
  pool_.ClearOwner(&client_);
  client_.DoShareMemory();
  EXPECT_TRUE(Converted());
  EXPECT_EQ(client_.FrameBitmap.size(), QSize(2, 2));
  EXPECT_EQ(log_.Lines().size(), 1) << "the failure is logged once";
}

// ---- against the simulator ----

TEST(FramesFromTheEngine, PictureIsWhatTheEngineWrote) {
  EktoSim sim({QStringLiteral("--frame-interval-ms"), QStringLiteral("30")});
  ASSERT_TRUE(sim.Started());
  platform::WorkerPool pool(2);
  LogCapture log;
  TEKTO client(sim.Port(), &pool);
  client.ClientID = QStringLiteral("00001");
  client.ShmName = UniqueShmName();
  std::atomic<int> frames{0};
  pool.WaitSignal(&frames, pool.RegisterSignal("Multicase.Start"), [&](intptr_t) { frames++; });
  // The engine names some other block in its reply; the client keeps to the
  // one it asked for.
  sim.SetKnobs({{"camera/get_frame_shm", {{"merge", {{"shm_name", "elsewhere"}}}}}});
  ASSERT_TRUE(client.DetectRegister());
  ASSERT_TRUE(client.PlateRegister());
  ASSERT_TRUE(client.MenuRegister());
  ASSERT_TRUE(client.Heartbeat());
  ASSERT_TRUE(client.GetRegion());
  ASSERT_TRUE(client.EnterMeal());
  // Has to come before WSConn, which connects to the ws_addr from this reply.
  ASSERT_TRUE(client.Getframeshm());
  std::optional<bool> outcome;
  client.WSConn([&](bool connected) { outcome = connected; });
  ASSERT_TRUE(SpinUntil([&] { return outcome.has_value(); }, 15000));
  ASSERT_TRUE(*outcome) << log.Lines().join(u'\n').toStdString();
  ASSERT_TRUE(SpinUntil([&] { return frames.load() >= 1; }, 15000))
      << log.Lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.Lines().contains(QStringLiteral("# WebSocket connected")));
  EXPECT_EQ(client.FrameBufSize.load(), 1024 * 768 * 3 + 6);

  sim.Post("/sim/frames", {{"freeze", true}});
  // The job that was under way at the freeze may hold an older frame; the
  // second one after it started later.
  const int seen = frames.load();
  ASSERT_TRUE(SpinUntil([&] { return frames.load() >= seen + 2; }, 15000));
  QImage picture;
  {
    std::lock_guard guard(client.FrameLock);
    picture = client.FrameBitmap.copy();
  }
  // A second view of the same block, opened by the name the client asked for and not by the one in
  // the reply.
  platform::SharedMemoryView view(client.ShmName);
  ASSERT_TRUE(view.IsOpen());
  const unsigned char* b = view.Data();
  // The size is big-endian: 1024 is stored as 4 and 0, 768 as 3 and 0.
  ASSERT_EQ(picture.size(), QSize(b[0] * 256 + b[1], b[2] * 256 + b[3]));
  ASSERT_EQ(picture.size(), QSize(1024, 768));
  bool allSame = true;
  for (int y = 0; y < 768; ++y) {
    const unsigned char* row = b + 6 + y * 1024 * 3;
    ASSERT_EQ(std::memcmp(picture.constScanLine(y), row, 1024 * 3), 0) << "row " << y;
    // Stays true only if every row equals the first. A blank picture would match the block as
    // well, so this guards against comparing nothing with nothing.
    allSame = allSame && std::memcmp(row, b + 6, 1024 * 3) == 0;
  }
  EXPECT_FALSE(allSame) << "the engine painted a picture";
  client.Stop();
  EXPECT_TRUE(SpinUntil(
      [&] { return log.Lines().contains(QStringLiteral("# WebSocket disconnected")); }, 5000));
  pool.ClearOwner(&frames);
}

TEST(FramesFromTheEngine, RefusedConnectionIsReportedAsFailure) {
  EktoSim closed({QStringLiteral("--not-listening")});
  ASSERT_TRUE(closed.Started());
  platform::WorkerPool pool(1);
  LogCapture log;
  TEKTO client(closed.Port(), &pool);
  client.FrameShm.ws_addr = QStringLiteral("ws://127.0.0.1:%1/frames").arg(closed.Port());
  int calls = 0;
  // Starts as true so that the false has to come from the callback.
  bool connected = true;
  client.WSConn([&](bool ok) {
    ++calls;
    connected = ok;
  });
  ASSERT_TRUE(SpinUntil([&] { return calls > 0; }, 10000)) << log.Lines().join(u'\n').toStdString();
  EXPECT_FALSE(connected);
  const QString where =
      QStringLiteral("WSConn Err - IP:127.0.0.1 Port:%1 Parameter:frames ...").arg(closed.Port());
  bool errorLine = false, successLine = false, socketError = false;
  for (const QString& l : log.Lines()) {
    errorLine = errorLine || l.startsWith(where);
    successLine = successLine || l.startsWith(QStringLiteral("WSConn Succ"));
    socketError = socketError || l.startsWith(QStringLiteral("# WebSocket error: "));
  }
  EXPECT_TRUE(errorLine) << log.Lines().join(u'\n').toStdString();
  EXPECT_TRUE(socketError);
  EXPECT_FALSE(successLine);
  // The condition is never met, so this spins for the full 300 ms and gives a second callback the
  // chance to show up.
  SpinUntil([] { return false; }, 300);
  EXPECT_EQ(calls, 1) << "one outcome per attempt";
}

// A connection the engine drops is opened again by itself, after a pause.
TEST(FramesFromTheEngine, LostConnectionIsReopened) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  platform::WorkerPool pool(1);
  LogCapture log;
  TEKTO client(sim.Port(), &pool);
  client.ShmName = UniqueShmName();
  ASSERT_TRUE(client.Getframeshm());
  std::optional<bool> outcome;
  client.WSConn([&](bool connected) { outcome = connected; });
  ASSERT_TRUE(SpinUntil([&] { return outcome.has_value(); }, 15000));
  ASSERT_TRUE(*outcome);
  // The engine stops and comes back on the same ports: the client notices
  // the loss, waits and connects again without being asked.
  const QString wsAddr = [&] {
    // FrameShm is shared with the pool, so the address is copied under the lock and cut apart
    // outside it.
    std::lock_guard guard(client.FrameLock);
    return client.FrameShm.ws_addr;
  }();
  const QString wsPort = wsAddr.section(u':', 2).section(u'/', 0, 0);
  sim.Stop();
  ASSERT_TRUE(SpinUntil(
      [&] {
        for (const QString& l : log.Lines())
          if (l.startsWith(QStringLiteral("WSConn lost - "))) return true;
        return false;
      },
      10000))
      << log.Lines().join(u'\n').toStdString();
  // Has to listen on the old WebSocket port, because the client goes back to the address it
  // already has.
  EktoSim again({QStringLiteral("--ws-port"), wsPort});
  ASSERT_TRUE(again.Started());
  EXPECT_TRUE(SpinUntil(
      [&] {
        for (const QString& l : log.Lines())
          if (l.startsWith(QStringLiteral("WSConn re-opened - "))) return true;
        return false;
      },
      20000))
      << log.Lines().join(u'\n').toStdString();
  // Ends the client while the second simulator still runs. Locals are destroyed in reverse order,
  // so otherwise the engine would go first and the client would see one more loss.
  client.Stop();
}

}  // namespace
