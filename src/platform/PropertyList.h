#pragma once
// XML property lists (the defaults file, the service's remote settings, our own files),
// converted to and from Value through libplist.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qn {

// Nothing when `xml` is not a property list or is larger than `maxBytes`.
std::optional<Value> parsePropertyList(std::string_view xml, std::size_t maxBytes = 4 << 20);
std::string propertyListXML(const Value& value);

// Writes `bytes` to `path` with mode 0600 through a temporary file, fsync and rename, so a
// crash leaves either the old or the new file, never a torn one.
bool writeFileAtomically(const std::string& path, std::string_view bytes);
// A temporary file of writeFileAtomically in `dir` whose process ended mid-write (kill -9,
// power loss), with the file it was to become. It may hold all of its bytes (the end fell
// between the write and the rename) or only some. Only for a caller that knows no writer of
// `dir` is alive.
struct InterruptedWrite {
  std::filesystem::path temporary, target;
};
std::vector<InterruptedWrite> interruptedWrites(const std::filesystem::path& dir);
// Removes the interrupted writes of `path`: the file keeps what its last whole write gave it.
void removeInterruptedWrites(const std::filesystem::path& path);

}  // namespace qn
