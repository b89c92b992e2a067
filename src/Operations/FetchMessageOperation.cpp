/*
 * Fetches one message's audio on a worker thread and reports the outcome to the main thread
 * through notifications. run first checks the store: if the message already has audio, the run
 * ends silently. Otherwise run posts the loading notice, tries the message's own address through
 * fetchDirect, and falls back to fetchByID. started_ stays true on every path except the one that
 * posts the fetched notice, so the destructor posts the cancelled notice for all the others. A 410
 * posts the finished notice and then the fetched notice without audio data.
 */
#include "Operations/FetchMessageOperation.h"

#include <fmt/format.h>

#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Operations/ReceiveQueues.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Hosted.h"
#include "platform/NotificationCenter.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {
constexpr int kFetchTimeoutSeconds = 60;
constexpr int kTooLarge = 413;

Dictionary idInfo(const std::string& id) {
  return Dictionary{{std::string(kMsgIDKey), id}};
}
}  // namespace

FetchMessageOperation::FetchMessageOperation(std::string messageID)
    : messageID_(std::move(messageID)) {
  setQueuePriority(QueuePriority::High);
}

FetchMessageOperation::~FetchMessageOperation() {
  // The last reference may drop on a download thread; the observers live on main.
  if (started_) {
    Dictionary info = idInfo(messageID_);
    if (unfetchable_) info[std::string(kUnfetchableKey)] = true;
    NotificationCenter::defaultCenter().postOnMainThread(std::string(kQuarnelAudioCancelled), {},
                                                         std::move(info));
  }
}

OperationQueue& FetchMessageOperation::downloadQueue() {
  return Hosted<ReceiveQueues>::get("FetchMessageOperation::downloadQueue").downloads;
}

void FetchMessageOperation::run() {
  if (isCancelled()) return;
  std::optional<std::string> fetchUrl;
  if (auto coordinator = MainAppDelegate::shared().persistentStoreCoordinator()) {
    store::ObjectContext context(coordinator);
    if (QNMessage* message = MainAppDelegate::fetchMessageByID(messageID_, context)) {
      // No loading notice is posted here, and started_ stays true, so the destructor still posts
      // the cancelled notice.
      if (message->audio()) return;
      fetchUrl = message->audioFetchUrl();
    }
  }
  auto& center = NotificationCenter::defaultCenter();
  center.postOnMainThread(std::string(kQuarnelAudioLoading), {}, idInfo(messageID_));

  std::optional<Reply> reply;
  if (fetchUrl && !fetchUrl->empty()) reply = fetchDirect(*fetchUrl);
  // This covers no address, a refused or failed direct fetch, and an empty direct body. fetchByID
  // always returns a Reply, so reply is engaged from here on, which the dereferences below rely
  // on.
  if (!reply || reply->body.empty()) reply = fetchByID();
  if (isCancelled()) return;

  Dictionary info = idInfo(messageID_);
  auto self = shared_from_this();
  if (reply->status == 200 && !reply->body.empty()) {
    info["audioData"] = Bytes(reply->body.begin(), reply->body.end());
    if (reply->contentType) info["audioType"] = *reply->contentType;
  } else if (reply->status == 410) {
    // Gone at the service: a message without audio. (An empty 200 is a failed fetch, kept
    // for a later try, not an empty message.)
    center.postOnMainThread(std::string(kQuarnelAudioFinished), self, idInfo(messageID_));
  } else {
    // A 200 that reaches this branch had an empty body. A 413 comes from the size check. Statuses
    // such as 0 or 5xx leave the flag false, so asking again stays allowed.
    unfetchable_ = reply->status == 200 || reply->status == kTooLarge;
    reportNonFatal(fmt::format("Could not fetch message {}: error {}.", messageID_, reply->status));
    return;
  }
  if (isReplay_) info["isReplay"] = "true";
  // Cleared just before the fetched post so the destructor does not post cancelled as well.
  started_ = false;
  center.postOnMainThread(std::string(kQuarnelAudioFetched), self, std::move(info));
}

// A message's own audio address, fetched with the account's credentials only when it is on
// the API origin over https; anywhere else the fetch goes by ID instead.
std::optional<FetchMessageOperation::Reply> FetchMessageOperation::fetchDirect(
    const std::string& url) const {
  if (!http::mayCarryCredentials(url)) return std::nullopt;
  http::HttpRequest request;
  auto hash = url.find('#');
  std::string base = url.substr(0, hash);
  request.url = base + (base.find('?') == std::string::npos ? "?" : "&") +
                "audioType=" + urlEncode(kSpeexAudioType);
  auto user = NetworkClient::username();
  auto password = NetworkClient::password();
  // Credentials are attached only when both are stored; otherwise the request goes out without
  // them.
  if (user && password) request.basicAuth = std::pair{*user, *password};
  request.totalTimeout = std::chrono::seconds(kFetchTimeoutSeconds);
  request.maxReplyBytes = kMaxAudioBytes;
  http::HttpResult result = http::perform(std::move(request));
  // Any failed result gives nullopt, so run falls back to fetchByID.
  if (!result.ok()) return std::nullopt;
  Reply reply{result.status, std::move(result.body), std::nullopt};
  if (auto it = result.headers.find("Content-Type"); it != result.headers.end())
    reply.contentType = it->second;
  return reply;
}

FetchMessageOperation::Reply FetchMessageOperation::fetchByID() const {
  http::KeepConnections warm;  // the next download goes out at once
  Reply reply;
  // Starting engaged asks the call to fill in the reply headers; if it leaves them empty, no
  // content type is set.
  std::optional<NetworkClient::Headers> headers = NetworkClient::Headers{};
  auto body = NetworkClient::sendSynchronousRequest(
      fmt::format("ptt/GetAudio?messageID={}&audioType={}", urlEncode(messageID_),
                  urlEncode(kSpeexAudioType)),
      std::nullopt, kFetchTimeoutSeconds, &reply.status, true, 1, &headers);
  // This path has no reply cap, so the size is checked after the whole body has arrived. The limit
  // is 8 << 20 = 8,388,608 bytes.
  if (body && body->size() > kMaxAudioBytes) {
    reply.status = kTooLarge;  // more than any message holds: refused like a failed fetch
    return reply;
  }
  // A missing body becomes an empty string, which run treats as a failed fetch.
  reply.body = body.value_or("");
  if (headers)
    if (auto it = headers->find("Content-Type"); it != headers->end())
      reply.contentType = it->second;
  return reply;
}

}  // namespace qn
