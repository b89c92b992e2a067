/*
 * Reads the account reply XML into a LoginResult, bounding each text and number it keeps. The
 * attribute helpers throw OutOfBounds on a value that is too long, malformed or out of range;
 * fromXML catches that in one place, logs why and returns nothing, so a reply is taken whole or
 * refused whole. Language round-trips through a keyed archive where a missing or non-string entry
 * reads as empty.
 */
#include "Classes/LoginResult.h"

#include <charconv>
#include <limits>

#include "platform/Log.h"
#include "platform/XmlDocument.h"

namespace qn {

namespace {

// A reply is kept for good (the name and the password made from the salt go to the keychain
// and with every request), so one that is out of these bounds is refused whole.
constexpr std::size_t kMaxUserIDBytes = 64;
constexpr std::size_t kMaxSaltBytes = 256;
constexpr std::size_t kMaxAuthTokenBytes = 4096;
constexpr std::size_t kMaxLanguages = 256;
constexpr std::size_t kMaxLanguageTextBytes = 256;
constexpr std::uint64_t kMaxExpiresMs = 253'402'300'799'999;  // the end of the year 9999

// Thrown by the helpers below and caught only in fromXML; `what` goes only to the log.
struct OutOfBounds {
  std::string what;
};

// The whole text must be the number: "12x", " 12", "+12", an empty text, or one that overflows Int
// (say "4294967296" as int32) gives nothing.
template <typename Int>
std::optional<Int> parseWhole(const std::string& text) {
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Counts bytes below 0x20 and DEL; UTF-8 bytes from 0x80 up pass.
bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The name is the Basic user name: a colon would end it early.
bool isUsableUserID(std::string_view text) {
  return text.size() <= kMaxUserIDBytes && !hasControlCharacter(text) &&
         text.find(':') == std::string_view::npos;
}

std::optional<std::string> boundedText(const XmlElement& element, std::string_view name,
                                       std::size_t maxBytes) {
  // An absent attribute passes through as nothing; only a present, overlong one throws.
  auto text = element.attribute(name);
  if (text && text->size() > maxBytes)
    throw OutOfBounds{fmt::format("{} of {} bytes", name, text->size())};
  return text;
}

// A 32-bit decimal; absent is 0.
std::int32_t intAttribute(const XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  if (!text) return 0;
  auto value = parseWhole<std::int32_t>(*text);
  // A present but empty or malformed value throws; it is not read as 0.
  if (!value) throw OutOfBounds{fmt::format("{} that is not a 32-bit number", name)};
  return *value;
}

// Milliseconds since 1970 as an unsigned decimal; 0 or absent is no date.
std::optional<Date> expiresAttribute(const XmlElement& account) {
  auto text = account.attribute("expires");
  if (!text) return std::nullopt;
  // For example "1700000000123" passes the cap and gives 1700000000 seconds; "-5" or "1.5" throws.
  auto ms = parseWhole<std::uint64_t>(*text);
  if (!ms || *ms > kMaxExpiresMs) throw OutOfBounds{"expires out of range"};
  if (*ms == 0) return std::nullopt;
  return Date{static_cast<double>(*ms / 1000)};  // whole seconds kept
}

std::string stringAt(const Dictionary& archive, std::string_view key) {
  auto it = archive.find(key);
  if (it == archive.end()) return {};
  // A missing key or a non-string value reads as empty text.
  auto text = it->second.stringValue();
  return text ? *text : std::string();
}
}  // namespace

Dictionary Language::archive() const {
  return {{"code", Value(code)}, {"region", Value(region)}, {"display", Value(display)}};
}

Language Language::fromArchive(const Dictionary& archive) {
  return {stringAt(archive, "code"), stringAt(archive, "region"), stringAt(archive, "display")};
}

std::optional<LoginResult> LoginResult::fromXML(std::string_view xml) {
  auto document = XmlDocument::parse(xml);
  auto root = document ? document->root() : std::nullopt;
  if (!root || root->name() != "LoginResult") return std::nullopt;
  LoginResult result;
  try {
    // Each check throws out of the try, so the first bad value discards the whole result.
    result.salt = boundedText(*root, "salt", kMaxSaltBytes);
    if (result.salt && hasControlCharacter(*result.salt))
      throw OutOfBounds{"salt with a control character"};
    result.authToken = boundedText(*root, "authToken", kMaxAuthTokenBytes);
    // Only the element's presence counts; its content is not read.
    result.isServerUp = root->child("availability").has_value();
    if (auto account = root->child("account")) {
      result.username = account->attribute("userID");
      if (result.username && !isUsableUserID(*result.username))
        throw OutOfBounds{
            fmt::format("userID of {} bytes that cannot be a user name", result.username->size())};
      result.expires = expiresAttribute(*account);
      result.maxDurationSecs = intAttribute(*account, "maxDurationSecs");
      result.transactionsRemaining = intAttribute(*account, "transactionsRemaining");
      if (auto list = account->child("languages")) {
        auto languages = list->children("language");
        // Counted before the vector is made: too many entries refuse the reply instead of being
        // cut.
        if (languages.size() > kMaxLanguages)
          throw OutOfBounds{fmt::format("{} languages", languages.size())};
        // Made before the loop, so a "languages" element with no children still gives an empty
        // list.
        result.languages.emplace();
        // A missing part becomes empty text, but an overlong one still refuses the whole reply.
        for (auto& language : languages)
          result.languages->push_back(
              {boundedText(language, "code", kMaxLanguageTextBytes).value_or(""),
               boundedText(language, "region", kMaxLanguageTextBytes).value_or(""),
               boundedText(language, "display", kMaxLanguageTextBytes).value_or("")});
      }
    }
  } catch (const OutOfBounds& e) {
    log("The account reply is refused: {}", e.what);
    return std::nullopt;
  }
  return result;
}

}  // namespace qn
