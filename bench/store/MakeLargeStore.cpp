// Writes the benchmarks' large store (100,000 messages in 2,000 conversations) to a file, for
// a profile of the desktop app to open (bench/desktop/startup.py).
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "BenchArgs.h"
#include "LargeStore.h"

int main(int argc, char** argv) {
  const std::string_view usage =
      "usage: bench_make_store FILE\n"
      "Writes a store of 100,000 messages in 2,000 conversations into FILE (which must not\n"
      "exist yet), such as PROFILE/data/Ombrel.sqlite for `ombrel --profile PROFILE`.\n";
  const std::filesystem::path file = qn::bench::BenchArgs(argc, argv, usage).file();
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || ec) {
    std::fprintf(stderr, "bench_make_store: %s exists already\n", file.c_str());
    return 1;
  }
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "bench_make_store: cannot write %s: the folder %s does not exist\n",
                 file.c_str(), folder.c_str());
    return 1;
  }
  try {
    qn::bench::makeLargeStore(file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_make_store: cannot write %s: %s\n", file.c_str(), e.what());
    return 1;
  }
  // The store reports some failures only in its log: the file is the proof.
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::fprintf(stderr, "bench_make_store: %s was not written\n", file.c_str());
    return 1;
  }
  return 0;
}
