// Message export: a user's message made into a link anyone can fetch.
//   PUT "ptt/ExportMessage?msgID=ID&targetType=audio/wav"  body: the message's audio as the
//       client stores it, with its Content-Type. Only a party to the message may export it.
//       Reply: <Export msgID="ID" url="https://HOST/export/msg?id=TOKEN"/>
//   GET "/export/msg?id=TOKEN"  the exported audio, with the type it was sent with
// The peer does not transcode: the link serves the bytes it was given.
#include <fmt/format.h>
#include <openssl/rand.h>

#include <map>
#include <memory>
#include <mutex>

#include "../FormBody.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {

constexpr std::size_t kMaxExportBytes = 8u << 20;

struct Exported {
  std::string audio, contentType, messageID;
};

struct ExportShelf {
  std::mutex mutex;
  std::map<std::string, Exported> byToken;
};

std::string newToken() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  std::string token;
  for (unsigned char c : raw) token += fmt::format("{:02x}", c);
  return token;
}

// The host the client reached us by, when it is a plain host[:port]; loopback otherwise.
std::string hostOf(const PeerRequest& request) {
  auto it = request.headers.find("Host");
  if (it != request.headers.end() && !it->second.empty() &&
      it->second.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789.-:[]") == std::string::npos)
    return it->second;
  return fmt::format("127.0.0.1:{}", request.port);
}

PeerReply exportMessage(PeerState& state, ExportShelf& shelf, const PeerRequest& request) {
  const auto id = request.queryValue("msgID");
  if (!id || id->empty()) return PeerReply::text(400, "msgID is required\n");
  const auto message = state.messages().find(*id);
  const std::string& user = *request.authUser;
  if (!message || (message->sender != user && message->recipient != user))
    return PeerReply::text(404, "no such message\n");
  if (request.body.empty() || request.body.size() > kMaxExportBytes)
    return PeerReply::text(400, "the audio is missing or too large\n");
  const std::string token = newToken();
  if (token.empty()) return PeerReply::text(500, "no token\n");
  auto type = request.headers.find("Content-Type");
  {
    std::lock_guard lock(shelf.mutex);
    shelf.byToken[token] = {
        request.body, type != request.headers.end() ? type->second : "application/octet-stream",
        *id};
  }
  const std::string url = fmt::format("{}://{}/export/msg?id={}", request.tls ? "https" : "http",
                                      hostOf(request), token);
  return PeerReply::xml(
      fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Export msgID=\"{}\" url=\"{}\"/>\n",
                  xmlEscape(*id), xmlEscape(url)));
}

PeerReply exportedAudio(ExportShelf& shelf, const PeerRequest& request) {
  const auto token = request.queryValue("id");
  std::lock_guard lock(shelf.mutex);
  auto it = token ? shelf.byToken.find(*token) : shelf.byToken.end();
  if (it == shelf.byToken.end()) return PeerReply::text(404, "no such export\n");
  PeerReply reply{200, {}, it->second.audio};
  reply.headers["Content-Type"] = it->second.contentType;
  return reply;
}

}  // namespace

void addExportEndpoints(Router& router, PeerState& state) {
  auto shelf = std::make_shared<ExportShelf>();
  router.add("PUT", "ptt/ExportMessage",
             [&state, shelf](const PeerRequest& r) { return exportMessage(state, *shelf, r); });
  router.add("GET", "/export/msg",
             [shelf](const PeerRequest& r) { return exportedAudio(*shelf, r); });
}

}  // namespace qn::peer
