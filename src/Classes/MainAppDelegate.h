#pragma once
// The application delegate. This part holds the object store (the model, the coordinator on
// "Ombrel.sqlite", the main context, migration and restore) and the data-access operations
// every subsystem uses: finding conversations, messages, friends and groups, saving a
// context, raising the last-fetch timestamp and setting the current recipient.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Contact.h"
#include "Classes/HeardMessages.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "platform/store/ObjectContext.h"

namespace qn {

class Conversation;
class QNFriend;
class QNGroup;
class QNMessage;
class MainTabBarController;
class MessageAudioController;
class Operation;
namespace platform::audio {
class AudioBackend;
}
namespace ui {
class View;
class Window;
}  // namespace ui

// A failed remote-notification registration as the platform reports it.
struct RegistrationError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
};

class MainAppDelegate {
 public:
  // The application host's delegate (see Application/AppHost.h).
  static MainAppDelegate& shared();
  ~MainAppDelegate();
  MainAppDelegate(const MainAppDelegate&) = delete;
  MainAppDelegate& operator=(const MainAppDelegate&) = delete;

  // --- The store (main thread) ---
  std::shared_ptr<const store::Model> managedObjectModel();
  // Made on first use; stays in place without a store when the file cannot be opened.
  std::shared_ptr<store::PersistentStoreCoordinator> persistentStoreCoordinator();
  // Why the coordinator made last has no store; none when it has one.
  const std::optional<store::StoreError>& storeOpenError() const { return storeOpenError_; }
  // The main context (in-memory changes win, property by property).
  store::ObjectContext* managedObjectContext();
  // A store that could not be opened (a full disk, say) is tried again: at each activation,
  // at each arriving message and, from the launch on, every few seconds while it is missing,
  // never more than once a second. Once it opens, the contexts made meanwhile work on it, and
  // the screens, the badge and the message audio coordinator look at it again. True when the
  // store is open. Main thread.
  bool openStoreIfMissing();
  static std::filesystem::path applicationDocumentsDirectory();
  static std::filesystem::path storeFile();   // Documents/"Ombrel.sqlite"
  static std::filesystem::path backupFile();  // Documents/"Ombrel~.sqlite"
  bool doesStoreRequireMigration();
  // Schedules the pre-migration copy to replace the store at the next start, then ends the
  // process. False (the process goes on) when there is no copy or it cannot be scheduled.
  bool restoreDatabase();
  // Ends the launch's screens and message audio coordinator, which hold the main context,
  // then drops the model, the main context and the store coordinator (made again on next
  // use): a fresh launch in the same process (tests) starts from the files.
  void releaseStore();
  // Swaps in the copy a restore scheduled. Runs before the store is opened, when no
  // connection can be using the files.
  static void applyPendingRestore();
  // How the process ends (endProcess unless replaced).
  void setExitHandler(std::function<void(int)> handler);

  // --- Data access: each call runs on the thread that owns `context` ---
  static Conversation* fetchConversationForContact(const Contact& contact,
                                                   std::optional<Date> timestamp,
                                                   store::ObjectContext& context, bool updateName,
                                                   bool createBlank);
  static std::vector<Conversation*> fetchConversationsForUserID(const std::string& userID,
                                                                store::ObjectContext& context);
  static Conversation* fetchConversationForMessage(QNMessage* message,
                                                   store::ObjectContext& context);
  static QNMessage* fetchMessageByID(const std::string& messageID, store::ObjectContext& context);
  static QNMessage* fetchLastReceivedMessageForConversation(Conversation* conversation,
                                                            store::ObjectContext& context,
                                                            bool withLocation, Date threshold);
  static QNMessage* fetchLastReceivedMessageForConversation(Conversation* conversation,
                                                            store::ObjectContext& context,
                                                            bool withLocation);
  // Oldest first; a null conversation means all conversations. Those heard already, whose
  // played state waits for room on the disk (heardMessages), are left out.
  static std::vector<QNMessage*> fetchUnplayedMessagesForConversation(
      Conversation* conversation, store::ObjectContext& context);
  static QNFriend* fetchFriendByUserID(const std::optional<std::string>& userID,
                                       const std::optional<std::string>& externalID,
                                       store::ObjectContext& context);
  static QNGroup* fetchGroupByID(const std::string& groupID, store::ObjectContext& context);

