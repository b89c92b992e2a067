/*
 * Registers the own contact with the server, then downloads the friends that changed. run waits
 * for the terms, then registers only when a digest of the body and social headers differs from the
 * one stored after the last accepted registration. It then refreshes the stored recipient on the
 * main thread and fetches friends since the stored timestamp. Registration refusals and download
 * outcomes go into one process-wide atomic, whose changes post a notification. Social state comes
 * from a provider installed under a mutex.
 */
#include "Operations/RegisterContactOperation.h"

#include <openssl/evp.h>
#include <sys/utsname.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "Classes/Bundle.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/RegisterTokenOperation.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr int kRegisterTimeoutSeconds = 60;
constexpr int kFetchTimeoutSeconds = 30;
// Privacy levels at or below this send the email, tel, fb and twitter entries; higher levels pass
// an empty prefix list instead.
constexpr int kMaxPrivacyWithAddresses = 3;

std::mutex socialMutex;
std::function<RegisterContactOperation::SocialState()>& socialProvider() {
  // A function-local static, built on first call; every read and write of it goes through
  // socialMutex.
  static std::function<RegisterContactOperation::SocialState()> provider;
  return provider;
}

// What is remembered of an accepted registration: a digest of its body and headers. Equality
// is all that is needed, and the body holds the user's addresses and push token, which have
// no business sitting in the defaults file.
std::string registrationDigest(const std::string& body, const NetworkClient::Headers& headers) {
  std::string material = body;
  // Header names and values enter the digest, so a change in an auth header alone makes the
  // registration differ.
  for (const auto& [name, value] : headers) material += fmt::format("\n{}: {}", name, value);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out = "sha256:";
  // SHA-256 gives 32 bytes, so the result is "sha256:" followed by 64 lowercase hex digits.
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}
}  // namespace

void RegisterContactOperation::setSocialStateProvider(std::function<SocialState()> provider) {
  std::lock_guard lock(socialMutex);
  socialProvider() = std::move(provider);
}

int RegisterContactOperation::timeZoneHoursAt2001() {
  std::tm local{};
  std::time_t at = kSecondsFrom1970To2001;
  localtime_r(&at, &local);
  // tm_gmtoff is in seconds, and integer division truncates. For example, +5:30 (19800 s) gives 5
  // and -3:30 (-12600 s) gives -3.
  return static_cast<int>(local.tm_gmtoff / 3600);
}

RegisterContactOperation::Device RegisterContactOperation::currentDevice() {
  Device device;
  device.privacyLevel = UserDefaults::standard().integerForKey(kPrivacyLevelKey);
  device.version = std::string(bundleVersion());
  device.timeZoneHours = timeZoneHoursAt2001();
  device.locale = icu::Locale::getDefault().getName();
  utsname system{};
  // If uname fails, os, osVersion and model stay empty strings.
  if (uname(&system) == 0) {
    device.os = system.sysname;
    device.osVersion = system.release;
    device.model = system.machine;
  }
  // The provider is copied under the lock and called outside it, so a slow provider does not block
  // setSocialStateProvider. A provider that replaces itself also cannot deadlock.
  std::function<SocialState()> provider;
  {
    std::lock_guard lock(socialMutex);
    provider = socialProvider();
  }
  // With no provider installed, social keeps its defaults: both networks false and no headers.
  if (provider) device.social = provider();
  return device;
}

std::string RegisterContactOperation::buildRegistrationBody(const Contact& contact,
                                                            const std::optional<Bytes>& token,
                                                            const Device& device) {
  auto encode = [](std::string_view text) { return NetworkClient::urlEncode(text); };
  std::string body;
  body.reserve(1000);
  body += fmt::format("privacy={}&", device.privacyLevel);
  body += fmt::format("_cver={}&", encode(device.version));
  body += fmt::format("_tz={}&", device.timeZoneHours);
  body += fmt::format("_locale={}&", encode(device.locale));
  body += fmt::format("_os={}&", encode(device.os));
  body += fmt::format("_osver={}&", encode(device.osVersion));
  body += fmt::format("_model={}&", encode(device.model));
  // The token field appears only when a token was set, hex-encoded.
  if (token) body += fmt::format("token={}&", NetworkClient::encodeBase16(*token));
  body += fmt::format("fb={}&", device.social.facebook ? "1" : "0");
  body += fmt::format("tw={}&", device.social.twitter ? "1" : "0");
  if (device.privacyLevel <= kMaxPrivacyWithAddresses)
    body += contact.queryStringForPrefixes({"email:", "tel:", "fb:", "twitter:"});
  else
    body += contact.queryStringForPrefixes({});
  return body;
}

