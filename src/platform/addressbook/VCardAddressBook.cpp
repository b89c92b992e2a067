#include "platform/addressbook/VCardAddressBook.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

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

std::mutex sharedMutex;
std::shared_ptr<AddressBook> sharedBook;

}  // namespace

AddressBook& AddressBook::shared() {
  std::lock_guard lock(sharedMutex);
  if (!sharedBook) {
    auto folder = Config::shared().find("addressbook_dir");
    sharedBook = std::make_shared<VCardAddressBook>(folder && !folder->empty()
                                                        ? std::filesystem::path(*folder)
                                                        : Config::shared().dataDir() / "Contacts");
  }
  return *sharedBook;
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

void VCardAddressBook::reload() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
}

}  // namespace qn