  static std::mutex& lock();
  // Raises "quarnel_fetch_msg_last_timestamp" (unsigned milliseconds), never lowers it, and
  // never to or past a listed message the store could not take (below): the next run lists
  // from the stored value, and a message skipped there would never be listed again.
  static void updateTimestamp(std::uint64_t milliseconds);
  // A listed message the store could not take; until it is stored, the stored last-fetch
  // timestamp stays below its time. Any thread.
  static void listedNotKept(const std::string& messageID, std::uint64_t timestampMs);
  // The listed message is stored now (or was before).
  static void listedKept(const std::string& messageID);
  // Saves on the main thread; a worker's call is handed over and waits for the real result.
  // A save that wrote changes posts "kQuarnelStoreSaved" on the main thread: the disk took
  // them, so what an earlier save could not write may go through now.
  static bool saveContext(store::ObjectContext* context);
  static void printDetailedErrors(const store::StoreError& error);
  static void setCurrentRecipient(const Contact* contact, bool updateConversation);
  // Saves running or handed to the main thread: the termination path waits for 0.
  static std::atomic<std::int32_t>& savesInProgress();

  // --- Recipient resolution ---
  // The resolution screen and the online test are installed by their owners; until then a
  // resolution only removes the caller's busy overlay.
  struct ResolutionHooks {
    std::function<bool()> checkOnlineAndRegistered;      // NetworkClient's when unset
    std::function<void(const Contact&)> resolveContact;  // runs the resolution screen
    std::function<void()> fadeOutOverlay;
  };
  void setResolutionHooks(ResolutionHooks hooks);
  void resolveContact(const Contact& contact);
  // No plate images exist: always nothing, and fetching does nothing.
  std::optional<Bytes> getVanityPlateForUserID(const std::string&, bool, bool) {
    return std::nullopt;
  }
  void fetchVanityPlateForUserID(const std::string&) {}

  // --- Lifecycle state read by the receive path (set by start-up and the lifecycle steps) ---
  std::atomic<bool> initialized{false};  // launch finished: incoming messages may be stored
  std::atomic<bool> active{false};
  // Under activityCondition; wakes every thread in waitForForeground.
  void setBackgrounded(bool backgrounded);
  bool backgrounded() const;
  // Blocks the calling worker while the application is in the background, or until `stop`
  // answers true (checked every second). Never call it on the main thread.
  void waitForForeground(const std::function<bool()>& stop = {});

