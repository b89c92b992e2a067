/*
 * Keeps one empty file per upload in a data subfolder. The constructor creates it as "PID-N",
 * accepted() renames it to append the message ID in hex, and clear() or the destructor deletes it.
 * At start, takeLeftOver() sorts the files a cut-off run left into accepted IDs and an unaccepted
 * flag, then deletes them all.
 */
#include "Operations/UploadMark.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <system_error>

#include "Classes/NetworkClient.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace qn {

namespace {

// A mark's name is "PID-N" while the upload runs, "PID-N-HEX" once accepted, HEX being the
// message ID in hexadecimal (any ID makes a plain file name).
constexpr char kAcceptedSeparator = '-';

std::optional<std::string> idOfAccepted(const std::string& name) {
  const auto first = name.find(kAcceptedSeparator);
  // Example: "812-4-6162" has its second '-' at index 5, giving hex "6162" and ID "ab". "812-4"
  // has no second '-' and counts as unaccepted, as does a hex part that is empty or fails to
  // decode.
  const auto second = first == std::string::npos ? first : name.find(kAcceptedSeparator, first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string_view hex = std::string_view(name).substr(second + 1);
  auto id = hex.empty() ? std::nullopt : NetworkClient::decodeBase16(hex);
  if (!id) return std::nullopt;
  return std::string(id->begin(), id->end());
}

}  // namespace

std::filesystem::path UploadMark::folder() {
  return Config::shared().dataDir() / "uploads-under-way";
}

UploadMark::UploadMark() {
  static std::atomic<unsigned> next{0};
  const auto dir = folder();
  ensurePrivateDirectory(dir);
  // The PID plus a per-process counter keeps names apart across processes. O_EXCL makes creation
  // fail rather than reuse a file left under the same name; file_ then stays empty, so accepted()
  // and clear() do nothing.
  auto file = dir / (std::to_string(::getpid()) + kAcceptedSeparator + std::to_string(next++));
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    log("Could not mark an upload under way in {}", dir.string());
    return;
  }
  ::close(fd);
  file_ = std::move(file);
}

void UploadMark::accepted(const std::string& messageID) {
  if (!file_ || messageID.empty()) return;
  auto renamed = *file_;
  renamed +=
      kAcceptedSeparator + NetworkClient::encodeBase16(Bytes(messageID.begin(), messageID.end()));
  std::error_code ec;
  std::filesystem::rename(*file_, renamed, ec);
  if (ec) {
    log("Could not mark the upload of {} as accepted: {}", messageID, ec.message());
    return;
  }
  file_ = std::move(renamed);
}

void UploadMark::clear() {
  if (!file_) return;
  std::error_code ec;
  std::filesystem::remove(*file_, ec);
  // The path is reset even when removal fails, so the destructor's second clear() does nothing.
  file_.reset();
}

UploadMark::LeftOver UploadMark::takeLeftOver() {
  LeftOver found;
  std::error_code ec;
  // With the error_code form, a missing folder ends the loop at once and yields no warning.
  for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
    if (auto id = idOfAccepted(entry.path().filename().string()))
      found.acceptedIDs.push_back(std::move(*id));
    else
      found.unaccepted = true;
    std::error_code removed;
    std::filesystem::remove(entry.path(), removed);
  }
  return found;
}

}  // namespace qn
