#pragma once
// The headless front end's commands. Each returns the process's exit status and prints its
// result on standard output, its failure on standard error.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ConfigDefaults.h"

namespace qn::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// The application's log, in the profile's data folder unless --verbose.
inline constexpr const char* kLogFileName = "ombrel-cli.log";
// A profile set up headless keeps its secrets in its own file: no keyring prompt in a script.
inline constexpr OwnDefault kHeadlessKeychain{"keychain", "file"};
// How long a command waits for the application to finish its launch.
inline constexpr auto kStartLimit = std::chrono::seconds(30);

struct Options {
  std::string command;
  std::string name;                    // setup
  std::vector<std::string> addresses;  // setup
  std::string to;                      // send
  std::filesystem::path file;          // send
  std::filesystem::path out;           // receive
  int count = 1;                       // receive
  int timeoutSeconds = 60;
  bool confirm = false;  // --yes: answer confirmations with yes
  bool verbose = false;  // --verbose: the log on standard error
};

// Parses what Config::initialize left (--help is answered before); nothing (after printing
// why) on a usage error.
std::optional<Options> parseOptions(const std::vector<std::string>& args);
void printUsage(std::FILE* to);

// Checks that the profile's folders are usable folders and sends the log to its file; false
// (after saying why) when they are not.
bool prepareProfile(const Options& options);

// After the launch: why the profile's message store cannot be opened, in words; nothing
// when it is open. The file is left as it is.
std::optional<std::string> storeProblem();
// That the disk holding the profile's data is full, and how much it has left.
std::string diskFullText();

int runSetup(const Options& options);
int runSend(const Options& options);
int runReceive(const Options& options);
int runStatus(const Options& options);

}  // namespace qn::cli
