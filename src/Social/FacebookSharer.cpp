/*
 * Shares a ShareItem through the Facebook network's session. When the session is valid, share
 * sends at once; otherwise it saves the item in the user defaults and connects, and the Connected
 * notification from the Facebook instance restores the item and sends it. Links, texts and
 * confirmed images are posted to Graph paths, reporting started and then finished or failed. A
 * link carrying audio instead opens the feed dialog in the browser, and the dialog's return URL,
 * delivered through the network's hook, completes it. A shared alive token makes callbacks that
 * outlive the sharer return without touching it.
 */
#include "Social/FacebookSharer.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNUIConfirmation.h"
#include "Social/FacebookNetwork.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/OAuth1Signer.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr std::string_view kPendingItemKey = "facebook_sharer_pending_item";
constexpr int kFeedDialogOpen = 2;

std::string lastPathComponent(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  return path.substr(path.rfind('/') + 1);
}

std::string homePage() {
  return Config::shared().get("web_base");
}
}  // namespace

// Stores the kind as its enum number and the custom map as a nested dictionary, so the item can be
// kept in the user defaults across the login round trip.
Dictionary ShareItem::dictionaryRepresentation() const {
  Dictionary custom_;
  for (const auto& [k, v] : custom) custom_[k] = Value(v);
  return {{"kind", Value(static_cast<long long>(kind))},
          {"url", Value(url)},
          {"title", Value(title)},
          {"text", Value(text)},
          {"image", Value(image)},
          {"custom", Value(std::move(custom_))}};
}

// Missing or mistyped entries keep their defaults. The kind is clamped to 0..3, so a stored 7
// becomes Other and -1 becomes Link. Custom values that are not strings are dropped.
ShareItem ShareItem::fromDictionary(const Dictionary& d) {
  ShareItem item;
  auto find = [&](const char* key) -> const Value* {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
  };
  auto text = [&](const char* key) {
    const Value* v = find(key);
    return v && v->string() ? *v->string() : std::string();
  };
  if (const Value* v = find("kind"); v && v->isNumber())
    item.kind = static_cast<Kind>(std::clamp<std::int64_t>(v->int64Value(), 0, 3));
  item.url = text("url");
  item.title = text("title");
  item.text = text("text");
  if (const Value* v = find("image"); v && v->data()) item.image = *v->data();
  if (const Value* v = find("custom"); v && v->dictionary())
    for (const auto& [k, value] : *v->dictionary())
      if (value.string()) item.custom[k] = *value.string();
  return item;
}

// The hook is installed only if the Facebook network exists at construction, and a later sharer's
// constructor replaces it. The weak token makes a return that arrives after this sharer is gone do
// nothing.
FacebookSharer::FacebookSharer() {
  observers_.add(std::string(kQuarnelSocialNetworkConnected), [this](const Notification& n) {
    auto* sender = n.objectAs<SocialNetwork*>();
    if (sender && *sender == SocialNetwork::facebook()) didLogin();
  });
  if (auto* facebook = network()) {
    std::weak_ptr<bool> alive = alive_;
    facebook->feedDialogReturned = [this, alive](const std::string& url) {
      if (!alive.expired()) dialogDidComplete(url);
    };
  }
}

FacebookNetwork* FacebookSharer::network() const {
  return dynamic_cast<FacebookNetwork*>(SocialNetwork::facebook());
}

bool FacebookSharer::isAuthorized() const {
  auto* facebook = network();
  return facebook && facebook->isSessionValid();
}

// The item is saved before connecting so that it survives the browser trip; it is then sent only
// from didLogin, when the network records a login.
void FacebookSharer::share(ShareItem item) {
  QN_CHECK_MAIN_THREAD();
  item_ = std::move(item);
  if (isAuthorized()) {
    send();
    return;
  }
  auto* facebook = network();
  if (!facebook) {
    if (delegate.failed) delegate.failed("Facebook is not part of this build.");
    return;
  }
  UserDefaults::standard().setObject(kPendingItemKey, Value(item_.dictionaryRepresentation()));
  facebook->connect();
}

// The key is removed before sending, so a later Connected notification finds nothing and does not
// share the item twice.
void FacebookSharer::didLogin() {
  auto stored = UserDefaults::standard().dictionaryForKey(kPendingItemKey);
  if (!stored) return;
  UserDefaults::standard().removeObjectForKey(kPendingItemKey);
  item_ = ShareItem::fromDictionary(*stored);
  send();
}

void FacebookSharer::logout() {
  if (auto* facebook = dynamic_cast<FacebookNetwork*>(SocialNetwork::facebook()))
    facebook->client().closeAndClearToken();
}