  // --- Start-up (main thread) ---
  // What a front end does before its loop runs: starts reachability, queues the first
  // message-list fetch when an account exists, and launches the application with this
  // delegate behind the platform's lifecycle calls.
  void startApplication(const LaunchOptions& options);
  // The first launch stage; false when the options carried a URL (handled here).
  bool didFinishLaunchingWithOptions(const LaunchOptions& options);
  // The second stage: at once, or one main-loop turn later while the store migrates.
  void _didFinishLaunchingWithOptions(const LaunchOptions& options);
  void setDefaults();
  // What the launch finds of the account.
  enum class AccountRestore {
    Complete,
    None,                // no account: one is made
    WaitingForKeychain,  // the keychain answers with an error: the account is kept as it is
    // The keychain answers that the account's password is not there (its file deleted, say):
    // the name is kept and nothing is made until the user says so, as the keychain may come
    // back.
    PasswordMissing,
  };
  // Completes the stored credentials from the keychain. Waiting for the keychain tells the
  // user once, and so does a missing password (the desktop asks whether to make a new
  // account); the account is tried again each time the application becomes active.
  AccountRestore setDefaultUsername();
  // Tells the user, once, that a damaged defaults file was set aside and where it went, as a
  // keychain that cannot be read is told: the launch does, and a front end that holds back
  // the launch's alerts calls it first, so that it is never held back and dropped.
  static void tellSetAsideDefaults();
  bool waitsForKeychain() const { return waitsForKeychain_; }
  bool passwordMissing() const { return passwordMissing_; }
  // The service's refusal of account `name` is confirmed (AccountRefusal): when it is still
  // ours, the user is asked whether to make a new account. The question opens on Cancel,
  // which keeps the account: it is checked again, and asked about again, later.
  void accountRefused(const std::string& name);
  // The keychain has no password for account `name`: the desktop asks, once per run, whether
  // to make a new account; Cancel keeps the name, so a keychain put back restores it.
  void accountPasswordMissing(const std::string& name);
  // Off for a front end with nobody to ask (the command line): a confirmed refusal or a
  // missing password is only logged, and the account is made anew only when the user runs
  // the set-up again.
  void setAsksForNewAccount(bool asks) { asksForNewAccount_ = asks; }
  bool asksForNewAccount() const { return asksForNewAccount_; }
  // Off for a front end that says it in its own words (the command line's receive, which
  // ends there): a save the full disk refuses is counted, with no alert.
  void setTellsDiskFull(bool tells) { tellsDiskFull_ = tells; }
  // The saves, and the opening of the store, that the full disk refused in this run.
  int diskFullRefusals() const { return diskFullRefusals_; }
  // The messages heard whose played state the store has not taken yet: they count as played
  // (the badge leaves them out) and never play again. Any thread.
  HeardMessages& heardMessages() { return heard_; }
  // Erases account `name`, when it is still ours, and makes a new one: the answer "make a new
  // account" to a refusal.
  void makeNewAccount(const std::string& name);
  void reachabilityChanged();
  void updateFriendsVanityHack();
  void applicationDidReceiveMemoryWarning();
  std::shared_ptr<ui::Window> window() const { return window_; }
  std::shared_ptr<MainTabBarController> tabBarController() const { return tabBarController_; }
  std::optional<std::string> inviteCode;  // main thread only
  // The devices the coordinator records and plays on; a front end installs them before the
  // launch. Without them the launch makes no coordinator.
  void setAudioBackend(std::shared_ptr<platform::audio::AudioBackend> backend);
  // Off for a front end that only sends: see MessageAudioController::setPlaysIncoming. Set
  // before the launch.
  void setPlaysIncoming(bool plays) { playsIncoming_ = plays; }
  // Off for a front end whose user asked to hear every message: see
  // MessageAudioController::setHeedsFloods. Set before the launch.
  void setHeedsFloods(bool heeds) { heedsFloods_ = heeds; }
  // The one recording and playback coordinator, made by the second launch stage (main
  // thread); null before that or without audio devices.
  MessageAudioController* messageAudioController() const { return messageAudioController_.get(); }

  // --- Background, foreground and termination (main thread) ---
  void applicationDidBecomeActive();
  void applicationWillResignActive();
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationWillTerminate();
  void applicationSignificantTimeChange();
  // Writes the defaults, saves the main context and waits until no save is in progress.
  void savePersistentStores();
  // Ends the process when errors were counted or the audio session stayed interrupted.
  void checkForTermination();
  // The badge recount on a worker; false when one is running already.
  bool runCleanupOperationsInBackground();
  // Time-boxed automatic expiry on `context`'s thread.
  void runCleanupWithContext(store::ObjectContext& context);
  // How checkForTermination ends the process (QNOperationQueue::terminateIfBackgrounded
  // unless replaced).
  void setTerminator(std::function<void()> terminator);

