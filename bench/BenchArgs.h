#pragma once
// The command line of a hand-written benchmark: --help prints its usage and ends it with 0;
// anything it does not take is one line on standard error and status 2.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace qn::bench {

// The benchmark's arguments after the program name; `usage` starts with "usage: ".
class BenchArgs {
 public:
  BenchArgs(int argc, char** argv, std::string_view usage)
      : argc_(argc), argv_(argv), usage_(usage) {
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a == "--help" || a == "-h") {
        std::fwrite(usage_.data(), 1, usage_.size(), stdout);
        std::exit(0);
      }
    }
  }

  // Ends the program unless there are no arguments.
  void none() const {
    if (argc_ > 1) fail(argv_[1]);
  }

  // The one optional positive whole number, or `fallback` without one.
  int optionalCount(int fallback) const {
    if (argc_ > 2) fail(argv_[2]);
    if (argc_ < 2) return fallback;
    const std::string_view text = argv_[1];
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) fail(text);
    return value;
  }

 private:
  [[noreturn]] void fail(std::string_view arg) const {
    std::fprintf(stderr, "%s: cannot use \"%.*s\" (--help shows the usage)\n", argv_[0],
                 static_cast<int>(arg.size()), arg.data());
    std::exit(2);
  }

  int argc_;
  char** argv_;
  std::string_view usage_;
};

}  // namespace qn::bench
