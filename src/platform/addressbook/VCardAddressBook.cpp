/*
 * Serves the address book from a folder of .vcf files, read lazily under mutex_ on first use and
 * again after any change or reload. Each card gets a record ID hashed from its UID, or from its
 * file name and position when it has no UID. places_ remembers which file and card each ID came
 * from, so updateAddresses can rewrite just that card. addPerson writes a new one-card file and
 * rereads the folder. AddressBook::handle builds this book on first call from the configured
 * folder unless another book was installed.
 */
#include "platform/addressbook/VCardAddressBook.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/addressbook/VCardParser.h"

namespace qn {

namespace {

constexpr std::uintmax_t kMaxFileBytes = 4 << 20;

// FNV-1a: small, stable across runs and builds, unlike std::hash.
std::int32_t stableID(const std::string& key) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  auto id = static_cast<std::int32_t>(h & 0x7fffffff);
  return id == 0 ? 1 : id;  // 0 and -1 mean "no record"
}

// A vCard text value: backslash, comma, semicolon and line breaks escaped.
std::string cardText(std::string_view value) {
  std::string out;
  for (char c : value) {
    // For example, "a,b" becomes "a\,b", a line break becomes the two characters \n, and carriage
    // returns are dropped.
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') continue;
    out += c;
  }
  return out;
}

std::string cardFor(const Person& p, const std::string& uid) {
  // FN is the first and last name joined by a space, such as "Ann Lee", or the organization when
  // both names are empty.
  std::string full = p.firstName;
  if (!p.lastName.empty()) full += (full.empty() ? "" : " ") + p.lastName;
  if (full.empty()) full = p.organization;
  std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\n";
  card += "N:" + cardText(p.lastName) + ";" + cardText(p.firstName) + ";" + cardText(p.middleName) +
          ";;" + cardText(p.suffix) + "\r\n";
  card += "FN:" + cardText(full) + "\r\n";
  if (!p.organization.empty()) card += "ORG:" + cardText(p.organization) + "\r\n";
  for (const auto& e : p.emails) card += "EMAIL:" + cardText(e) + "\r\n";
  for (const auto& t : p.phones) card += "TEL:" + cardText(t) + "\r\n";
  return card + "END:VCARD\r\n";
}

// Writes the file under a temporary name, readable by the user only, then moves it in place.
bool writeCardFile(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  auto partial = file;
  partial += ".new";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    // Permissions are set right after the file is created and before any text goes in.
    std::filesystem::permissions(
        partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    out << text;
    out.close();
    if (!out) {
      std::filesystem::remove(partial, ec);
      return false;
    }
  }
  // Any failure removes the .new file and leaves the existing card file untouched.
  std::filesystem::rename(partial, file, ec);
  if (ec) std::filesystem::remove(partial, ec);
  return !ec;
}

// The property a card line names, upper-cased, without its group ("item1.EMAIL;TYPE=x:..").
std::string propertyOf(std::string_view line) {
  auto name = line.substr(0, line.find_first_of(";:"));
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  std::string upper(name);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// `text` with the EMAIL and TEL lines of its card number `index` replaced by the person's;
// every other line, folded continuations included, stays as written.
std::optional<std::string> withAddresses(std::string_view text, std::size_t index,
                                         const std::vector<std::string>& emails,
                                         const std::vector<std::string>& phones) {
  std::string out;
  std::size_t card = 0;
  bool inside = false, dropping = false, done = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Each line keeps its own line break, so lines that are not changed are copied byte for byte.
    const auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    const std::string property = continuation ? std::string() : propertyOf(line);
    // value is the text from the first colon on, with the line break trimmed, which is why it is
    // compared with ":VCARD". That comparison is case-sensitive, unlike the upper-cased property
    // name.
    std::string_view value = line.substr(std::min(line.find(':'), line.size()));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    // This is computed before this line's BEGIN is counted. For index 1, target is therefore true
    // from the line after the second BEGIN:VCARD up to and including that card's END.
    const bool target = card == index + 1 && inside;
    if (property == "BEGIN" && value == ":VCARD") {
      ++card;
      inside = true;
    } else if (target && property == "END" && value == ":VCARD") {
      // The new addresses go just before END, using the END line's own line ending.
      const std::string eol = line.ends_with("\r\n") ? "\r\n" : "\n";
      for (const auto& e : emails) out += "EMAIL:" + cardText(e) + eol;
      for (const auto& t : phones) out += "TEL:" + cardText(t) + eol;
      inside = false;
      done = true;
    } else if (property == "END" && value == ":VCARD") {
      inside = false;
    }
    // dropping is decided only on property lines and carries over to their folded continuations,
    // so a wrapped EMAIL line is dropped with all its parts.
    if (target && !continuation) dropping = property == "EMAIL" || property == "TEL";
    if (target && dropping) continue;
    out += line;
  }
  // If the card at that index has no END, for instance because the file changed since loading, the
  // result is nothing and nothing is written.
  if (!done) return std::nullopt;
  return out;
}

std::string newUID() {
  std::random_device random;
  // Three random unsigned values in hex, each padded to at least eight digits, form both the UID
  // and the file name.
  return fmt::format("{:08x}-{:08x}-{:08x}", random(), random(), random());
}

std::mutex sharedMutex;
std::shared_ptr<AddressBook> sharedBook;

}  // namespace

