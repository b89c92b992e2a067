#include "PeerServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "Authentication.h"
#include "Compression.h"
#include "TestAuthority.h"
#include "endpoints/Endpoints.h"
#include "platform/Config.h"

namespace qn::peer {

using Clock = std::chrono::steady_clock;

struct PeerServer::Listener {
  PeerServer* server = nullptr;
  bool tls = false;
  // Known only once the daemon, whose threads read it, runs: the port 0 asks it for a free one.
  std::atomic<int> port{0};
  MHD_Daemon* daemon = nullptr;
  std::string bindError;  // why the port could not be bound, from the daemon's own message
};

namespace {

// The HTTP daemon's own messages. Its bind failure names the port it was given (0, since
// the address carries the port): that one becomes part of our error, which names the real
// one. A TLS handshake that did not finish is said once: clients that quit while a
// connection was opening cause it all the time (as does any TCP connect without TLS); a
// client that does not trust the CA causes it too. Everything else is printed as it comes.
void daemonMessage(void* cls, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string_view message(text);
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  auto* listener = static_cast<PeerServer::Listener*>(cls);
  if (message.starts_with("Failed to bind to port")) {
    const auto colon = message.find(": ");
    listener->bindError = colon == std::string_view::npos ? "" : message.substr(colon + 2);
    return;
  }
  if (message.find("handshake message out of context") != std::string_view::npos) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      fmt::print(stderr,
                 "ombrel-peer: a client left before its TLS handshake ended (a client that "
                 "quit, or one that does not trust {}); later ones are not shown\n",
                 (listener->server->caFile()).string());
    return;
  }
  // libmicrohttpd's words for a connection the handler chose to drop or to cut short (an
  // injected fault, or a pause cut short by the stop), and for a client that left before its
  // reply was sent: never a failure of the peer.
  if (message.starts_with("Application reported internal error") ||
      message.starts_with("Closing connection (application reported error")) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      fmt::print(stderr,
                 "ombrel-peer: a connection dropped on purpose (an injected fault, or the peer "
                 "stopping); later ones are not shown\n");
    return;
  }
  if (message.starts_with("Failed to send the response body")) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      fmt::print(stderr,
                 "ombrel-peer: a client left before its reply was sent (a client that gave up "
                 "or quit); later ones are not shown\n");
    return;
  }
  fmt::print(stderr, "ombrel-peer: {}\n", message);
}

// One HTTP exchange on a connection, from its headers to its reply.
struct Exchange {
  PeerRequest request;
  std::size_t logIndex = 0;
  Fault fault;  // taken when the request arrives, so a fault can cut its body short
};

std::optional<std::pair<std::string, std::string>> basicCredentials(const HeaderMap& headers) {
  auto it = headers.find("Authorization");
  if (it == headers.end() || it->second.rfind("Basic ", 0) != 0) return std::nullopt;
  std::string encoded = it->second.substr(6);
  std::string decoded(encoded.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  if (n < 0) return std::nullopt;
  decoded.resize(static_cast<std::size_t>(n));
  while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();  // Base64 padding
  auto colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::pair{decoded.substr(0, colon), decoded.substr(colon + 1)};
}

HeaderMap redacted(HeaderMap headers) {
  for (const char* secret : {"Authorization", "Cookie", "Proxy-Authorization",
                             "X-Quarnel-Auth-Facebook", "X-Quarnel-Auth-Twitter"})
    if (auto it = headers.find(secret); it != headers.end()) it->second = "<redacted>";
  return headers;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& headers = *static_cast<HeaderMap*>(cls);
  auto [it, inserted] = headers.try_emplace(key, value ? value : "");
  if (!inserted) (it->second += ", ") += value ? value : "";
  return MHD_YES;
}

MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<PeerRequest*>(cls)->query.emplace_back(key, value ? value : "");
  return MHD_YES;
}

// A reply that declares its whole body, sends the first half and then fails the connection.
struct CutBody {
  std::string body;
};

ssize_t cutBodyReader(void* cls, uint64_t pos, char* buf, size_t max) {
  auto* cut = static_cast<CutBody*>(cls);
  std::size_t half = cut->body.size() / 2;
  if (pos >= half) return MHD_CONTENT_READER_END_WITH_ERROR;
  std::size_t n = std::min<std::size_t>(max, half - pos);
  std::copy_n(cut->body.data() + pos, n, buf);
  return static_cast<ssize_t>(n);
}

void freeCutBody(void* cls) {
  delete static_cast<CutBody*>(cls);
}

// A reply whose body comes one byte per interval; the wait ends early when the peer stops.
struct TrickledBody {
  std::string body;
  std::chrono::milliseconds perByte;
  std::function<bool(std::chrono::milliseconds)> pause;
};

