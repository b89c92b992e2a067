/*
 * Creates one scratch folder per process and writes fuzz inputs into it byte for byte.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <fstream>

namespace qn::fuzz {

std::filesystem::path scratchDir() {
  // The static is initialised once; the pid keeps parallel fuzz runs apart.
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("ombrel-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qn::fuzz