AddressBook& AddressBook::shared() {
  return *handle();
}

// The default book is built only by a call that finds none installed, so setShared(nullptr) makes
// the next call build it again.
std::shared_ptr<AddressBook> AddressBook::handle() {
  std::lock_guard lock(sharedMutex);
  if (!sharedBook) {
    auto folder = Config::shared().find("addressbook_dir");
    sharedBook = std::make_shared<VCardAddressBook>(folder && !folder->empty()
                                                        ? std::filesystem::path(*folder)
                                                        : Config::shared().dataDir() / "Contacts");
  }
  return sharedBook;
}

void AddressBook::setShared(std::shared_ptr<AddressBook> book) {
  std::lock_guard lock(sharedMutex);
  sharedBook = std::move(book);
}

void VCardAddressBook::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  people_.clear();
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // If the folder cannot be read, or a step of the listing fails, the listing ends quietly with
  // whatever was found so far.
  for (auto it = std::filesystem::directory_iterator(folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".vcf") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  places_.clear();
  std::map<std::string, std::pair<Person, Place>> byKey;
  for (auto& file : files) {
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileBytes) {
      log("Skipping address card file {}: unreadable or larger than {} bytes",
          file.filename().string(), kMaxFileBytes);
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto cards = parseVCards(text.str());
    for (std::size_t i = 0; i < cards.size(); ++i) {
      // A card without a UID is keyed by file name and position, such as "home.vcf#2", so its ID
      // changes if the file is renamed or an earlier card in it is removed.
      auto key = cards[i].uid.empty() ? file.filename().string() + "#" + std::to_string(i)
                                      : "uid:" + cards[i].uid;
      // emplace keeps the first card for a key, so of two cards sharing a UID only the one from
      // the earliest file in path order is listed.
      byKey.emplace(key, std::pair{std::move(cards[i].person), Place{file, i}});
    }
  }
  // A clash of two keys moves the later key (in key order) to the next free ID.
  std::set<std::int32_t> used;
  for (auto& [key, entry] : byKey) {
    auto& [person, place] = entry;
    std::int32_t id = stableID(key);
    while (used.count(id)) id = id == INT32_MAX ? 1 : id + 1;
    used.insert(id);
    person.recordID = id;
    places_[id] = place;
    people_.push_back(std::move(person));
  }
}

std::optional<Person> VCardAddressBook::personWithRecordID(std::int32_t recordID) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  for (auto& p : people_)
    if (p.recordID == recordID) return p;
  return std::nullopt;
}

std::vector<Person> VCardAddressBook::people() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  return people_;
}

std::optional<std::int32_t> VCardAddressBook::addPerson(const Person& person) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
  const std::string uid = newUID();
  const auto file = folder_ / (uid + ".vcf");
  if (!writeCardFile(file, cardFor(person, uid))) {
    log("Could not write a new address card");
    return std::nullopt;
  }
  // Rereading the folder gives the new card its ID through the same hashing and probing as every
  // other card.
  loaded_ = false;
  loadLocked();
  const auto found = std::ranges::find_if(
      people_, [&](const Person& p) { return p.recordID == stableID("uid:" + uid); });
  if (found != people_.end()) return found->recordID;
  return std::nullopt;
}

bool VCardAddressBook::updateAddresses(std::int32_t recordID,
                                       const std::vector<std::string>& emails,
                                       const std::vector<std::string>& phones) {
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto place = places_.find(recordID);
  if (place == places_.end()) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(place->second.file, ec);
  if (ec || size > kMaxFileBytes) return false;
  std::ifstream in(place->second.file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The card index is the card's position in parseVCards' result, and withAddresses recounts it by
  // BEGIN:VCARD lines, so both must count cards the same way.
  const auto updated = withAddresses(text.str(), place->second.card, emails, phones);
  if (!updated || !writeCardFile(place->second.file, *updated)) {
    log("Could not rewrite an address card");
    return false;
  }
  // The book is marked stale rather than reread, so the next reader sees the file as written.
  loaded_ = false;
  return true;
}

void VCardAddressBook::reload() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
}

}  // namespace qn
