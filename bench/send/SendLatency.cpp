// Capture-to-server latency of a message on loopback: a recording of SECONDS (default 60)
// captured in real time, 120 ms buffers paced by the wall clock on the virtual devices,
// streamed by the upload to the in-process peer over TLS. For each buffer: from the moment
// its last sample was captured (the device hands the buffer over) to the arrival at the
// peer of the body piece holding its last frame. Prints the median and the 99th percentile;
// it never fails on time.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "Classes/AudioManager.h"
#include "Classes/NetworkClient.h"
#include "Operations/SubmitJobOperation.h"
#include "PeerServer.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/audio/InputSources.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int seconds =
      qn::bench::BenchArgs(argc, argv,
                           "usage: bench_send_latency [SECONDS]\n"
                           "Capture-to-server latency of one recording of SECONDS "
                           "(default 60)\nthrough an in-process peer on loopback: "
                           "per 120 ms buffer, from its capture to\nthe arrival "
                           "of its last frame at the peer; prints the median and "
                           "the 99th\npercentile against the buffer's own 120 ms.\n")
          .optionalCount(60);
  const int buffers = seconds * 1000 / 120;
  // The run takes as long as the recording: say so before it starts.
  fmt::print("capture-to-peer latency: recording {} s in real time...\n", seconds);
  std::fflush(stdout);

  qn::test::TestEnvironment env;
  // The product's log lines are not this benchmark's output.
  qn::setLogSink([](std::string_view) {});
  qn::peer::PeerOptions options;
  options.stateDir = env.dir() / "peer";
  qn::peer::PeerServer peer(options);
  peer.start();
  qn::Config::shared().set("api_base", peer.apiBase());
  qn::Config::shared().set("ca_file", peer.caFile().string());
  qn::NetworkClient::storeUsername("alice", "secret");
  peer.state().setPassword("alice", "secret");
  peer.state().setPassword("bob", "x");

  qn::platform::audio::VirtualAudioBackend backend(env.loop());
  backend.virtualSession().setCategory(qn::platform::audio::Category::PlayAndRecord);
  backend.setInputSource(qn::platform::audio::sineSource(440, 8000));
  qn::AudioManager recorder(backend);
  if (!recorder.startRecording()) {
    fmt::print(stderr, "could not start the recorder\n");
    return 1;
  }
  auto op = std::make_shared<qn::SubmitJobOperation>(recorder.getDataBuffer(),
                                                     std::string(qn::kSpeexContentType));
  op->setQueryString("name=Bob&userID=bob&list=1");
  recorder.setAudioManagerDelegate(op);
  qn::OperationQueue queue("network", 1);
  queue.addOperation(op);

  struct Captured {
    Clock::time_point at;
    std::size_t endByte;
  };
  std::vector<Captured> captured;
  auto next = Clock::now();
  for (int i = 0; i < buffers; ++i) {
    next += std::chrono::milliseconds(120);
    std::this_thread::sleep_until(next);  // the buffer's last sample is in
    auto at = Clock::now();
    backend.deliverCaptureBuffers(1);
    captured.push_back({at, recorder.getDataBuffer()->length()});
  }
  recorder.stopRecording();
  backend.deliverCaptureBuffers(1);
  env.runUntil([&] { return queue.operations().empty(); }, std::chrono::seconds(60));

  auto log = peer.requests().forPath("ptt/SubmitMessage");
  if (log.size() != 1 || log[0].status != 201) {
    fmt::print(stderr, "the upload did not complete (state {})\n", op->state());
    return 1;
  }
  std::vector<double> latencies;
  std::size_t received = 0, piece = 0;
  const auto& pieces = log[0].pieces;
  for (const auto& c : captured) {
    while (piece < pieces.size() && received < c.endByte) received += pieces[piece++].bytes;
    if (received < c.endByte) break;
    latencies.push_back(
        std::chrono::duration<double, std::milli>(pieces[piece - 1].at - c.at).count());
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1,
                              static_cast<std::size_t>(q * latencies.size()))];
  };
  fmt::print("capture-to-peer latency over {} s ({} buffers, {} body pieces, {} bytes):\n", seconds,
             latencies.size(), pieces.size(), log[0].bodyBytes);
  fmt::print("  median {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms\n", at(0.5), at(0.99),
             latencies.back());
  return 0;
}
