#pragma once
// The one coordinator of everything the user says and hears; the application delegate owns
// it for the whole process and every screen that records or plays goes through it. Main
// thread only.
//
// The recording side (MessageAudioControllerRecording.cpp): the checks before a recording,
// the recorder started together with its streamed upload, the beeps, stopping, the voice
// changer's test recording, and what follows the server's answer
// (MessageAudioControllerSubmission.cpp). The playback side: the play queue, downloads and
// deletion (MessageAudioControllerPlayback.cpp), the alert tones and their map
// (MessageAudioControllerTones.cpp), flood mode (FloodDetector).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Classes/AudioSession.h"
#include "Classes/ContactResolution.h"
#include "Classes/Location.h"
#include "Controllers/FloodDetector.h"
#include "Controllers/UnfetchableMessages.h"
#include "Controllers/UnsavedSentMessages.h"
#include "Operations/FetchMessageOperation.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/store/ObjectContext.h"

namespace qn {

class QNMessage;
class SubmitJobOperation;

class MessageAudioController {
 public:
  MessageAudioController(platform::audio::AudioBackend& backend, OperationQueue& networkOpQueue,
                         store::ObjectContext& managedObjectContext);
  ~MessageAudioController();
  MessageAudioController(const MessageAudioController&) = delete;
  MessageAudioController& operator=(const MessageAudioController&) = delete;

  // --- Recording ---
  // True when a recording and its upload run (or an earlier one goes on).
  bool startRecordingWithLocation(std::optional<Location> location);
  // True when a recording was stopped.
  bool stopRecording();
  // Ends the recording in progress, and the tail of one just released, at once, as a
  // release would: what was captured is sent and its upload told of the end. For when no
  // more sound will come (the application goes, the sound device went away).
  void endRecordingAsRelease();
  // The voice changer's recording: no checks of network, sender or recipient, no upload.
  bool startRecordingForTest(std::shared_ptr<AudioManagerDelegate> delegate);
  // True when the recorder is idle and stopped.
  bool standbyRecording();
  bool checkInputAvailable();
  void updateAudioManagerSettings();
  void updateAudioRouteSettings(const Notification&) {}

  // --- Life cycle ---
  void appWillResignActive(const Notification&);
  void appDidBecomeActive(const Notification&);
  // The store opened only now, after it could not be opened: what becoming active looked for
  // in it (the messages never heard, the sent ones set aside) is looked for again, at once
  // while active, else at the next activation.
  void storeOpened();
  // A quit is a release: a recording in progress ends as the talk button's release ends it
  // (its tail cut at once), and the loop turns until every upload started here has been
  // answered and its message stored, or for `limit`. Before the network queue is cancelled.
  void finishSendingBeforeQuit(Duration limit);

  // --- The server's answer to an upload ---
  void jobSubmitted(const Notification& notification);
  void jobSubmitFailed(const Notification& notification);

  // Shows the unresolved-recipient screen for an upload refused with -120 or -123: the
  // upload's state, the recipient it was sent to and the candidates the server named. The
  // people screens install it; until then the screen's text is shown as an alert.
  using UnresolvedRecipientPresenter = std::function<void(
      int state, const Contact& recipient, const std::vector<ContactResolution>& candidates)>;
  static void setUnresolvedRecipientPresenter(UnresolvedRecipientPresenter presenter);
  // The explanation the unresolved-recipient screen opens with.
  static std::string unresolvedRecipientText(int state, const Contact& recipient,
                                             const std::vector<ContactResolution>& candidates);

  AudioSession& audioSession() { return *audioSession_; }
  std::shared_ptr<SubmitJobOperation> activeSubmitOp() const { return activeSubmitOp_; }
  bool isActive() const { return isActive_; }
  bool isRecording() const { return isRecording_; }

  // Process-wide: whether tones bounce the session rather than wake the recorder (never
  // on this platform).
  static bool shouldBounceAudioSession() { return false; }