ssize_t trickledBodyReader(void* cls, uint64_t pos, char* buf, size_t max) {
  auto* trickled = static_cast<TrickledBody*>(cls);
  if (pos >= trickled->body.size() || max == 0) return MHD_CONTENT_READER_END_OF_STREAM;
  if (!trickled->pause(trickled->perByte)) return MHD_CONTENT_READER_END_WITH_ERROR;
  buf[0] = trickled->body[pos];
  return 1;
}

void freeTrickledBody(void* cls) {
  delete static_cast<TrickledBody*>(cls);
}

MHD_Response* makeResponse(PeerReply& reply, const Fault& fault, bool mayCompress,
                           std::function<bool(std::chrono::milliseconds)> pause) {
  if (fault.trickle.count() > 0) {
    auto* body = new TrickledBody{reply.body, fault.trickle, std::move(pause)};
    return MHD_create_response_from_callback(reply.body.size(), 1, &trickledBodyReader, body,
                                             &freeTrickledBody);
  }
  if (fault.closeMidBody) {
    auto* body = new CutBody{reply.body};
    return MHD_create_response_from_callback(reply.body.size(), 4096, &cutBodyReader, body,
                                             &freeCutBody);
  }
  if (mayCompress && reply.body.size() >= 256 && !reply.headers.count("Content-Encoding")) {
    if (auto packed = gzip(reply.body)) {
      reply.body = std::move(*packed);
      reply.headers["Content-Encoding"] = "gzip";
    }
  }
  return MHD_create_response_from_buffer(reply.body.size(), reply.body.data(),
                                         MHD_RESPMEM_MUST_COPY);
}

}  // namespace

struct ExchangeHandler {
  static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* uploadData,
                           size_t* uploadSize, void** context) {
    auto& listener = *static_cast<PeerServer::Listener*>(cls);
    PeerServer& server = *listener.server;
    if (!*context) {
      auto exchange = std::make_unique<Exchange>();
      PeerRequest& r = exchange->request;
      r.method = method;
      r.path = url;
      r.tls = listener.tls;
      r.port = listener.port;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &r.headers);
      MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArgument, &r);
      if (auto credentials = basicCredentials(r.headers)) {
        r.authUser = credentials->first;
        r.authPassword = credentials->second;
      }
      LoggedRequest entry{r.method,   r.path, r.query, redacted(r.headers),
                          r.authUser, r.tls,  r.port,  Clock::now()};
      exchange->logIndex = server.log_.add(std::move(entry));
      exchange->fault = server.faults_.take(r.path).value_or(Fault{});
      *context = exchange.release();
      return MHD_YES;
    }
    auto& exchange = *static_cast<Exchange*>(*context);
    if (*uploadSize > 0) {
      exchange.request.body.append(uploadData, *uploadSize);
      BodyPiece piece{*uploadSize, Clock::now()};
      server.log_.update(exchange.logIndex, [&](LoggedRequest& e) {
        e.pieces.push_back(piece);
        e.bodyBytes += piece.bytes;
      });
      *uploadSize = 0;
      // A body cut off never reaches an endpoint: the exchange ends without a reply.
      auto cut = exchange.fault.dropAfterRequestBytes;
      return cut && exchange.request.body.size() >= *cut ? MHD_NO : MHD_YES;
    }
    server.log_.update(exchange.logIndex, [](LoggedRequest& e) { e.bodyEnded = Clock::now(); });
    return answer(server, connection, exchange);
  }

  static MHD_Result answer(PeerServer& server, MHD_Connection* connection, Exchange& exchange) {
    const PeerRequest& request = exchange.request;
    const Fault& fault = exchange.fault;
    if (fault.delay.count() > 0 && !server.pause(fault.delay)) return MHD_NO;
    if (fault.dropConnection) return MHD_NO;
    // Scripted faults answer first; then the credentials are checked, once for every endpoint.
    std::optional<PeerReply> reply = fault.reply;
    if (!reply) reply = refuseUnauthenticated(server.state_, request);
    if (!reply) reply = server.router_.dispatch(request);
    // The endpoint has acted; its answer never leaves.
    if (fault.dropReply) return MHD_NO;
    if (fault.body) reply->body = *fault.body;
    auto accepts = request.headers.find("Accept-Encoding");
    bool mayCompress =
        accepts != request.headers.end() && accepts->second.find("gzip") != std::string::npos;
    MHD_Response* response = makeResponse(*reply, fault, mayCompress,
                                          [&server](auto delay) { return server.pause(delay); });
    if (!response) return MHD_NO;
    for (const auto& [name, value] : reply->headers)
      MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply->status), response);
    MHD_destroy_response(response);
    server.log_.update(exchange.logIndex, [&](LoggedRequest& e) {
      e.status = reply->status;
      e.answered = Clock::now();
    });
    return queued;
  }

  static void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(*context));
    *context = nullptr;
    if (!exchange) return;
    PeerServer& server = *static_cast<PeerServer::Listener*>(cls)->server;
    server.log_.update(exchange->logIndex, [&server](LoggedRequest& e) {
      e.finished = true;
      if (server.accessLog_) server.accessLog_->write(e);
    });
  }
};

