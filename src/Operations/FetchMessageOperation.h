#pragma once
// Downloads the audio of one listed message for the player. Every fetch ends with exactly one
// of "kQuarnelAudioFetched" (audio, or none for a message without audio) or
// "kQuarnelAudioCancelled" (posted when the operation is released without a result).
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "Operations/BaseNetworkOperation.h"
#include "codec/EncodedStream.h"

namespace qn {

// In the user info of "kQuarnelAudioCancelled" when the service answered, but with nothing
// usable (an empty body, or more than any message holds): asking again may never help.
inline constexpr std::string_view kUnfetchableKey = "unfetchable";
// What an upload declares and the only audio asked for.
inline constexpr std::string_view kSpeexAudioType = codec::kSpeexContentType;

class FetchMessageOperation : public BaseNetworkOperation {
 public:
  static constexpr std::size_t kMaxAudioBytes = 8u << 20;

  explicit FetchMessageOperation(std::string messageID);
  ~FetchMessageOperation() override;

  const std::string& messageID() const { return messageID_; }
  void setIsReplay(bool replay) { isReplay_ = replay; }
  bool isReplay() const { return isReplay_; }

  // The player's download queue: two fetches at a time.
  static OperationQueue& downloadQueue();

 protected:
  void run() override;

 private:
  struct Reply {
    int status = 0;
    std::string body;
    std::optional<std::string> contentType;
  };
  std::optional<Reply> fetchDirect(const std::string& url) const;
  Reply fetchByID() const;

  std::string messageID_;
  std::atomic<bool> isReplay_{false};
  std::atomic<bool> started_{true};
  std::atomic<bool> unfetchable_{false};
};

}  // namespace qn
