#pragma once
// The command line of a hand-written benchmark: --help prints its usage and ends it with 0;
// anything it does not take is one line on standard error and status 2.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace qn::bench {

// "NAME: WHAT (NAME --help shows the usage)" on standard error, and status 2.
[[noreturn]] inline void usageMistake(const char* argv0, std::string_view what) {
  std::string name = argv0;
  name.erase(0, name.rfind('/') + 1);
  std::fprintf(stderr, "%s: %.*s (%s --help shows the usage)\n", name.c_str(),
               static_cast<int>(what.size()), what.data(), name.c_str());
  std::exit(2);
}

// For a benchmark on Google Benchmark: what its Initialize() left is not one of its flags.
inline void refuseUnknownArguments(int argc, char** argv) {
  if (argc > 1) usageMistake(argv[0], std::string("unknown argument ") + argv[1]);
}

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

  // The one FILE argument: there, not an option, and nothing after it.
  std::string_view file() const {
    if (argc_ < 2) usageMistake(argv_[0], "give one FILE");
    if (argc_ > 2) fail(argv_[2]);
    if (argv_[1][0] == '-') usageMistake(argv_[0], std::string("unknown option ") + argv_[1]);
    if (argv_[1][0] == '\0') usageMistake(argv_[0], "FILE needs a file name, not an empty text");
    return argv_[1];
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
    usageMistake(argv_[0], "cannot use \"" + std::string(arg) + "\"");
  }

  int argc_;
  char** argv_;
  std::string_view usage_;
};

}  // namespace qn::bench
