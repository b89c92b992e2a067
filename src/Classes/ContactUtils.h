#pragma once
// Turns address-book people into contacts with canonical names and normalised, prefixed
// addresses ("tel:", "email:", "<service>:@"), so that the same person yields the same
// addresses on every device and the server can match them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/Contact.h"
#include "platform/addressbook/AddressBook.h"

namespace qn::ContactUtils {

// Placeholder names, compared after lower-casing.
extern const std::vector<std::string_view> BAD_NAMES;

std::optional<std::string> canonicalPersonName(const Person& person);
std::string normalizeEmailAddress(std::string_view email);
// With the device's local dialing prefix, or with `localPrefix` as given.
std::string normalizePhoneNumber(std::string_view phone);
std::string normalizePhoneNumber(std::string_view phone, std::string_view localPrefix);
// The calling code of the device's region, read once from "dialingcodes.txt".
const std::string& localDialingPrefix();
// The calling code for `region` in `file`; "" when the region is empty (the file is not
// read) or not listed; nothing when the file cannot be read.
std::optional<std::string> dialingPrefixForRegion(std::string_view region,
                                                  const std::filesystem::path& file);
// The locale that formats telephone numbers: LC_ALL, then LC_TELEPHONE, then LANG.
std::string telephoneLocale();
// The region of a locale identifier ("en_US.UTF-8", "sr_Latn_RS"): "" when it has none.
std::string regionOfLocale(std::string_view localeIdentifier);

Contact newContactForPerson(const Person& person);
std::vector<std::string> filterAddresses(const std::vector<std::string>& addresses,
                                         std::string_view prefix, bool stripPrefix = true);
bool isBadName(std::string_view name);
// A phone number without area code, an e-mail address not of the form "user@domain", or any
// address with a control character in it.
bool isBadAddress(std::string_view address);
bool hasBadAddresses(const std::vector<std::string>& addresses);
// Removes the old carrier emoji (U+E000 to U+EFFF); everything else stays.
std::string stripEmojisFromString(std::string_view text);

int getAddressBookAuthorizationStatus();
// Asks for access and calls `done` on the main thread with the answer (also after an error,
// with "denied"). Counts an error on purpose: the process restarts clean at its next
// background, after the user has changed what it may read.
void requestAddressBookAccess(std::function<void(bool granted)> done);

}  // namespace qn::ContactUtils