// started fires before the request. The reply calls finished or failed unless the sharer is gone,
// and the reply's body is ignored.
void FacebookSharer::post(const std::string& path, const std::string& body,
                          const std::string& contentType) {
  auto* facebook = network();
  if (!facebook) return;
  if (delegate.started) delegate.started();
  std::weak_ptr<bool> alive = alive_;
  facebook->client().requestWithGraphPath(
      path, body,
      [this, alive](const nlohmann::json&, const std::optional<SocialError>& error) {
        if (alive.expired()) return;
        if (error) {
          if (delegate.failed) delegate.failed(error->localizedDescription);
        } else if (delegate.finished) {
          delegate.finished();
        }
      },
      contentType);
}

// Picks the route by kind; Other returns without calling any delegate function.
void FacebookSharer::send() {
  const std::string home = homePage();
  switch (item_.kind) {
    case ShareItem::Kind::Link: {
      // A link with an "audio" custom entry becomes a feed-dialog voice message instead of a feed
      // post.
      if (item_.custom.count("audio")) {
        sendVoiceMessage();
        return;
      }
      oauth::Params form{{"link", item_.url}, {"name", item_.title}, {"caption", item_.text}};
      if (auto it = item_.custom.find("image"); it != item_.custom.end())
        form.emplace_back("picture", it->second);
      post("me/feed", oauth::encodeForm(form), "application/x-www-form-urlencoded");
      return;
    }
    case ShareItem::Kind::Text: {
      const nlohmann::json actions = {{"name", "Get Ombrel"}, {"link", home}};
      post("me/feed", oauth::encodeForm({{"message", item_.text}, {"actions", actions.dump()}}),
           "application/x-www-form-urlencoded");
      return;
    }
    case ShareItem::Kind::Image: {
      // The kit's text form: the title as the message, the image attached.
      std::weak_ptr<bool> alive = alive_;
      // Nothing is posted until the user confirms, and cancelling reports cancelled. The boundary
      // carries a random nonce so it is unlikely to occur inside the image bytes, which are
      // appended raw between the part headers and the closing boundary.
      QNUIConfirmation::confirmationWithAlert(
          item_.title, {},
          [this, alive] {
            if (alive.expired()) return;
            const std::string boundary = "ombrel" + oauth::randomNonce();
            std::string body = fmt::format(
                "--{0}\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\n{1}\r\n"
                "--{0}\r\nContent-Disposition: form-data; name=\"source\"; filename=\"image\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n",
                boundary, item_.title);
            body.append(item_.image.begin(), item_.image.end());
            body += fmt::format("\r\n--{}--\r\n", boundary);
            post("me/photos", body, "multipart/form-data; boundary=" + boundary);
          },
          [this, alive] {
            if (!alive.expired() && delegate.cancelled) delegate.cancelled();
          },
          localized("Send", "Send", "Localizable"), localized("Cancel", "Cancel", "Localizable"));
      return;
    }
    case ShareItem::Kind::Other:
      return;
  }
}

// The audio URL is the export base plus the last path component of the item URL, and the player
// URL carries it percent-encoded as its sound parameter. started fires only once the browser has
// opened; if the browser cannot open, failed is reported and no action is left pending.
void FacebookSharer::sendVoiceMessage() {
  auto* facebook = network();
  if (!facebook) return;
  const std::string exportBase = Config::shared().get("export_base");
  const std::string audio = exportBase + lastPathComponent(item_.url);
  const std::string player =
      exportBase +
      "wavplayer.swf?gui=mini&h=40&w=40&bg_color=0x909090&ready_color=0xe0e0e0&cursor_color="
      "0x92be5f&button_color=0x92be5f&autoplay=true&sound=" +
      oauth::percentEncode(audio);
  const nlohmann::json actions =
      nlohmann::json::array({{{"name", "Download Ombrel"}, {"link", homePage()}}});
  const oauth::Params query{{"picture", Config::shared().get("asset_base") + "images/fb-icon.png"},
                            {"source", player},
                            {"name", "Ombrel Message"},
                            {"caption", item_.title},
                            {"actions", actions.dump()}};
  if (!facebook->client().openDialog("feed", oauth::encodeForm(query))) {
    if (delegate.failed) delegate.failed("The web browser could not be opened.");
    return;
  }
  pendingFacebookAction_ = kFeedDialogOpen;
  if (delegate.started) delegate.started();
}

// Acts only while the feed dialog is marked open, and clears the mark first, so a repeated return
// is ignored. No URL counts as finished, a URL containing "post_id=" finishes, and any other URL
// counts as cancelled.
void FacebookSharer::dialogDidComplete(const std::optional<std::string>& resultURL) {
  if (pendingFacebookAction_ != kFeedDialogOpen) return;
  pendingFacebookAction_ = 0;
  if (resultURL && resultURL->find("post_id=") == std::string::npos) {
    if (delegate.cancelled) delegate.cancelled();
  } else if (delegate.finished) {
    delegate.finished();
  }
}

}  // namespace qn
