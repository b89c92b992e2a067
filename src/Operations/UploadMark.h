#pragma once
// An upload under way, marked by an empty file of its own in the profile's data folder from
// the upload's creation until it is answered or dropped. A run cut off while an upload waits
// for its answer leaves the file, and the next start says that a message may not have made
// it. Files rather than a count in the user defaults: on a full disk the defaults cannot be
// written again, and a count raised but never lowered warned after sends that went well;
// an empty file takes no data blocks, and removing one always works. Any thread.
//
// Once the service has accepted the message, the mark is renamed to carry its ID, before the
// message is kept for the next start: a run cut off after that lost nothing when the next
// start finds that message in the history or kept on disk.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qn {

class UploadMark {
 public:
  UploadMark();  // a mark that cannot be made is logged: that upload goes unwarned
  ~UploadMark() { clear(); }
  UploadMark(const UploadMark&) = delete;
  UploadMark& operator=(const UploadMark&) = delete;

  // The service accepted the upload as `messageID`. A mark that cannot be renamed is logged
  // and stays as it was: a cut-off run then warns of it whatever became of the message.
  void accepted(const std::string& messageID);
  // The upload needs no warning any more (answered, or its answer kept where the next start
  // finds it).
  void clear();

  // At start, before any upload: what the marks a run cut off left say. They are removed.
  struct LeftOver {
    bool unaccepted = false;  // an upload the service had not accepted yet
    std::vector<std::string> acceptedIDs;
  };
  static LeftOver takeLeftOver();

 private:
  static std::filesystem::path folder();
  std::optional<std::filesystem::path> file_;
};

}  // namespace qn
