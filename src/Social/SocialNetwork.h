#pragma once
// A social account the user can connect (Facebook, Twitter): the connecting and logged-in
// state, the stored logged-in account, the refresh of the network's friends into QNFriend
// rows on a serial queue of its own, the failure path with its alerts, and the credential
// headers the service's requests carry. One instance of each network lives for the process,
// reached through facebook() and twitter().
//
// Threads: every state change, login, logout, request and notification happens on the main
// thread; refresh() and checkAllForValidCredentials() move themselves there. Only the friend
// writes run on the network's queue, each with its own object context.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Classes/Contact.h"
#include "Classes/ContactResolution.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

namespace qn {

class Operation;
class QNOperationQueue;
namespace ui {
class View;
}

// A failed login or request. `userInfo` is the network's JSON reply when it sent one (so
// Twitter's "errors" list reaches the failure path).
struct SocialError {
  // The code of a sign-in that could not begin: no web browser took its page.
  static constexpr long kNoBrowser = -2;
  std::string domain;
  long code = 0;
  std::string localizedDescription;
  nlohmann::json userInfo;  // null when none
};

class SocialNetwork {
 public:
  SocialNetwork();
  virtual ~SocialNetwork();
  SocialNetwork(const SocialNetwork&) = delete;
  SocialNetwork& operator=(const SocialNetwork&) = delete;

  // --- What each network answers ---
  // Display name; also forms the header name, the stored-account prefix and the texts.
  virtual std::string name() const = 0;
  virtual std::string iconImageName() const = 0;
  // Ends the last-refresh key.
  virtual std::string sharerId() const = 0;
  // Every friend row of this network has an externalID that begins with it.
  virtual std::string externalIDPrefix() const = 0;
  virtual bool isSessionValid() const = 0;
  // The credential text sent in "X-Quarnel-Auth-<name>". Secret: never logged.
  virtual std::string authenticationParameters() const = 0;
  // Starts the asynchronous friend download; ends in updateFriendsWithContacts or
  // didFailWithError.
  virtual void sendFetchFriendsRequest() = 0;
  virtual void inviteContact(const Contact& contact,
                             const std::optional<std::string>& inviteUrl) = 0;
  virtual void checkCredentials() = 0;

  // --- Shared instances and class operations ---
  static SocialNetwork* facebook();
  static SocialNetwork* twitter();
  // The process's owner installs both (tests install their own); nullptr removes them.
  static void setNetworks(std::shared_ptr<SocialNetwork> facebook,
                          std::shared_ptr<SocialNetwork> twitter);
  // One "X-Quarnel-Auth-<name>" header per network whose login is valid, Facebook first.
  static std::map<std::string, std::string> authenticationHeaders();
  static void addAuthenticationForNetwork(const SocialNetwork* network,
                                          std::map<std::string, std::string>& headers);
  // Re-verifies both logins (the server answered 433). Any thread.
  static void checkAllForValidCredentials();
  // Each activation: Facebook's activation steps, then a refresh of each network that
  // should refresh. At termination: closes Facebook's session without clearing it.
  static void wakeup();
  static void standby();
  // True for URLs that belong to a network's login (Facebook's "fb..." always).
  static bool handleOpenURL(const std::string& url);
  // JSON reading: nothing when the bytes do not parse (logged).
  static std::optional<nlohmann::json> objectFromJSONData(std::string_view data);
  // An object without an "errors" entry, else nothing.
  static std::optional<nlohmann::json> dictFromJSONData(std::string_view data);
  static std::optional<nlohmann::json> arrayFromJSONData(std::string_view data);

  // --- Connecting (main thread) ---
  // Each network calls the base first, then starts or drops its own login.
  virtual void connect();
  virtual void disconnect();
  // Online check, then connect, or after the user confirms in an action sheet, disconnect.
  // `view` is where the sheet belongs (the alert presenter draws it over the window).
  void toggleConnectedWithConfirmation(ui::View* view);
  // A login (with the account) or a logout (nullopt); starts the initial refresh.
  void setLoggedInWithContact(const std::optional<Contact>& contact);
  Contact loggedInContact() const;
  virtual std::optional<std::string> loggedInDisplayName() const;
  bool isConnecting() const { return isConnecting_; }

  // --- Friends refresh (main thread unless said otherwise) ---
  // Any thread.
  virtual void refresh();
  bool shouldRefresh() const;
  void cancelRefresh();
  bool isRefreshing() const { return isRefreshing_; }
  bool initialRefresh() const { return initialRefresh_; }
  // Queues the rows' upsert at high priority on this network's queue.
  void updateFriendsWithContacts(std::vector<ContactResolution> contacts);
  void queueOperation(std::shared_ptr<Operation> operation);
  // The queue, made on first use (one operation at a time).
  QNOperationQueue& opQueue();
  // Keeps the application alive in the background until the queue is idle.
  void waitForOperationsToFinishInBackground();

  // --- Failures (main thread) ---
  void didFailWithError(const std::optional<SocialError>& error);
  void sessionWasInvalidated();

  // Stored-account prefix "social.me.<name>" and last-refresh key.
  std::string myContactPrefix() const;
  std::string lastRefreshKey() const;

 protected:
  // Hooks for the class operations; only Facebook has activation steps and URLs.
  virtual void activate() {}
  virtual void deactivate() {}
  virtual bool openURL(const std::string& /*url*/) { return false; }
  // Whether the URL belongs to this network's login return.
  virtual bool ownsURL(const std::string& /*url*/) const { return false; }

 private:
  struct QueueState;
  // An operation left the current queue: a queue found empty ends the refresh.
  void queueChanged();
  std::shared_ptr<QueueState> queue_;  // main thread only
  // Queues dropped by cancelRefresh, kept until their last operation has left.
  std::vector<std::shared_ptr<QueueState>> retired_;
  bool isRefreshing_ = false, isConnecting_ = false, initialRefresh_ = false;
  ObserverSet observers_;
};

}  // namespace qn