PeerServer::PeerServer(PeerOptions options) : options_(std::move(options)) {
  if (options_.stateDir.empty()) throw std::invalid_argument("ombrel-peer needs a state folder");
  if (!options_.requestLog.empty()) accessLog_ = std::make_unique<AccessLog>(options_.requestLog);
  if (options_.keepState) {
    ensurePrivateDirectory(options_.stateDir);
    state_.keepIn(options_.stateDir / kStateFileName);
  }
  addAllEndpoints(router_, state_);
}

PeerServer::~PeerServer() {
  stop();
}

std::string PeerServer::apiBase() const {
  return fmt::format("https://{}:{}/QuarnelServer/", options_.bindAddress, apiPort_);
}

void PeerServer::start() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = false;
  }
  state_.messages().reopen();
  auto authority = TestAuthority::generate();
  certificatePem_ = authority.serverCertificatePem;
  keyPem_ = authority.serverKeyPem;
  auto api = std::make_unique<Listener>();
  apiPort_ = listen(*api, options_.apiPort, true) ? api->port.load() : 0;
  listeners_.push_back(std::move(api));
  for (std::size_t i = 0; i < 2; ++i) {
    auto push = std::make_unique<Listener>();
    listen(*push, options_.pushPorts[i], false);
    pushPorts_[i] = push->port;
    listeners_.push_back(std::move(push));
  }
  // Only once every port is ours: a second peer that cannot listen must not replace the CA
  // that the clients of the running one trust.
  ensurePrivateDirectory(options_.stateDir);
  {
    // Written whole under a temporary name, so a client never reads half a certificate.
    auto tmp = caFile();
    tmp += ".tmp";
    std::ofstream(tmp, std::ios::trunc) << authority.caCertificatePem;
    std::filesystem::rename(tmp, caFile());
  }
}

MHD_Daemon* PeerServer::listen(Listener& listener, int port, bool tls) {
  listener.server = this;
  listener.tls = tls;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, options_.bindAddress.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("ombrel-peer binds an IPv4 address: " + options_.bindAddress);
  unsigned flags =
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  if (tls) {
    listener.daemon = MHD_start_daemon(
        flags | MHD_USE_TLS, 0, nullptr, nullptr, &ExchangeHandler::handle, &listener,
        MHD_OPTION_EXTERNAL_LOGGER, &daemonMessage, &listener, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&address), MHD_OPTION_NOTIFY_COMPLETED,
        &ExchangeHandler::completed, &listener, MHD_OPTION_HTTPS_MEM_KEY, keyPem_.c_str(),
        MHD_OPTION_HTTPS_MEM_CERT, certificatePem_.c_str(), MHD_OPTION_END);
  } else {
    listener.daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ExchangeHandler::handle, &listener, MHD_OPTION_EXTERNAL_LOGGER,
        &daemonMessage, &listener, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
        MHD_OPTION_NOTIFY_COMPLETED, &ExchangeHandler::completed, &listener, MHD_OPTION_END);
  }
  if (!listener.daemon) {
    // Which setting moves it, here and in the clients that are to reach it.
    const std::string moving =
        tls ? fmt::format(
                  "--api-port N moves it; clients then need --set "
                  "api_base=https://{}:N/QuarnelServer/ and the same port in "
                  "asset_base, web_base and export_base",
                  options_.bindAddress)
            : "--push-ports A,B moves them; clients then need --set push_ports=A,B";
    throw std::runtime_error(fmt::format("could not listen on {}:{}{}{} ({})", options_.bindAddress,
                                         port, listener.bindError.empty() ? "" : ": ",
                                         listener.bindError, moving));
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(listener.daemon, MHD_DAEMON_INFO_BIND_PORT);
  listener.port = info ? info->port : port;
  return listener.daemon;
}

void PeerServer::stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  state_.messages().shutdown();  // held long polls end now
  for (auto& listener : listeners_)
    if (listener->daemon) MHD_stop_daemon(listener->daemon);
  listeners_.clear();
}

bool PeerServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(stopMutex_);
  return !stopCv_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace qn::peer
