#pragma once
// What several fuzz targets share: the input as text, and a private folder for the readers
// that take their bytes from a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qn::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process, made once and left for the system's temporary-file cleaner.
std::filesystem::path scratchDir();

// Replaces `file` with exactly `bytes`.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qn::fuzz
