#pragma once
// Turns a picked recipient into a user of the service: asks "ptt/ResolveContact" and makes
// the answer the current recipient, or routes every other outcome (the unresolved-recipient
// screen, an alert, or, for a group that needs the sender's position, a confirmation, a
// position fix and a second question). The caller has dimmed the tab bar controller with the
// busy overlay; every ending removes it. The resolver keeps itself alive while its request,
// its confirmation or its position fix is pending. Main thread.
#include <chrono>
#include <memory>
#include <optional>

#include "Classes/Contact.h"
#include "Controllers/ResolveContactRequest.h"
#include "platform/Location.h"

namespace qn {

class ContactResolverController : public std::enable_shared_from_this<ContactResolverController> {
 public:
  static constexpr std::chrono::seconds kUnresolvedScreenDelay{2};

  static std::shared_ptr<ContactResolverController> make();
  // Makes MainAppDelegate::resolveContact run a resolver, and failed uploads to an unresolved
  // recipient open the unresolved-recipient screen.
  static void install();

  void resolveContact(const Contact& contact);
  void resolveContactInternal();
  void confirmResolveLocation();
  void cancelResolveLocation();

  const Contact& contact() const { return contact_; }
  const std::optional<LocationFix>& location() const { return location_; }

 private:
  ContactResolverController() = default;
  void route(const ResolveOutcome& outcome);
  void showUnresolvedScreen(int state, std::vector<ContactResolution> candidates);
  void alert(const char* key, const char* english, const char* label);
  void didUpdateToLocation(const LocationFix& fix);
  void didFailWithError(const std::string& error);

  Contact contact_;
  std::optional<LocationFix> location_;
  std::unique_ptr<LocationManager> locationManager_;
  // Held while a position fix is awaited.
  std::shared_ptr<ContactResolverController> awaitingFix_;
};

}  // namespace qn
