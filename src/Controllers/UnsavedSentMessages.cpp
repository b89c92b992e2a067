#include "Controllers/UnsavedSentMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace qn {

namespace {

constexpr std::string_view kExtension = ".plist";
// Far above any message the talk button's limit lets through.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// Three messages of the talk button's longest (30 s, about 80 KB written here).
constexpr off_t kRoomBytes = 256 << 10;

// The service's ID in hexadecimal, so that any ID makes a plain file name of this folder.
std::string fileNameFor(const SentMessage& m) {
  const std::string stem =
      m.messageID.empty()
          ? "t" + std::to_string(m.timestampMs)
          : NetworkClient::encodeBase16(Bytes(m.messageID.begin(), m.messageID.end()));
  return "sent-" + stem + std::string(kExtension);
}

Value toValue(const SentMessage& m) {
  Dictionary d{{"messageID", m.messageID},   {"recipient", m.recipient.toArchive()},
               {"timestamp", m.timestampMs}, {"isGroup", m.isGroup},
               {"audioType", m.audioType},   {"audio", m.audio}};
  if (m.sender) d["sender"] = m.sender->toArchive();
  if (m.trustLevel) d["trustLevel"] = *m.trustLevel;
  return d;
}

std::optional<SentMessage> fromValue(const Value& v) {
  const Value *id = v.find("messageID"), *recipient = v.find("recipient"),
              *timestamp = v.find("timestamp"), *audio = v.find("audio");
  if (!id || !id->string() || !recipient || !recipient->data() || !timestamp ||
      !timestamp->isNumber() || !audio || !audio->data())
    return std::nullopt;
  auto to = Contact::fromArchive(*recipient->data());
  if (!to) return std::nullopt;
  SentMessage m{.messageID = *id->string(), .recipient = *to};
  if (const Value* s = v.find("sender"); s && s->data())
    m.sender = Contact::fromArchive(*s->data());
  m.timestampMs = timestamp->int64Value();
  if (const Value* t = v.find("trustLevel"); t && t->isNumber()) m.trustLevel = t->int64Value();
  if (const Value* g = v.find("isGroup")) m.isGroup = g->boolValue();
  if (const Value* t = v.find("audioType"); t && t->string()) m.audioType = *t->string();
  m.audio = *audio->data();
  return m;
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) > kMaxFileBytes || ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (!(in && text << in.rdbuf())) return std::nullopt;
  return text.str();
}

std::optional<SentMessage> readMessage(const std::filesystem::path& file) {
  auto text = readFile(file);
  auto value = text ? parsePropertyList(*text, kMaxFileBytes) : std::nullopt;
  return value ? fromValue(*value) : std::nullopt;
}

// Whole on disk before it takes the name, as writeFileAtomically leaves its files.
bool syncFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Every object on every folder: a folder is never scanned while one of its files is being
// written, so a temporary found under this lock is one whose writer has ended.
std::mutex& foldersMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::filesystem::path UnsavedSentMessages::profileFolder() {
  return MainAppDelegate::applicationDocumentsDirectory() / "unsaved-sent";
}

std::optional<std::filesystem::path> UnsavedSentMessages::keep(const SentMessage& message) {
  std::lock_guard lock(foldersMutex());
  return keepLocked(message);
}

bool UnsavedSentMessages::keepAccepted(const SentMessage& message) {
  std::lock_guard lock(foldersMutex());
  auto file = keepLocked(message);
  if (file) accepted_[message.messageID] = *file;
  return file.has_value();
}

std::optional<std::filesystem::path> UnsavedSentMessages::takeAccepted(
    const std::string& messageID) {
  std::lock_guard lock(foldersMutex());
  auto it = accepted_.find(messageID);
  if (it == accepted_.end()) return std::nullopt;
  auto file = std::move(it->second);
  accepted_.erase(it);
  return file;
}

std::optional<std::filesystem::path> UnsavedSentMessages::keepLocked(const SentMessage& message) {
  ensurePrivateDirectory(dir_);
  const auto file = dir_ / fileNameFor(message);
  const std::string text = propertyListXML(toValue(message));
  if (writeFileAtomically(file.string(), text)) return file;
  std::error_code ec;
  if (std::filesystem::remove(room(), ec)) {
    log("The disk is full: the sent message {} takes the room set aside for it", message.messageID);
    if (writeFileAtomically(file.string(), text)) return file;
  }
  log("Could not keep the sent message {} in {}", message.messageID, file.string());
  return std::nullopt;
}

void UnsavedSentMessages::setRoomAside() {
  std::lock_guard lock(foldersMutex());
  const auto file = room();
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) >= static_cast<std::uintmax_t>(kRoomBytes) && !ec)
    return;
  ensurePrivateDirectory(dir_);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // Allocated, not a sparse file: the blocks are this file's until a message needs them.
  const bool made = ::posix_fallocate(fd, 0, kRoomBytes) == 0;
  ::close(fd);
  if (!made) std::filesystem::remove(file, ec);  // no room for it now: the next launch tries
}

std::filesystem::path UnsavedSentMessages::room() const {
  return dir_ / "room";
}

void UnsavedSentMessages::finishInterruptedWritesLocked() {
  for (const auto& write : interruptedWrites(dir_)) {
    if (write.target.extension() != kExtension) continue;
    std::error_code ec;
    // Whole, it is the message its run meant to keep, and its rename is all that was left
    // to do; cut short, the message was never kept, and the next start tells of it.
    if (readMessage(write.temporary) && syncFile(write.temporary)) {
      std::filesystem::rename(write.temporary, write.target, ec);
      if (ec)
        log("Could not put {} in place: {}", write.temporary.string(), ec.message());
      else
        log("Took up the sent message a cut-off run left in {}", write.temporary.string());
    } else if (std::filesystem::remove(write.temporary, ec)) {
      log("Removed {}: a sent message cut short while it was written", write.temporary.string());
    }
  }
}

std::vector<UnsavedSentMessages::Kept> UnsavedSentMessages::kept() {
  std::lock_guard lock(foldersMutex());
  finishInterruptedWritesLocked();
  std::vector<Kept> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    const auto& file = entry.path();
    if (file.extension() != kExtension) continue;
    auto message = readMessage(file);
    if (!message) {
      log("{} is not a kept sent message: left as it is", file.string());
      continue;
    }
    if (accepted_.count(message->messageID)) continue;  // its upload's answer is on its way
    found.push_back({file, std::move(*message)});
  }
  std::sort(found.begin(), found.end(), [](const Kept& a, const Kept& b) {
    return a.message.timestampMs < b.message.timestampMs;
  });
  return found;
}

void UnsavedSentMessages::forget(const std::filesystem::path& file) {
  std::lock_guard lock(foldersMutex());
  std::error_code ec;
  if (!std::filesystem::remove(file, ec) && ec)
    log("Could not remove {}: {}", file.string(), ec.message());
}

}  // namespace qn
