// How long a piece of a streamed body takes from its write to its arrival at the peer on
// loopback over TLS: 100 writes of 640 bytes (about 20 ms of speech each), 20 ms apart.
// Prints the median and the worst latency; it never fails on time.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "GrowingBody.h"
#include "PeerServer.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/http/HttpClient.h"

int main(int argc, char** argv) {
  qn::bench::BenchArgs(argc, argv,
                       "usage: bench_http_upload_latency\n"
                       "From the write of a streamed body piece to its arrival at an in-process "
                       "peer, 100 times;\nprints the median and the worst latency.\n")
      .none();
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  constexpr int kWrites = 100;
  constexpr std::size_t kPieceBytes = 640;

  auto dir = std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-{}", ::getpid());
  qn::Config::shared().useProfile(dir);
  // The product's log lines are not this benchmark's output.
  qn::setLogSink([](std::string_view) {});
  qn::peer::PeerOptions options;
  options.stateDir = dir / "peer";
  qn::peer::PeerServer peer(options);
  peer.start();
  peer.faults().push("ptt/SubmitMessage", qn::peer::Fault::status(201));
  qn::Config::shared().set("api_base", peer.apiBase());
  qn::Config::shared().set("ca_file", peer.caFile().string());

  auto body = std::make_shared<qn::test::GrowingBody>();
  std::vector<Clock::time_point> written;
  std::thread producer;
  qn::http::PerformOptions perform;
  perform.onStart = [&](std::shared_ptr<qn::http::Waker> waker) {
    producer = std::thread([&, waker] {
      for (int i = 0; i < kWrites; ++i) {
        std::this_thread::sleep_for(20ms);
        body->append(std::string(kPieceBytes, 'x'));
        written.push_back(Clock::now());
        waker->wake();
      }
      body->finish();
      waker->wake();
    });
  };
  qn::http::HttpRequest request;
  request.method = "PUT";
  request.url = peer.apiBase() + "ptt/SubmitMessage";
  request.stream = body;
  auto result = qn::http::perform(request, perform);
  producer.join();
  auto seen = peer.requests().forPath("ptt/SubmitMessage");
  peer.stop();
  std::filesystem::remove_all(dir);
  if (!result.ok() || seen.size() != 1) {
    fmt::print(stderr, "upload failed: {}\n", result.errorText);
    return 1;
  }

  // Write i has arrived once the peer holds (i + 1) * kPieceBytes bytes.
  std::vector<double> latencyMs;
  std::size_t received = 0, piece = 0;
  for (int i = 0; i < kWrites; ++i) {
    std::size_t needed = (i + 1) * kPieceBytes;
    while (piece < seen[0].pieces.size() && received < needed)
      received += seen[0].pieces[piece++].bytes;
    auto arrived = seen[0].pieces[piece - 1].at;
    latencyMs.push_back(std::chrono::duration<double, std::milli>(arrived - written[i]).count());
  }
  std::sort(latencyMs.begin(), latencyMs.end());
  fmt::print(
      "write-to-peer latency over {} writes of {} bytes: median {:.3f} ms, worst {:.3f} ms ({} "
      "pieces)\n",
      kWrites, kPieceBytes, latencyMs[kWrites / 2], latencyMs.back(), seen[0].pieces.size());
  return 0;
}
