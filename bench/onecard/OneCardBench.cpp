// What the one-card link costs.
//
// Frames: a realistic mix of what the server sends (heartbeat answers,
// consumption answers, upload acknowledgements, card-list blocks of up to
// 62 cards, the time), cut into random pieces of 1 to 64 bytes, through the
// ring, the frame extraction and the packet check, against the floor of
// appending the same pieces to a vector and summing each frame's bytes
// once. The hex decoding of the same pieces (the link library hands them
// over as hex text) is measured on its own. The run ends with the ratio of
// the medians.
//
// Exchange: one sign-in and one consumption against tools/onecard-sim over
// the link (socket thread, callback, answer flag), timed from the send of
// the sign-in to the release of the answer flag, against a bare blocking
// loopback exchange of the same bytes with a peer that answers them. The
// two alternate, one pair at a time, so a loaded machine slows both alike;
// the ratio of their medians is printed. The link writes its log lines as in
// the program (to the one-card log of a throw-away program folder; the
// debugger copy is left out).
#include <benchmark/benchmark.h>

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "payment/onecard/CardCodec.h"
#include "payment/onecard/OneCardLink.h"
#include "payment/onecard/RingBuffer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// MakeCmdPacket delivers the packet both as hex text and as bytes; only the bytes are kept.
QByteArray Frame(int command, const QByteArray& data) {
  QString hex;
  QByteArray frame;
  onecard::MakeCmdPacket(static_cast<uint8_t>(command), 1, data, hex, frame);
  return frame;
}

// pieces joined together give stream again, and hexPieces[i] holds the same bytes as pieces[i].
// frameEnds rises, and its last value is the length of the stream.
struct Mix {
  QByteArray stream;
  std::vector<qsizetype> frameEnds;  // where each frame ends in the stream
  std::vector<QByteArray> pieces;
  std::vector<QString> hexPieces;
};

// Built once, on the first call, and outside the timed loops, so the benchmarks share identical
// input. The fixed seed and the plain remainders, in place of library distributions, repeat the
// same mix on each run.
const Mix& FrameMix() {
  static const Mix mix = [] {
    Mix m;
    std::mt19937 random(20240506);
    const QByteArray answer = QByteArray::fromHex("111227000000000004D200001388D5C5C8FD");
    for (int i = 0; i < 2000; ++i) {
      QByteArray f;
      // The ten draws weigh the kinds: one in ten is a card list, one the time, two are
      // consumption answers, two upload acknowledgements and the remaining four heartbeat answers.
      switch (random() % 10) {
        case 0: {
          QByteArray cards(1, '\x11');
          const int n = 1 + static_cast<int>(random() % 62);
          // Four random bytes per card after the leading byte, so the largest block of 62 cards
          // carries 1 + 4 * 62 = 249 bytes of data.
          for (int k = 0; k < 4 * n; ++k) cards += static_cast<char>(random());
          f = Frame(6, cards);
          break;
        }
        case 1:
          f = Frame(14, QByteArray::fromHex("240506070809"));
          break;
        case 2:
        case 3:
          f = Frame(16, answer);
          break;
        case 4:
        case 5:
          f = Frame(124, QByteArray::fromHex("110123"));
          break;
        default:
          f = Frame(28, QByteArray::fromHex("11"));
          break;
      }
      m.stream += f;
      m.frameEnds.push_back(m.stream.size());
    }
    // The cuts ignore frame borders: a piece may end inside a frame or hold several. The last one
    // is shortened to what is left, so a draw of 40 with 10 bytes remaining takes 10.
    for (qsizetype at = 0; at < m.stream.size();) {
      const qsizetype n = std::min<qsizetype>(1 + random() % 64, m.stream.size() - at);
      m.pieces.push_back(m.stream.mid(at, n));
      m.hexPieces.push_back(onecard::BytesToHex(m.pieces.back()));
      at += n;
    }
    return m;
  }();
  return mix;
}

