#pragma once
// An upload under way, marked by an empty file of its own in the profile's data folder from
// the upload's creation until it is answered or dropped. A run cut off while an upload waits
// for its answer leaves the file, and the next start says that a message may not have made
// it. Files rather than a count in the user defaults: on a full disk the defaults cannot be
// written again, and a count raised but never lowered warned after sends that went well;
// an empty file takes no data blocks, and removing one always works. Any thread.
#include <filesystem>
#include <optional>

namespace qn {

class UploadMark {
 public:
  UploadMark();  // a mark that cannot be made is logged: that upload goes unwarned
  ~UploadMark() { clear(); }
  UploadMark(const UploadMark&) = delete;
  UploadMark& operator=(const UploadMark&) = delete;

  // The upload needs no warning any more (answered, or its answer kept where the next start
  // finds it).
  void clear();

  // At start, before any upload: whether a run cut off left marks. They are removed.
  static bool takeLeftOver();

 private:
  static std::filesystem::path folder();
  std::optional<std::filesystem::path> file_;
};

}  // namespace qn