namespace {
// Stored statuses are clamped to 0 or more, so -1 can only mean that no failure is recorded.
constexpr int kNoFailure = -1;
std::atomic<int> lastFriendsListFailure{kNoFailure};
}  // namespace

std::optional<int> RegisterContactOperation::friendsListFailure() {
  const int status = lastFriendsListFailure.load();
  return status == kNoFailure ? std::nullopt : std::optional(status);
}

void RegisterContactOperation::setFriendsListFailure(std::optional<int> status) {
  // Every failure is told (a list that asked again learns the outcome), a success once.
  const int now = status ? std::max(0, *status) : kNoFailure;
  if (lastFriendsListFailure.exchange(now) != now || status)
    NotificationCenter::defaultCenter().postOnMainThread(
        std::string(kQuarnelFriendsMayHaveChanged));
}

void RegisterContactOperation::run() {
  // Cancelled while waiting: nothing is sent.
  if (!waitForTermsAccepted()) return;
  // False only when repeating stopped, because of cancellation or an account change; the friends
  // download is then skipped too.
  if (!registerIfChanged()) return;
  // Posted whenever a token is set, including when the registration was skipped as unchanged.
  if (token_)
    NotificationCenter::defaultCenter().postOnMainThread(std::string(kAPNTokenSentNotification));
  // The current recipient follows its address-book person. The main thread owns it (the
  // screens change it there), so it is read and written back there in one step.
  runOnMainThread([] {
    Contact recipient = Contact::initWithPrefsPrefix(kRecipientPrefsPrefix);
    if (recipient.updateWithLocalChanges()) recipient.setPrefsForPrefix(kRecipientPrefsPrefix);
  });
  // Tried once per run; a failure is recorded, not repeated.
  downloadFriends();
}

bool RegisterContactOperation::registerIfChanged() {
  const Device device = currentDevice();
  const std::string body = buildRegistrationBody(contact_, token_, device);
  const std::string remembered = registrationDigest(body, device.social.authHeaders);
  auto& defaults = UserDefaults::standard();
  // A match skips the network entirely. Removing this key, as the 410 branch does, forces the next
  // registration to be sent.
  if (defaults.stringForKey(kRegisterContactKey) == remembered) return true;
  bool accepted = repeatUntilAccepted(kRetryInterval, [&] {
    // Every attempt carries the social headers: the request empties the slot it is given.
    std::optional<NetworkClient::Headers> headers;
    if (!device.social.authHeaders.empty()) headers = device.social.authHeaders;
    int code = 0;
    NetworkClient::sendSynchronousRequest("ptt/RegisterContact", body, kRegisterTimeoutSeconds,
                                          &code, true, 1, &headers);
    // Every non-200 answer, including 0 for no answer, is recorded before the next pause.
    if (code != 200) setFriendsListFailure(code);
    return code == 200;
  });
  if (!accepted) return false;
  // The digest is stored only after a 200, so a cancelled registration is sent again next time.
  defaults.setString(kRegisterContactKey, remembered);
  return true;
}

void RegisterContactOperation::downloadFriends() {
  std::uint64_t since = 0;
  if (auto text = UserDefaults::standard().stringForKey(kFetchContactsTimestampKey))
    since = std::strtoull(text->c_str(), nullptr, 10);
  int code = 0;
  auto reply = NetworkClient::sendSynchronousRequest(
      fmt::format("ptt/GetContacts?lastts={}", since), std::nullopt, kFetchTimeoutSeconds, &code);
  if (code == 410) {
    // The server lost this registration: forget it, and the next one is sent in full.
    log("Got 410, reregistering");
    UserDefaults::standard().removeObjectForKey(kRegisterContactKey);
    NotificationCenter::defaultCenter().postOnMainThread(std::string(kQuarnelSenderChanged));
  } else if (code == 200 && reply &&
             updateFriendsListWithXML(*reply, /*updateTimestamps=*/true,
                                      /*updateConversations=*/false)) {
    setFriendsListFailure(std::nullopt);
  } else {
    // Covers 200 with a missing or unmerged body too, in which case 200 is what gets recorded.
    setFriendsListFailure(code);
  }
}

}  // namespace qn
