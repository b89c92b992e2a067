#pragma once
// The main push-to-talk screen, the application's first tab. Its parts live in their own
// files: the talk button and countdown (FirstViewControllerTalk.cpp), the conversation list
// and the recipient (FirstViewControllerList.cpp, ...Recipient.cpp), playback and replay
// (FirstViewControllerPlayback.cpp), and the set-up, toggles and help bubbles
// (FirstViewControllerSetup.cpp) with the map panel (FirstViewControllerMap.cpp). Its base
// shows the banner strip (AdsController).
//
// Screen state (a message loading or playing) is kept in ScreenStateRegistry, not in the
// store; the selection and the upload's conversation are held as object IDs and fetched
// again when used. Main thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Classes/Conversation.h"
#include "Controllers/AdsController.h"
#include "Controllers/ConversationRowFormat.h"
#include "Controllers/MainScreenViews.h"
#include "Controllers/QNContactPickerControllerDelegate.h"
#include "Controllers/ScreenStateRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoopTimer.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/ViewController.h"

namespace qn {

class ConversationMapView;
class MessageAudioController;
class QNMessage;

class FirstViewController : public AdsController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public store::FetchedResultsController<Conversation>::Delegate,
                            public QNContactPickerControllerDelegate {
 public:
  using Results = store::FetchedResultsController<Conversation>;
  static constexpr int kRecordingSeconds = 30;
  // How long a held button records before the countdown ends the recording: its ticks are
  // shorter while the voice changer speeds capture up.
  static std::chrono::milliseconds recordingLimit();

  // The message audio coordinator, asked for at each use: it may be made after this screen,
  // and is missing without sound devices (a press then does nothing).
  using CoordinatorSource = std::function<MessageAudioController*()>;
  // `ads`: the rules for the banner; the process's own when null.
  explicit FirstViewController(CoordinatorSource messageAudioController, AdsPolicy* ads = nullptr);
  ~FirstViewController() override;

  // --- Life cycle ---
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void fadeLaunchImage();
  void didReceiveMemoryWarning() override;
  void appDidBecomeActive();
  void appWillResignActive();
  void appEnteredBackground();

  // --- Talk button and countdown ---
  void talkButtonDown();
  void talkButtonUp();
  void talkButtonCancel();
  void startRecording();
  void recordingTimerTick();
  void stopRecording();
  void notifyStopRecording();
  void notifyJobStarted(const Notification& n);
  void notifyJobFinished(const Notification& n);
  void removeOldSubmittedState();
  bool isRecording() const { return isRecording_; }
  int recordingSecsLeft() const { return recordingSecsLeft_; }
  int numJobsOutgoing() const { return numJobsOutgoing_; }
  const std::optional<store::ObjectID>& submittingConversation() const {
    return submittingConversation_;
  }

  // --- Conversation list, selection and recipient ---
  void refreshData();
  static std::optional<std::string> currentRecipientID();
  Conversation* currentConversation();
  const std::optional<store::ObjectID>& selectedConversation() const {
    return selectedConversation_;
  }
  void selectConversation(Conversation* c);
  void ensureConversationVisible(Conversation* c);
  void updateRecipientButton(bool animated);
  void recipientChanged(const Notification& n);
  void chooseRecipient(bool fromSearchButton);
  void contactPickerController(ui::ViewController& sender, const Contact& contact) override;
  void contactPickerControllerDidCancel(ui::ViewController& sender) override;
  void changeUserState(const Notification& n);
  void conversationAction();
  void resizeTableViewByHeight(int delta) override;
  void deleteConversationAt(ui::IndexPath ip);
  Results* fetchedResultsController() { return results_.get(); }

  // Shows the friend-or-block choice for a user (the friend status screen installs it).
  using FriendStatusPresenter = std::function<void(
      const std::string& userID, const std::string& name, int trustLevel, bool isGroup)>;
  static void setFriendStatusPresenter(FriendStatusPresenter presenter);
  // Shows it through the installed presenter; false when none is installed.
  static bool presentFriendStatus(const std::string& userID, const std::string& name,
                                  int trustLevel, bool isGroup);

  // --- Playback and replay ---
  bool playUnplayedMessagesInConversation(Conversation* c, bool replayLastIfNone);
  void replayLastMessage();
  bool isReplayButtonHighlighted() const { return replayHighlighted_; }
  void setReplayButtonHighlighted(bool on);
  void setClientState(ScreenStateRegistry::State state, QNMessage* m);
  void messageAudioLoading(const Notification& n);
  void messageAudioStarted(const Notification& n);
  void messageAudioFinished(const Notification& n);
  void messageAudioCancelled(const Notification& n);
  void cancelPlayback(const Notification& n);
  void messageSubmitted(const Notification& n);
  void messageSubmitted2(const store::ObjectID& message);
  bool wasCancelled() const { return wasCancelled_; }

  // --- Toolbar toggles, route, help bubbles, network indicator ---
  void toggleSpeaker();
  void toggleVoiceChanger();
  void toggleLocation();
  void updateAudioManagerSettings();
  void updateVoiceChangerSettings();
  void updateAudioRouteSettings(const Notification& n);
  bool isBluetooth() const { return isBluetooth_; }
  void hideHelpRecipientView();
  void showHelpFriendView();
  void hideHelpFriendView();
  void showHelpGroupsView();
  void updateNetworkActivity();

  // --- Map panel ---
  bool isMapVisible() const;
  void flipMapView();
  void setCurrentMapConversation();
  void updateMapLocationWithMessage(QNMessage* m, bool starting);
  void startLocationPulse();
  void stopLocationPulse();
  void doLocationPulse();
  void doLocationPulseAtCenter(ui::Point p);
  ui::Point locationButtonCenter() const;
  bool locationPulsing() const { return locationPulsing_; }
  ConversationMapView* mapView() const { return mapView_.get(); }
  // Flips so far: the first comes from the right, the later ones from the left.
  int mapFlips() const { return mapFlips_; }
  int pulsesShown() const { return pulsesShown_; }

  // The views, for the renderer's focus and for tests.
  MainScreenViews& views() { return v_; }
  ui::BarButtonItem toolbarItem(MainScreenViews::Item item) const;

  // Table data source and delegate.
  int numberOfSections(ui::TableView&) override;
  int numberOfRows(ui::TableView&, int section) override;
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  std::optional<std::string> titleForHeader(ui::TableView&, int section) override;
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override;
  void accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) override;
  // The row's round icon: the friend or block choice for the conversation's partner.
  void imageTapped(ui::TableView&, ui::IndexPath ip) override;

