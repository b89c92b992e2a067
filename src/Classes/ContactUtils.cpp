/*
 * Normalises address-book data into the forms the server matches. newContactForPerson turns each
 * phone, e-mail and social profile into a prefixed address through normalizePhoneNumber or
 * normalizeEmailAddress, and names the contact with canonicalPersonName. A phone number without an
 * international mark takes the device's calling code, which localDialingPrefix works out once from
 * the telephone locale and the resource file dialingcodes.txt. The bad-name and bad-address
 * checks, the emoji filter and the address-book access helpers work on these results or on the
 * address book itself.
 */
#include "Classes/ContactUtils.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "Operations/ReportErrorOperation.h"
#include "platform/Config.h"
#include "platform/RunLoop.h"

namespace qn::ContactUtils {

// Only a whole name matches, so "my mom" is not in the list while "mom" is.
const std::vector<std::string_view> BAD_NAMES = {"me",  "home", "work", "cell",  "my",     "myself",
                                                 "mom", "dad",  "wife", "hubby", "husband"};

namespace {

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Full lower-casing, the same in every locale.
std::string lower(std::string_view s) {
  // Lower-casing with the root locale gives the same result whatever the device's language is.
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  return toUtf8(u.toLower(icu::Locale::getRoot()));
}

// The platform's white space: space separators and tab.
bool isSpace(UChar32 c) {
  // Line breaks are not space separators, so trim leaves them in place.
  return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::string trim(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  int32_t start = 0, end = u.length();
  while (start < end && isSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start && isSpace(u.char32At(u.moveIndex32(end, -1)))) end = u.moveIndex32(end, -1);
  return toUtf8(u.tempSubStringBetween(start, end));
}

// Left to right, without overlap, like the platform's replace-occurrences.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size())
    out.append(s.substr(pos, hit - pos)).append(to);
  return out.append(s.substr(pos));
}

}  // namespace

std::optional<std::string> canonicalPersonName(const Person& p) {
  std::string name = p.firstName + " " + p.middleName + " " + p.lastName + " " + p.suffix;
  // The parts are joined with single spaces, so empty parts leave runs of spaces. Example: "John",
  // "", "Smith", "" gives "John  Smith ", then "John Smith " after the replacements, then "John
  // Smith" after the trim.
  name = trim(replaceAll(replaceAll(name, "   ", " "), "  ", " "));
  if (name.empty()) name = trim(p.organization);
  // Only the first e-mail address is tried; phone numbers never become a name.
  if (name.empty() && !p.emails.empty()) name = trim(p.emails.front());
  if (name.empty()) return std::nullopt;
  auto u = icu::UnicodeString::fromUTF8(name);
  // The limit counts UTF-16 units, not bytes: a name of 31 units keeps 30, or 29 when unit 29
  // starts a surrogate pair.
  if (u.length() > 30) {
    // Never cut between the halves of a surrogate pair.
    int32_t cut = U16_IS_LEAD(u.charAt(29)) ? 29 : 30;
    name = toUtf8(u.tempSubString(0, cut));
  }
  return name;
}

std::string normalizeEmailAddress(std::string_view email) {
  std::string lowered = lower(email);
  auto at = lowered.find('@');
  // With no "@" or with more than one, only the lower-casing applies.
  if (at == std::string::npos || lowered.find('@', at + 1) != std::string::npos) return lowered;
  std::string local = lowered.substr(0, at), domain = lowered.substr(at + 1);
  if (domain == "gmail.com") local.erase(std::remove(local.begin(), local.end(), '.'), local.end());
  if (auto plus = local.find('+'); plus != std::string::npos) local.resize(plus);
  return local + "@" + domain;
}

std::string normalizePhoneNumber(std::string_view phone) {
  return normalizePhoneNumber(phone, localDialingPrefix());
}

std::string normalizePhoneNumber(std::string_view phone, std::string_view localPrefix) {
  std::string text(phone);
  // Only ASCII spaces are removed here. Brackets, dashes and other marks fall away below because
  // they are not digits.
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  bool international = false;
  std::string_view rest = text;
  // The order matters and is what other devices do: the server matches the results.
  if (rest.starts_with("+")) rest.remove_prefix(1), international = true;
  if (rest.starts_with("011")) rest.remove_prefix(3), international = true;
  if (rest.starts_with("00")) rest.remove_prefix(2), international = true;
  // Decimal digits of any script, as ASCII, so the same number gives the same address.
  std::string digits;
  for (int32_t i = 0, n = static_cast<int32_t>(rest.size()); i < n;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(rest.data()), i, n, c);
    // U8_NEXT gives a negative code point for ill-formed bytes; those are skipped.
    if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
      digits.push_back(static_cast<char>('0' + u_charDigitValue(c)));
  }
  if (digits.empty()) return {};  // "N/A" or a bare "ext" note: no number at all
  // A leading trunk zero goes. The number then stands as it is if it was marked international or
  // if more than 10 digits remain.
  if (digits[0] == '0') {
    digits.erase(0, 1);
    if (international || digits.size() > 10) return digits;
  } else if (international) {
    return digits;
  }
  // Example with prefix "44": "020 1234 5678" gives "2012345678" and then "442012345678". A number
  // that already begins with the prefix digits is left unchanged. An empty prefix adds nothing.
  if (!digits.starts_with(localPrefix)) digits.insert(0, localPrefix);
  return digits;
}