void BM_RingFrames(benchmark::State& state) {
  const Mix& mix = FrameMix();
  for (auto _ : state) {
    // A fresh ring for each pass, so nothing is carried over and the frame count can be compared
    // exactly.
    onecard::TMRingBuffer ring;
    QByteArray packet;
    size_t frames = 0;
    for (const QByteArray& piece : mix.pieces) {
      // The ring is drained after each write, as one piece may complete no frame, one or several.
      ring.Write(reinterpret_cast<const uint8_t*>(piece.constData()),
                 static_cast<size_t>(piece.size()));
      while (ring.GetPacket(packet, true)) frames += onecard::CheckCardFrame(packet) ? 1 : 0;
    }
    // A frame counts only if it is both extracted and accepted by the check, so a pass that loses
    // or rejects one is reported as an error instead of a good time.
    if (frames != mix.frameEnds.size()) state.SkipWithError("frames lost");
    benchmark::DoNotOptimize(frames);
  }
  // Counted in stream bytes, as in the other two benchmarks, so the rates can be set side by side.
  state.SetBytesProcessed(state.iterations() * mix.stream.size());
}

void BM_VectorFloor(benchmark::State& state) {
  const Mix& mix = FrameMix();
  for (auto _ : state) {
    // Starts empty with no reserve, so the cost of growing is part of the floor. Nothing is taken
    // out: frames are found by their offsets.
    std::vector<uint8_t> bytes;
    unsigned sum = 0;
    size_t next = 0;
    qsizetype from = 0;
    for (const QByteArray& piece : mix.pieces) {
      bytes.insert(bytes.end(), piece.begin(), piece.end());
      // Sums each frame once its last byte has arrived. With ends at 10 and 30 and 32 bytes
      // present, it adds bytes 0 to 9, then 10 to 29, and leaves from at 30 for the next frame.
      while (next < mix.frameEnds.size() &&
             mix.frameEnds[next] <= static_cast<qsizetype>(bytes.size())) {
        for (qsizetype i = from; i < mix.frameEnds[next]; ++i) sum += bytes[static_cast<size_t>(i)];
        from = mix.frameEnds[next++];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * mix.stream.size());
}

void BM_HexDecode(benchmark::State& state) {
  const Mix& mix = FrameMix();
  for (auto _ : state) {
    qsizetype total = 0;
    for (const QString& hex : mix.hexPieces) total += onecard::HexTextToBytes(hex).size();
    benchmark::DoNotOptimize(total);
  }
  // The rate is that of the decoded bytes, not of the hex characters, of which there are twice as
  // many.
  state.SetBytesProcessed(state.iterations() * mix.stream.size());
}

// Prints like the console reporter and also keeps each median for the ratios in main. Medians are
// reported only for repeated benchmarks, hence the Repetitions(5) below.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        // The function name lacks the suffixes for minimum time and repetitions, so main can look
        // it up by the bare name. The value is in the benchmark's own unit, the same for all three
        // here.
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

// ---- the exchange ----

int Connect(uint16_t port) {
  // Opens a blocking connection to a port on the loopback address, given in host byte order.
  // Returns -1 if connecting fails; otherwise the caller owns the descriptor.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without this option small sends could be held back to be merged, and the delay would show up
  // in the times.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A stream may hand over fewer bytes than asked for, so 20 bytes may come as 12 and then 8.
// Returns false if the other side closes or an error occurs first; the buffer may then be partly
// filled.
bool ReadExactly(int fd, char* to, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, to + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A peer that answers each of the two requests with its answer's bytes.
class BarePeer {
 public:
  BarePeer(QByteArray requestA, QByteArray answerA, QByteArray requestB, QByteArray answerB)
      : a_(std::move(requestA)),
        ra_(std::move(answerA)),
        b_(std::move(requestB)),
        rb_(std::move(answerB)) {
    // The address keeps port 0, so the system chooses one, and getsockname reads it back. The
    // socket already listens when the constructor returns, so a client can connect even before the
    // thread reaches accept4.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket and the port are set. It serves one connection, in strict
    // turns of first and second request, until the client closes.
    thread_ = std::thread([this] {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // One buffer large enough for either request. What arrives is only counted, not compared.
      QByteArray in(std::max(a_.size(), b_.size()), '\0');
      for (;;) {
        if (!ReadExactly(fd, in.data(), static_cast<size_t>(a_.size()))) break;
        ::send(fd, ra_.constData(), static_cast<size_t>(ra_.size()), MSG_NOSIGNAL);
        if (!ReadExactly(fd, in.data(), static_cast<size_t>(b_.size()))) break;
        ::send(fd, rb_.constData(), static_cast<size_t>(rb_.size()), MSG_NOSIGNAL);
      }
      ::close(fd);
    });
  }
  // The shutdown wakes a thread still waiting in accept4. A thread already serving a client leaves
  // only when that client closes, so the client's descriptor must be closed before this runs, or
  // the join would wait forever.
  ~BarePeer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }

 private:
  QByteArray a_, ra_, b_, rb_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

void PairedExchange(int pairs) {
  const QString sim =
      QString::fromLocal8Bit(VELMORA_BINARY_DIR) + QStringLiteral("/tools/onecard-sim/onecard-sim");
  QProcess process;
  // Both ports are left to the simulator, which names them on its standard output.
  process.start(sim, {QStringLiteral("--port"), QStringLiteral("0"),
                      QStringLiteral("--control-port"), QStringLiteral("0")});
  uint16_t framePort = 0, controlPort = 0;
  // Each wait lasts up to 10 seconds and fails early if the process ends. canReadLine keeps a
  // half-received line from being parsed; "port=40123" gives 40123.
  while ((framePort == 0 || controlPort == 0) && process.waitForReadyRead(10000)) {
    while (process.canReadLine()) {
      const QByteArray line = process.readLine().trimmed();
      if (line.startsWith("port=")) framePort = static_cast<uint16_t>(line.mid(5).toUInt());
      if (line.startsWith("control=")) controlPort = static_cast<uint16_t>(line.mid(8).toUInt());
    }
  }
  if (framePort == 0 || controlPort == 0) {
    std::printf("onecard-sim did not start (%s)\n", qPrintable(sim));
    return;
  }
  httplib::Client control("127.0.0.1", controlPort);
  // Each pair spends one cent, so the balance of 2,000,000,000 cents outlasts the run.
  control.Post("/sim/accounts", R"({"10002":{"cents":2000000000}})", "application/json");

  // The link, as the program has it.
  auto socket = std::make_shared<onecard::TCardSocket>();
  onecard::TOneCardLink::TOptions options;
  // Fixed adapter data instead of the machine's own; the bare sign-in below is built from the same
  // values.
  options.adapters = [](onecard::TAdapterInfo& a) {
    a = {QStringLiteral("192.168.1.23"), QStringLiteral("0A1B2C3D4E5F"),
         QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0")};
    return true;
  };
  onecard::TOneCardLink link(socket, options);
  // Set before the socket is given its address, so that there is a receiver for the first data.
  // The callback refers to link, which must live until the socket is closed.
  socket->SynchFunc([&](const QString& hex) { link.OnCardServerData(hex); });
  socket->SetSocket(QStringLiteral("127.0.0.1"), framePort, 10000);
  while (!socket->Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The bare exchange of the same bytes.
  QString hex;
  QByteArray signIn, consumption;
  onecard::MakeCmdPacket(
      11, 1,
      *onecard::SignInData({QStringLiteral("192.168.1.23"), QStringLiteral("0A1B2C3D4E5F"),
                            QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0")},
                           41489, QStringLiteral("127.0.0.1")),
      hex, signIn);
  // The same account and the same single cent as the link's SendConsumption call in the loop.
  onecard::MakeCmdPacket(17, 1, onecard::ConsumptionData(10002, 1), hex, consumption);
  const QByteArray beatAnswer = Frame(28, QByteArray::fromHex("11"));
  const QByteArray payAnswer = Frame(16, QByteArray::fromHex("11122700000000000100001388D5C5C8FD"));
  // Must outlive the loop, and is destroyed only after bare has been closed.
  BarePeer peer(signIn, beatAnswer, consumption, payAnswer);
  const int bare = Connect(peer.Port());
  QByteArray in(std::max(beatAnswer.size(), payAnswer.size()), '\0');

  std::vector<double> bareTimes, linkTimes;
  for (int i = 0; i < pairs; ++i) {
    auto t0 = Clock::now();
    ::send(bare, signIn.constData(), static_cast<size_t>(signIn.size()), MSG_NOSIGNAL);
    // The consumption goes out only after the sign-in has been answered, the same sequence the
    // link follows below.
    ReadExactly(bare, in.data(), static_cast<size_t>(beatAnswer.size()));
    ::send(bare, consumption.constData(), static_cast<size_t>(consumption.size()), MSG_NOSIGNAL);
    ReadExactly(bare, in.data(), static_cast<size_t>(payAnswer.size()));
    auto t1 = Clock::now();
    bareTimes.push_back(std::chrono::duration<double>(t1 - t0).count());

    t0 = Clock::now();
    // The simulator answers a sign-in with a heartbeat answer.
    const auto before = link.State().HeartbeatAnsweredTime;
    // The earlier time is read before sending; read afterwards, it might already be the new one,
    // and the wait would never end.
    link.SendSignIn();
    while (link.State().HeartbeatAnsweredTime == before) std::this_thread::yield();
    // The wait that follows counts on the answer flag being down once this call returns; left up
    // from the previous pair, it would end the timing at once. Yielding instead of sleeping keeps
    // a timer's granularity out of the result.
    link.SendConsumption(QStringLiteral("10002"), Money::FromCents(1));
    while (!link.Answered()) std::this_thread::yield();
    t1 = Clock::now();
    linkTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  ::close(bare);
  // Closed while link still exists, since the callback uses it.
  socket->Close();
  process.terminate();
  process.waitForFinished(10000);
  // Takes a copy, so the caller's order is kept. With 2,000 values it returns index 1000, the
  // upper of the two middle ones; the list must not be empty.
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double b = median(bareTimes), l = median(linkTimes);
  std::printf(
      "sign-in + consumption: link with onecard-sim %.1f us, bare loopback %.1f us, "
      "ratio %.2f (medians of %d pairs)\n",
      l * 1e6, b * 1e6, l / b, pairs);
}

}  // namespace

BENCHMARK(BM_RingFrames)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorFloor)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexDecode)->MinTime(0.5)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A filter on the command line can leave a benchmark out, so each lookup may find nothing and
  // its ratio is then not printed.
  const auto ring = reporter.medians.find("BM_RingFrames");
  const auto floor = reporter.medians.find("BM_VectorFloor");
  const auto hex = reporter.medians.find("BM_HexDecode");
  if (ring != reporter.medians.end() && floor != reporter.medians.end() && floor->second > 0) {
    std::printf("frames through the ring / vector and sums = %.2f (medians)\n",
                ring->second / floor->second);
    if (hex != reporter.medians.end()) {
      std::printf("hex decoding of the same pieces / vector and sums = %.2f (medians)\n",
                  hex->second / floor->second);
    }
  }
  // Declared before the logs are opened and still there when they are closed. Only the exchange
  // needs it, and that runs whatever filter was given.
  QTemporaryDir home;
  TFilePath::SetAppPath(home.path());
  InitLogs();
  SetDebugSink({});
  PairedExchange(2000);
  FinalizeLogs();
  benchmark::Shutdown();
  return 0;
}