  // The pieces of other subsystems that start-up and the lifecycle call. Each owner installs
  // its own; one that is not part of the build is skipped with a log line.
  struct Collaborators {
    std::function<bool(const std::string& url)> handleOpenURL;  // URL-scheme commands
    std::function<void()> setSpeexParams;                       // the voice changer
    std::function<void()> presentSetupWizard;                   // the profile set-up wizard
    std::function<std::shared_ptr<Operation>()> makeGetGroupsOperation;
    std::function<std::shared_ptr<Operation>()> makeCreateAccountOperation;
    std::function<std::shared_ptr<Operation>()> makeFirstMessageFetch;  // list at once
    std::function<void()> checkForNewSettings;                          // remote settings
    std::function<void()> ratingPromptLaunched;  // counts the launch for the rating prompt
  };
  void setCollaborators(Collaborators collaborators) { collaborators_ = std::move(collaborators); }
  // The social networks' steps at activation and termination and their sign-in returns,
  // installed when the networks start; a build without them logs and skips.
  struct SocialHooks {
    std::function<void()> wakeup, standby;
    std::function<bool(const std::string& url)> handleOpenURL;  // true when it was theirs
  };
  void setSocialHooks(SocialHooks hooks) { socialHooks_ = std::move(hooks); }
  // An opened URL: the social networks' sign-in returns first, then the URL-scheme commands.
  // The launch calls it with its URL; true when the URL was taken.
  bool openURL(const std::string& url);
  // A URL that arrives while the app runs: ignored (false) until the launch has finished.
  bool handleOpenURL(const std::string& url);