  // --- Playback (MessageAudioControllerPlayback.cpp) ---
  bool isPlaying() const { return isPlaying_; }
  bool isReplaying() const { return isReplaying_; }
  bool floodMode() const { return flood_.floodMode(); }
  // Off for a front end that only sends: arriving messages stay stored and unplayed for the
  // next run that plays. Replays still play.
  void setPlaysIncoming(bool plays);
  // Off for a front end whose user asked to hear every message, as a tap on the flood alert's
  // conversation does (the command line's receive): no flood turns automatic playback off.
  void setHeedsFloods(bool heeds);
  // Queues the stored messages never heard, oldest first: once per process, when it becomes
  // active, so a message stored by an earlier run is played by this one.
  void queueStoredUnplayed();
  // What becoming active starts (the stored messages above, failed downloads, the next in
  // line) runs on the loop's next turn, so a window shows before thousands are queued; a
  // request that comes first runs it before itself, keeping the order. Resigning first
  // leaves it to the next activation.
  void catchUpAfterBecomingActive();
  // A new request to hear a message. True when it plays now or already waits in the queue.
  bool playOrQueueMessageWithID(const std::string& messageID, bool isReplay);
  void messageReceived(const Notification& notification);
  void messageAudioFetched(const Notification& notification);
  void messageAudioStarted(const Notification& notification);
  void messageAudioFinished(const Notification& notification);
  void messageAudioCancelled(const Notification& notification);
  // Stops the playing message, empties the queue and cancels every download.
  void cancelPlayback(const Notification& notification);
  void deleteMessage(QNMessage* message);
  // Heard (to its end, or stopped by the person in the message list): no longer unplayed
  // here, one less on the badge, and reported to the service, whichever front end played it.
  // The fact is kept first (MainAppDelegate::heardMessages): when the store cannot take the
  // played state (a full disk), the message still counts as played and never plays again,
  // and its played state is saved, then reported, once a save can succeed (the next save,
  // an arrival, an activation, a retry every few seconds, a later run). False when the store
  // did not take it now (or holds no such message).
  bool markPlayed(const std::string& messageID);
  void messageRedacted(const Notification& notification);
  // Plays the next queued message, if any.
  void queueNextMessage();
  // The messages waiting to play, first first.
  std::vector<std::string> playQueue() const;
  static int parseSampleRate(std::optional<std::string_view> contentType);
  bool playbackAudioData(std::shared_ptr<const Bytes> data, int sampleRate);
  // Plays the recorder's stream as it stands (the voice changer's test). Safe on the capture
  // thread: the stream is copied there and played from the main thread.
  bool playbackRecordedAudio();

  // --- Alert tones (MessageAudioControllerTones.cpp) ---
  bool isBluetoothActive();
  void playMessageBeepForUserID(const std::optional<std::string>& userID);
  void playSoundAtIndex(int n, bool usePreview);
  void playSoundNamed(const std::string& name);
  // User or group ID -> tone number 0..31 (0: the default tone), read once from
  // "usersounds.plist" in the data folder; the tone screens change it and write it back.
  static Dictionary& userToSoundMap();
  static bool writeUserToSoundMap();
  static int soundIndexForUserID(const std::string& userID);
  // The tone the map holds for `userID` (a user or a group); 0 when none of its own.
  static int ownToneForUserID(const std::string& userID);
  // The group a received message was sent to; none for a message to a person.
  static std::optional<std::string> groupRecipientID(const QNMessage& message);
  void loadSoundAtIndex(int n, bool usePreview);
  // Frees the loaded alert sound.
  void disposePreviousSound();
  // The tone number and preview flag of the loaded sound (-1, -1 when none).
  std::pair<int, int> loadedSound() const { return {loadedSound_.number, loadedSound_.preview}; }

 private:
  void registerObservers();
  void playBeepWithSound(const std::string& name);
  void playBeepForRecordingStart();
  void playBeepForRecordingEnd();
  // Takes the playing message's end notification from the player and reports it cancelled,
  // so a message cut off by the session going away is not marked played.
  void cancelPlaybackNotification();
  void pausePlayer();
  bool resumePlayer();
  // The sent message an accepted upload stands for. Any thread.
  static SentMessage sentMessageOf(const SubmitJobOperation& upload);
  // A sent message into the context: a new one, or more audio for the one with its ID.
  QNMessage* storeSentMessage(const SentMessage& sent);
  // The messages set aside, stored now when the store takes them, else left aside.
  void storeKeptSentMessages();
  // Says, by recipient and time, that a sent message could be neither stored nor kept aside.
  void tellNotKept(const SentMessage& sent);
  // Takes a new message, its audio and a conversation made for it out of the context.
  void unstore(QNMessage& message);

