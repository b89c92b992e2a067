#pragma once
// The local service on loopback: the API over HTTPS (a test CA made at start) and the push
// host over plain HTTP on a pair of ports. Endpoints answer from in-memory state; every
// request is logged, and tests may script faults per path. Tests run it in-process on
// ephemeral ports (port 0); ombrel-peer runs it on the client's default ports.
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AccessLog.h"
#include "Faults.h"
#include "PeerState.h"
#include "RequestLog.h"
#include "Router.h"

struct MHD_Daemon;

namespace qn::peer {

inline constexpr const char* kStateFileName = "state.sqlite";

struct PeerOptions {
  std::string bindAddress = "127.0.0.1";
  int apiPort = 0;  // 0: any free port
  std::array<int, 2> pushPorts{0, 0};
  std::filesystem::path stateDir;  // where ca.pem is written
  // Keep the accounts and messages in stateDir/"state.sqlite" too, so a restart loses none.
  bool keepState = false;
  std::filesystem::path requestLog;  // empty: no request log file (see AccessLog)
};

class PeerServer {
 public:
  explicit PeerServer(PeerOptions options);
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  // Generates the CA, writes ca.pem, listens. Throws std::runtime_error on failure.
  void start();
  void stop();

  int apiPort() const { return apiPort_; }
  std::array<int, 2> pushPorts() const { return pushPorts_; }
  // "https://127.0.0.1:PORT/QuarnelServer/"
  std::string apiBase() const;
  std::filesystem::path caFile() const { return options_.stateDir / "ca.pem"; }

  Router& router() { return router_; }
  RequestLog& requests() { return log_; }
  Faults& faults() { return faults_; }
  PeerState& state() { return state_; }

  struct Listener;

 private:
  MHD_Daemon* listen(Listener& listener, int port, bool tls);
  friend struct ExchangeHandler;
  bool pause(std::chrono::milliseconds delay);  // false when stopping

  PeerOptions options_;
  Router router_;
  RequestLog log_;
  std::unique_ptr<AccessLog> accessLog_;
  Faults faults_;
  PeerState state_;
  std::string certificatePem_, keyPem_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  int apiPort_ = 0;
  std::array<int, 2> pushPorts_{0, 0};
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

}  // namespace qn::peer