  // --- URL-scheme commands and account resets (main thread) ---
  // "login", "resetuser", "invite", "contact"/"join", "reset", "resetdemo", "restore", "ads",
  // "settings"; false for any other host and for a command whose argument is missing.
  bool runURLCommand(const std::string& url);
  // Asks the user, then queues the response to the pending invitation code, if any.
  void sendInvitationResponse();
  void loginNewAccount();
  // Forgets the account's credentials and timestamps and ends the process: the next start
  // makes a new account.
  void deleteAccount();
  // The account's keychain entries (the name's and `name`'s password) and its defaults.
  static void eraseAccount(const std::optional<std::string>& name);
  void resetTimestamps();
  void resetForDemo();
  // --- Incoming messages, push payloads, sender registration and badges (main thread) ---
  // Starts the endless long poll, once per process (until it is stopped).
  void startBackgroundMessageThread();
  // Stops the long poll; the next start runs it again.
  void stopBackgroundMessageThread();
  void didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token);
  void didFailToRegisterForRemoteNotificationsWithError(const RegistrationError& error);
  // No push service on this platform: the long poll runs alone; nothing is shown or counted.
  void remoteNotificationsUnsupported();
  // Stores one announced message, unplayed, in its conversation. True when it is stored now
  // or was before; false on any failure (nothing stays behind, so a later listing retries).
  bool processIncomingMessageNotification(const Dictionary& info);
  void fakeAPNSNotification(const Notification& notification);
  // Observes "kQuarnelNewMessage" from now on (start-up calls it once).
  void observeIncomingMessages();
  void didReceiveRemoteNotification(const Dictionary& payload);
  void openQueryURL();
  std::optional<std::string> queryURL() const { return queryURL_; }
  std::optional<Bytes> apnsToken() const { return apnsToken_; }
  bool apnsDisabled() const { return apnsDisabled_; }

  // Sends a pending invitation code; installed by the invitation handling when it starts.
  void setInvitationResponder(std::function<void()> sendInvitationResponse) {
    invitationResponder_ = std::move(sendInvitationResponse);
  }
  // Queues the registration of the user's own contact, or of the device token alone.
  void registerSender();
  void languageChanged();

  // The first tab's badge: the count, or none for 0.
  void setBadgeCountForConversationsTab(int count);
  void badgeCountUpdated(const Notification& notification);
  // On a worker with its own context; the badges are set on the main thread.
  void updateBadgeCountFromUnreadMessagesWithContext(store::ObjectContext& context);
  // Counts the unplayed messages of the main context on the next turn of the main loop (once
  // for any number of calls before it) and shows the count on the icon and the first tab.
  // Main thread; every save that changes a message asks for it.
  void scheduleBadgeRecount();

 private:
  friend class AppHost;  // makes the one delegate
  MainAppDelegate() = default;
  // Ends the process through the exit handler.
  void exitProcess(int status);
  void terminate();  // through the terminator
  void registerObservers();
  // setDefaultUsername, and an account made when there is none.
  void restoreAccount();
  // The message list asked for at once and what the last run could not deliver.
  void startAccountWork();
  void makeMessageAudioController();
  void showRootScreen();
  // On a worker, with a context of its own.
  static void recountBadgeInBackground(
      const std::shared_ptr<store::PersistentStoreCoordinator>& coordinator);
  static void runCollaborator(const std::function<void()>& step, std::string_view what);
  static void queueCollaborator(const std::function<std::shared_ptr<Operation>()>& make,
                                std::string_view what);
  static bool saveOnMainThread(store::ObjectContext* context);
  // Adds the store file to the coordinator; storeOpenError_ says why not.
  bool addStore();
  // The next try of openStoreIfMissing, unless one is scheduled.
  void scheduleStoreRetry();
  void stopStoreRetries();
  // Says "Not enough disk space" unless it was said and no message was stored since.
  void tellDiskFull();
  // The icon badge and the first tab's badge.
  void showBadgeCount(int count);
  // Unplayed received messages of the last 30 days; none after a failed count (reported).
  static std::optional<int> countUnplayedMessages(store::ObjectContext& context);
  std::shared_ptr<const store::Model> model_;
  std::shared_ptr<store::PersistentStoreCoordinator> coordinator_;
  std::optional<store::StoreError> storeOpenError_;
  std::unique_ptr<store::ObjectContext> context_;
  // Main thread only: the last try of the missing store, and the timer of the next.
  std::optional<Clock::TimePoint> lastStoreTry_;
  std::optional<RunLoop::TimerId> storeRetryTimer_;

  mutable std::mutex activityMutex_;  // activityCondition
  std::condition_variable activityCondition_;
  bool backgrounded_ = false;
  // Main thread only.
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<MainTabBarController> tabBarController_;
  std::shared_ptr<ui::View> loadingView_;
  std::shared_ptr<platform::audio::AudioBackend> audioBackend_;
  bool playsIncoming_ = true;
  bool heedsFloods_ = true;
  bool asksForNewAccount_ = true;
  // Shared pointers: this layer sees the types only declared.
  std::shared_ptr<MessageAudioController> messageAudioController_;
  BackgroundTaskId bgTask_ = kInvalidBackgroundTask;
  // Set while a recount is posted; a recount posted by a delegate since gone is dropped.
  std::shared_ptr<bool> badgeRecountPending_ = std::make_shared<bool>(false);
  ObserverSet observers_;
  bool apnsDisabled_ = false;
  std::optional<Bytes> apnsToken_;
  std::optional<std::string> queryURL_;
  bool latePushAlertShown_ = false;
  bool waitsForKeychain_ = false;
  bool keychainAlertShown_ = false;
  bool passwordMissing_ = false;
  bool passwordQuestionAsked_ = false;  // or, with nobody to ask, logged
  // Listed messages the store could not take, by ID: their times (ms since 1970). Under
  // lock().
  std::map<std::string, std::uint64_t> listedNotKept_;
  // The disk-full alert was shown and no message's audio has been stored since: saves of
  // small changes can go through on a disk too full for a message.
  bool diskFullShown_ = false;
  bool tellsDiskFull_ = true;
  std::atomic<int> diskFullRefusals_{0};
  HeardMessages heard_{[] { return applicationDocumentsDirectory() / "heard-unsaved"; }};
  std::optional<NotificationCenter::ObserverId> newMessageObserver_;

  // What the front end and the other subsystems installed (main thread, but for the hooks
  // under hooksMutex_, which workers read).
  Collaborators collaborators_;
  SocialHooks socialHooks_;
  std::function<void()> invitationResponder_;
  mutable std::mutex hooksMutex_;
  ResolutionHooks resolutionHooks_;
  std::function<void(int)> exitHandler_;  // endProcess when unset
  std::function<void()> terminator_;      // QNOperationQueue::terminateIfBackgrounded when unset
};

}  // namespace qn