  // Results-controller delegate.
  void controllerWillChangeContent(Results&) override;
  void didChangeObject(Results&, Conversation*, std::optional<store::IndexPath> from,
                       store::ChangeType type, std::optional<store::IndexPath> to) override;
  void controllerDidChangeContent(Results&) override;

 protected:
  MessageAudioController* adsAudioCoordinator() override { return coordinator_(); }
  void adContainerMoved(bool in) override { v_.adPlacement->stripIn = in; }

 private:
  void registerObservers();
  void makeToolbar();
  void setToolbarItem(MainScreenViews::Item item, ui::BarButtonItem value);
  void makeFetchedResultsController();
  void reloadConversationRow(const store::ObjectID& conversation);
  void storeSelection();
  void clearSelection();
  void showRecipientGlow();
  void clearPlayingFields();
  // A message finished or was cut: its row idles, and the button follows what is left.
  void messageEnded(QNMessage* m);
  QNMessage* messageForNotification(const Notification& n);
  // Runs `f` on the main loop's next turn, unless this screen is gone by then.
  template <class F>
  void onNextTurn(F&& f) {
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([alive, f = std::forward<F>(f)]() mutable {
      if (alive.lock()) f();
    });
  }

  CoordinatorSource coordinator_;
  MainScreenViews v_;
  store::ObjectContext* context_ = nullptr;  // the main context; not owned
  std::unique_ptr<Results> results_;
  ObserverSet observers_;
  int stateObserver_ = 0;

  // Talk button.
  bool isRecording_ = false;
  int recordingSecsLeft_ = 0;
  RunLoopTimer recordingTimer_, startTimer_, stopTimer_;
  int numJobsOutgoing_ = 0;
  std::optional<store::ObjectID> submittingConversation_;

  // List and selection.
  std::optional<store::ObjectID> selectedConversation_;
  PlayingMessage playing_;
  std::optional<store::ObjectID> playingMessage_;

  // Playback.
  bool replayHighlighted_ = false;
  bool wasCancelled_ = false;

  // Frame.
  bool isBluetooth_ = false;
  bool launchShown_ = false;  // the launch image has faded in this process
  RunLoopTimer networkActivityTimer_;
  std::shared_ptr<ConversationMapView> mapView_;
  int mapFlips_ = 0;
  bool locationPulsing_ = false;
  RunLoopTimer pulseTimer_;
  int pulsesShown_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
