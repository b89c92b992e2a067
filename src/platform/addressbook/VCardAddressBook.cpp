#include "platform/addressbook/VCardAddressBook.h"

#include <algorithm>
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

std::string newUID() {
  std::random_device random;
  return fmt::format("{:08x}-{:08x}-{:08x}", random(), random(), random());
}

std::mutex sharedMutex;
std::shared_ptr<AddressBook> sharedBook;

}  // namespace

AddressBook& AddressBook::shared() {
  return *handle();
}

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
  for (auto it = std::filesystem::directory_iterator(folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".vcf") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::map<std::string, Person> byKey;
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
      auto key = cards[i].uid.empty() ? file.filename().string() + "#" + std::to_string(i)
                                      : "uid:" + cards[i].uid;
      byKey.emplace(key, std::move(cards[i].person));
    }
  }
  // A clash of two keys moves the later key (in key order) to the next free ID.
  std::set<std::int32_t> used;
  for (auto& [key, person] : byKey) {
    std::int32_t id = stableID(key);
    while (used.count(id)) id = id == INT32_MAX ? 1 : id + 1;
    used.insert(id);
    person.recordID = id;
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
  const auto partial = folder_ / (uid + ".vcf.new");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::filesystem::permissions(
        partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    out << cardFor(person, uid);
    out.close();
    if (!out) {
      std::filesystem::remove(partial, ec);
      log("Could not write a new address card");
      return std::nullopt;
    }
  }
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    log("Could not write a new address card");
    return std::nullopt;
  }
  loaded_ = false;
  loadLocked();
  const auto found = std::ranges::find_if(
      people_, [&](const Person& p) { return p.recordID == stableID("uid:" + uid); });
  if (found != people_.end()) return found->recordID;
  return std::nullopt;
}

void VCardAddressBook::reload() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
}

}  // namespace qn
