/*
 * Resolves a picked contact off the main thread and routes the answer on the main loop: the
 * resolved user becomes the current recipient, or the unresolved-recipient screen opens, an alert
 * shows, or the user is asked to share their position. A confirmed position starts a one-off
 * location fix, and resolveContactInternal then asks again with that fix attached. A failed fix
 * ends with an alert. Shared pointers held by the request, the confirmation and awaitingFix_ keep
 * the resolver alive between these steps. Each ending fades out the tab bar overlay, but the
 * position path keeps it until the fix arrives or fails.
 */
#include "Controllers/ContactResolverController.h"

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIConfirmation.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/ScreenRequest.h"
#include "Controllers/TabBarHost.h"
#include "Controllers/UnresolvedContactViewController.h"
#include "Social/SocialNetwork.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {
// The desired accuracy, in metres, of the one-off fix that a group's location check asks for.
constexpr double kLocationAccuracyMeters = 3000;
}

std::shared_ptr<ContactResolverController> ContactResolverController::make() {
  // Built with plain new because the constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<ContactResolverController>(new ContactResolverController());
}

void ContactResolverController::install() {
  MainAppDelegate::ResolutionHooks hooks;
  // Each resolution gets a fresh resolver, which survives only through the shared pointers its
  // pending steps hold.
  hooks.resolveContact = [](const Contact& contact) { make()->resolveContact(contact); };
  hooks.fadeOutOverlay = fadeOutTabBarOverlay;
  MainAppDelegate::shared().setResolutionHooks(std::move(hooks));
  // Uploads refused as unresolved open the same screen (or its text as an alert).
  MessageAudioController::setUnresolvedRecipientPresenter(
      [](int state, const Contact& recipient, const std::vector<ContactResolution>& candidates) {
        UnresolvedContactViewController::presentForFailedSubmission(state, recipient, candidates);
      });
}

void ContactResolverController::resolveContact(const Contact& contact) {
  QN_CHECK_MAIN_THREAD();
  contact_ = contact;
  resolveContactInternal();
}

void ContactResolverController::resolveContactInternal() {
  // Captured by the completion so the resolver outlives the request even after the hook drops its
  // pointer.
  auto self = shared_from_this();
  auto headers = SocialNetwork::authenticationHeaders();
  // Copied for the worker thread, which then never reads the members that a later fix may change.
  Contact asked = contact_;
  std::optional<LocationFix> location = location_;
  // The request holds the resolver until its outcome has been routed on the main loop.
  runRequestOffMainThread<ResolveOutcome>(
      [asked, location, headers] { return sendResolveRequest(asked, location, headers); },
      [self](ResolveOutcome outcome) { self->route(outcome); });
}

void ContactResolverController::route(const ResolveOutcome& outcome) {
  using Kind = ResolveOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Resolved:
      MainAppDelegate::setCurrentRecipient(&*outcome.recipient, true);
      MainAppDelegate::shared().fetchVanityPlateForUserID(outcome.recipient->userID.value_or(""));
      fadeOutTabBarOverlay();
      return;
    case Kind::Unresolved:
      showUnresolvedScreen(UnresolvedContactViewController::kStateUnresolved, outcome.candidates);
      return;
    case Kind::Refused:
      showUnresolvedScreen(UnresolvedContactViewController::kStateRefused, {});
      return;
    case Kind::Expired:
      alert("alert-resolve-expired", "Sorry, this group has expired and is no longer active.",
            "groupexpired");
      return;
    case Kind::OutOfRange:
      alert("alert-resolve-outofrange", "Sorry, your location is out of range of this group.",
            "groupoutofrange");
      return;
    // No fade here: the overlay stays up through the confirmation and the location fix.
    case Kind::NeedsLocation: {
      Analytics::shared().event("submit", "alert", "confirmlocation");
      auto self = shared_from_this();
      // The confirmation holds the resolver until it is answered; the overlay stays.
      QNUIConfirmation::confirmationWithAlert(
          localized("prompt-resolve-location",
                    "To join this group, we need to confirm your location with the server. Is "
                    "that okay?"),
          {}, [self] { self->confirmResolveLocation(); },
          [self] { self->cancelResolveLocation(); });
      return;
    }
    case Kind::Failed:
      alert("alert-resolve-failed", "Could not resolve contact. Please try again.", "noresolve");
      return;
  }
}

void ContactResolverController::showUnresolvedScreen(int state,
                                                     std::vector<ContactResolution> candidates) {
  auto screen = UnresolvedContactViewController::initWithState(state, contact_, candidates);
  // The screen is built at once but shown after kUnresolvedScreenDelay (two seconds), with the
  // overlay removed just before it appears.
  RunLoop::main().postAfter(kUnresolvedScreenDelay, [screen] {
    fadeOutTabBarOverlay();
    presentOnTabBarController(screen);
  });
}

void ContactResolverController::alert(const char* key, const char* english, const char* label) {
  NetworkClient::showAlertWithMsg(localized(key, english));
  Analytics::shared().event("submit", "alert", label);
  fadeOutTabBarOverlay();
}

void ContactResolverController::confirmResolveLocation() {
  QN_CHECK_MAIN_THREAD();
  log("Resolving location");
  locationManager_ = LocationManager::make();
  locationManager_->setDesiredAccuracy(kLocationAccuracyMeters);
  // The callbacks below capture a raw this, so this self-reference keeps the resolver alive until
  // a fix or an error arrives.
  awaitingFix_ = shared_from_this();
  locationManager_->start([this](const LocationFix& fix) { didUpdateToLocation(fix); },
                          [this](const std::string& error) { didFailWithError(error); });
}

void ContactResolverController::didUpdateToLocation(const LocationFix& fix) {
  // Moved into a local so the resolver is released only when this method returns; by then the new
  // request holds it again.
  auto keep = std::move(awaitingFix_);
  location_ = fix;
  log("Got location {}", fix.description());
  locationManager_->stop();
  // The second request, now carrying the fix in location_.
  resolveContactInternal();
}

void ContactResolverController::didFailWithError(const std::string& error) {
  auto keep = std::move(awaitingFix_);
  // Drops any earlier fix, so a later request goes without a position.
  location_.reset();
  log("Location failed: {}", error);
  locationManager_->stop();
  fadeOutTabBarOverlay();
  NetworkClient::showAlertWithMsg(
      localized("alert-resolve-loc-failed",
                "We weren't able to determine your location. Make sure Location Services is "
                "enabled in the Settings app."));
}

void ContactResolverController::cancelResolveLocation() {
  QN_CHECK_MAIN_THREAD();
  fadeOutTabBarOverlay();
  NetworkClient::showAlertWithMsg(localized("Cancelled.", "Cancelled.", "Localizable"));
}

}  // namespace qn
