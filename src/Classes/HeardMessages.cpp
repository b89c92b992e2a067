/*
 * Keeps the heard messages in a list guarded by one mutex. Each public call first loads the mark
 * folder once through loadLocked. add writes an empty mark file beside its entry, remove deletes
 * both, and the queries read only memory. File names and message IDs convert both ways through
 * base-16 encoding behind a fixed prefix.
 */
#include "Classes/HeardMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Classes/NetworkClient.h"
#include "Classes/QNMessage.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace qn {

namespace {
constexpr std::string_view kPrefix = "heard-";
}  // namespace

std::string HeardMessages::fileNameFor(const std::string& messageID) {
  // Example: ID "ab" has the bytes 0x61 0x62, so its file is "heard-6162".
  return std::string(kPrefix) +
         NetworkClient::encodeBase16(Bytes(messageID.begin(), messageID.end()));
}

std::optional<std::string> HeardMessages::messageIDOf(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // A bare "heard-" or a name that does not decode as base 16 is not a mark.
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return std::nullopt;
  auto id = NetworkClient::decodeBase16(std::string_view(name).substr(kPrefix.size()));
  if (!id) return std::nullopt;
  return std::string(id->begin(), id->end());
}

void HeardMessages::loadLocked() const {
  if (loaded_) return;
  // This is set before the scan, so a folder that cannot be listed gives an empty list and is not
  // scanned again until forget().
  loaded_ = true;
  entries_.clear();
  dir_ = folder_();
  ensurePrivateDirectory(dir_);
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    if (auto id = messageIDOf(entry.path()))
      found.push_back(*id);
    else
      log("Not a heard mark, left as it is: {}", entry.path().string());
  }
  // Marks from disk are ordered by ID, and marks added in this run come after them.
  std::sort(found.begin(), found.end());
  for (auto& id : found) entries_.push_back({std::move(id), true});
}

void HeardMessages::add(const std::string& messageID) {
  std::lock_guard guard(mutex_);
  loadLocked();
  // A file mark already exists, so nothing is left to do.
  if (std::any_of(entries_.begin(), entries_.end(),
                  [&](const Entry& e) { return e.messageID == messageID && e.marked; }))
    return;
  // A memory-only entry from a failed write is dropped and tried again, so it moves to the end of
  // the order.
  std::erase_if(entries_, [&](const Entry& e) { return e.messageID == messageID; });
  // The folder is made again in case it has disappeared since the load.
  ensurePrivateDirectory(dir_);
  const auto file = dir_ / fileNameFor(messageID);
  // O_NOFOLLOW refuses to open through a symbolic link that has the mark's name. Without O_TRUNC
  // an existing file is left as it is.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const bool marked = fd >= 0;
  if (marked)
    ::close(fd);
  else
    log("Could not mark message {} as heard in {}: {}; it is kept as heard for this run only",
        messageID, dir_.string(), std::strerror(errno));
  entries_.push_back({messageID, marked});
}

bool HeardMessages::contains(const std::string& messageID) const {
  std::lock_guard guard(mutex_);
  loadLocked();
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.messageID == messageID; });
}

bool HeardMessages::marked(const std::string& messageID) const {
  std::lock_guard guard(mutex_);
  loadLocked();
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.messageID == messageID && e.marked; });
}

std::vector<std::string> HeardMessages::pending() const {
  std::lock_guard guard(mutex_);
  loadLocked();
  std::vector<std::string> ids;
  for (const auto& e : entries_) ids.push_back(e.messageID);
  return ids;
}

bool HeardMessages::empty() const {
  std::lock_guard guard(mutex_);
  loadLocked();
  return entries_.empty();
}

std::size_t HeardMessages::countNotHeard(const std::vector<QNMessage*>& messages) const {
  std::lock_guard guard(mutex_);
  loadLocked();
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(), [&](QNMessage* m) {
        // A null message, or one without an ID, always counts as not heard. Example: of three
        // messages, one of which is listed, the count is 2.
        const auto id = m ? m->messageID() : std::nullopt;
        return !id || std::none_of(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.messageID == *id; });
      }));
}

void HeardMessages::remove(const std::string& messageID) {
  std::lock_guard guard(mutex_);
  loadLocked();
  std::erase_if(entries_, [&](const Entry& e) { return e.messageID == messageID; });
  std::error_code ec;
  // A file that is already gone gives no error code, so nothing is logged for it.
  std::filesystem::remove(dir_ / fileNameFor(messageID), ec);
  if (ec) log("Could not remove the heard mark of message {}: {}", messageID, ec.message());
}

void HeardMessages::forget() {
  std::lock_guard guard(mutex_);
  // The next call runs loadLocked again and asks folder_ again, so it picks up the current
  // profile.
  loaded_ = false;
  entries_.clear();
}

}  // namespace qn