std::string regionOfLocale(std::string_view identifier) {
  // The charset part (".UTF-8") and the modifier part ("@euro") are cut off before ICU reads the
  // identifier: "en_US.UTF-8" gives "US".
  std::string id(identifier.substr(0, identifier.find_first_of(".@")));
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getCountry(id.c_str(), country, sizeof country, &status);
  return U_SUCCESS(status) ? std::string(country) : std::string();
}

std::optional<std::string> dialingPrefixForRegion(std::string_view region,
                                                  const std::filesystem::path& file) {
  // No region, no calling code: the file is not needed to say so.
  if (region.empty()) return std::string();
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string code, prefix;
  // Tokens longer than 7 characters are not codes; stop rather than read on.
  while (in >> code >> prefix && code.size() <= 7 && prefix.size() <= 7)
    if (code == region) return prefix;
  return std::string();
}

std::string telephoneLocale() {
  // A variable that is set but empty is passed over in favour of the next one.
  for (const char* var : {"LC_ALL", "LC_TELEPHONE", "LANG"})
    if (const char* locale = std::getenv(var); locale && *locale) return locale;
  return {};
}

const std::string& localDialingPrefix() {
  // The static is set up once and the lambda runs a single time, even with several threads
  // calling, so a locale change later in the run is not seen.
  static const std::string prefix = [] {
    auto found = dialingPrefixForRegion(regionOfLocale(telephoneLocale()),
                                        Config::shared().resourceDir() / "dialingcodes.txt");
    if (found) return *found;
    reportNonFatal("Could not find dialingcodes.txt");
    // The file could not be read, so the prefix falls back to "1", and that value is kept for the
    // rest of the run.
    return std::string("1");
  }();
  return prefix;
}

Contact newContactForPerson(const Person& person) {
  Contact c;
  std::vector<std::string> addresses;
  // A phone entry with no digits (see normalizePhoneNumber) is dropped, but every e-mail address
  // is kept. Addresses come in this order: phones, then e-mails, then social profiles.
  for (auto& phone : person.phones)
    if (auto n = normalizePhoneNumber(phone); !n.empty()) addresses.push_back("tel:" + n);
  for (auto& email : person.emails) addresses.push_back("email:" + normalizeEmailAddress(email));
  for (auto& [service, user] : person.socialProfiles)
    if (!service.empty() && !user.empty()) addresses.push_back(service + ":@" + user);
  // This may be empty when the person has no name, organization or e-mail; such a contact is not
  // valid.
  c.name = canonicalPersonName(person);
  c.addresses = std::move(addresses);
  c.localRecordID = person.recordID;
  return c;
}

std::vector<std::string> filterAddresses(const std::vector<std::string>& addresses,
                                         std::string_view prefix, bool stripPrefix) {
  std::vector<std::string> out;
  for (auto& a : addresses)
    if (a.starts_with(prefix)) out.push_back(stripPrefix ? a.substr(prefix.size()) : a);
  return out;
}

bool isBadName(std::string_view name) {
  std::string lowered = lower(name);
  // A name of one character or none is never judged bad here.
  if (icu::UnicodeString::fromUTF8(lowered).length() <= 1) return false;
  return std::find(BAD_NAMES.begin(), BAD_NAMES.end(), lowered) != BAD_NAMES.end();
}

bool isBadAddress(std::string_view address) {
  // A newline or another control character (pasted along) would reach the service inside the
  // address, and come back in the lines that name it.
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return true;
  // "tel:" takes 4 characters, so fewer than 8 digits is bad: "tel:1234567" has 11 characters.
  if (address.starts_with("tel:")) return address.size() < 12;
  if (address.starts_with("email:")) {
    // "user@domain": one "@" with something on either side.
    const auto email = address.substr(6);
    const auto at = email.find('@');
    return at == std::string_view::npos || at == 0 || at + 1 == email.size() ||
           email.find('@', at + 1) != std::string_view::npos;
  }
  // Addresses with any other scheme, social profiles among them, are only checked for control
  // characters.
  return false;
}

bool hasBadAddresses(const std::vector<std::string>& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), [](auto& a) { return isBadAddress(a); });
}

std::string stripEmojisFromString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    // Ill-formed bytes give a negative value, which is outside this range, so their bytes are
    // copied unchanged.
    if (c >= 0xE000 && c <= 0xEFFF) continue;
    // Each kept code point is copied as its original bytes, so no re-encoding takes place.
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

int getAddressBookAuthorizationStatus() {
  return AddressBook::shared().authorizationStatus();
}

void requestAddressBookAccess(std::function<void(bool granted)> done) {
  ReportErrorOperation::logError();
  // The callback is shared so that the success path and the error path can both reach the same
  // function without copying it.
  auto callback = std::make_shared<std::function<void(bool)>>(std::move(done));
  try {
    AddressBook::shared().requestAccess([callback](bool granted) {
      runOnMainThread([callback, granted] { (*callback)(granted); });
    });
  } catch (const std::exception&) {
    // If the request throws, the caller still gets exactly one answer, "denied", on the main
    // thread.
    runOnMainThread([callback] { (*callback)(false); });
  }
}

}  // namespace qn::ContactUtils
