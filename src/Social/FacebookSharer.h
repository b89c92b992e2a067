#pragma once
// The Facebook service of our sharing kit. It has no login of its own: it uses the session
// of the Facebook connection (SocialNetwork::facebook()), connecting it when needed and
// sharing the waiting item once the login is recorded. Links, texts and images go to the
// Graph ("me/feed", "me/photos"); a voice message on the export host opens the feed dialog
// in the browser with an embedded player. Nothing in the app starts a share yet: the kit's
// share menu is not part of this build. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/Value.h"

namespace qn {

class FacebookNetwork;

struct ShareItem {
  enum class Kind { Link, Text, Image, Other };
  Kind kind = Kind::Other;
  std::string url, title, text;
  Bytes image;                                // a PNG or JPEG
  std::map<std::string, std::string> custom;  // "audio", "image"
  Dictionary dictionaryRepresentation() const;
  static ShareItem fromDictionary(const Dictionary& d);
};

class FacebookSharer {
 public:
  // The kit's sharer contract: started, then exactly one of finished, cancelled or failed.
  struct Delegate {
    std::function<void()> started, finished, cancelled;
    std::function<void(const std::string& why)> failed;
  };

  FacebookSharer();

  static std::string title() { return "Facebook"; }
  static bool canShareLink() { return true; }
  static bool canShareText() { return true; }
  static bool canShareImage() { return true; }
  static bool canShareOffline() { return false; }
  static bool shareImmediately() { return true; }
  bool isAuthorized() const;

  // Shares at once when authorised; otherwise keeps the item and connects Facebook.
  void share(ShareItem item);
  // The kit's class operation: forgets the stored login.
  static void logout();
  // The feed dialog's return ("fb<app id>://feed..."): posted, or closed without posting.
  void dialogDidComplete(const std::optional<std::string>& resultURL);
  int pendingFacebookAction() const { return pendingFacebookAction_; }

  Delegate delegate;

 private:
  void send();
  void sendVoiceMessage();
  void post(const std::string& path, const std::string& body, const std::string& contentType);
  void didLogin();
  FacebookNetwork* network() const;
  ShareItem item_;
  int pendingFacebookAction_ = 0;
  ObserverSet observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