  platform::audio::AudioBackend& backend_;
  std::unique_ptr<AudioSession> audioSession_;
  OperationQueue& networkOpQueue_;
  store::ObjectContext& managedObjectContext_;
  std::shared_ptr<SubmitJobOperation> activeSubmitOp_;
  // The uploads started here that the service has not answered yet (one that ended without
  // an answer has expired).
  std::vector<std::weak_ptr<SubmitJobOperation>> unanswered_;
  void answered(const SubmitJobOperation* upload);
  bool isActive_ = false;
  bool isRecording_ = false;
  // Shared with the uploads, which keep what the service accepted on their own threads.
  std::shared_ptr<UnsavedSentMessages> unsavedSent_;
  bool updatingSettings_ = false;  // re-entry guard of updateAudioManagerSettings
  int beepsPlaying_ = 0;

  // --- Playback ---
  struct Waiting {
    std::string messageID;
    bool isReplay = false;
  };
  // `counted`: a new arrival, counted toward a flood; the continuations of a request (its
  // audio arriving, its turn in the queue) are not counted again.
  bool playOrQueue(const std::string& messageID, bool isReplay, bool counted);
  // The same for the stored message with that ID (null: none is stored).
  bool playOrQueue(QNMessage* message, const std::string& messageID, bool isReplay, bool counted);
  bool playNow(QNMessage& message, const std::string& messageID, bool isReplay, bool toSelf);
  void detectFloodMode();
  void setAside(QNMessage* message);
  void scheduleDialog(void (MessageAudioController::*alert)());
  void messageWasEmpty();
  void messagePlaybackFailed();
  void messageFetchFailed();
  // The audio of a waiting message could not be downloaded: kept for a later try, the user
  // told once per message. One the service keeps answering with nothing usable (`unfetchable`)
  // is given up after a few runs.
  void fetchFailed(QNMessage& message, const std::string& messageID, bool unfetchable);
  // Stored without audio and no longer unplayed: never asked for again; the user is told.
  void giveUpFetching(QNMessage& message, const std::string& messageID);
  // Asks again for the messages whose download failed, in the order they failed.
  void retryFailedDownloads();
  void endPlayback();
  // Stores every heard message played in one save; once that succeeded, tells the service
  // and removes their marks. A refused save leaves them as they were and tries again later.
  // True when the save succeeded (or none was needed).
  bool saveHeard();
  // saveHeard on a later turn of the loop: at once, or after kHeardRetry.
  void saveHeardSoon(bool afterRetryDelay);
  void startDownload(const std::string& messageID, bool isReplay);
  void cancelDownload(const std::string& messageID);
  bool isDownloading(const std::string& messageID) const;
  // What a download's report (its audio, or its end without it) stands for.
  enum class DownloadEnd { None, Abandoned, More, Last };
  DownloadEnd downloadEnded(const std::string& messageID, bool fetched);
  // The downloads under way are cancelled: their late reports are old news.
  void abandonDownloads(const std::optional<std::string>& messageID = std::nullopt);
  // Posts "kQuarnelAudioCancelled" for a message on our own account: no download's end.
  void postCancelled(const Dictionary& info);
  bool isWaiting(const std::string& messageID) const;
  // Whether another message waits before this one (or before any new one).
  bool hasTurnBefore(const std::string& messageID) const;
  void enqueue(const std::string& messageID, bool isReplay);
  void removeWaiting(const std::string& messageID);

  bool isPlaying_ = false;
  bool isReplaying_ = false;
  // The message the player is playing for us: only its own end ends the playback.
  std::optional<std::string> playingMessageID_;
  std::deque<Waiting> playQueue_;
  std::vector<std::string> failedDownloads_;
  std::set<std::string> toldFetchFailed_;
  bool fetchOutageTold_ = false;  // told of a failed download; none has worked since
  UnfetchableMessages unfetchable_;
  bool playsIncoming_ = true;
  bool heedsFloods_ = true;
  bool storedUnplayedQueued_ = false;
  bool becameActivePending_ = false;                         // see catchUpAfterBecomingActive
  bool heardSaveQueued_ = false, heardRetryQueued_ = false;  // see saveHeardSoon
  // Per message ID: fetches under way, and cancelled ones that have not reported yet. Each
  // fetch reports once; a cancelled one's late report must not end a newer request.
  struct Downloads {
    int live = 0;
    int abandoned = 0;
  };
  std::map<std::string, Downloads> downloads_;
  bool postingCancelled_ = false;
  FloodDetector flood_;

  struct LoadedSound {
    platform::audio::SystemSoundID id = 0;
    int number = -1;
    int preview = -1;  // 0/1 for tones; 2 for a sound loaded by name
  };
  LoadedSound loadedSound_;

  ObserverSet observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Declared last, so destroyed first: its downloads stop before what they report to goes.
  OperationQueue downloadQueue_{"AudioDownload", 2};
};

}  // namespace qn
