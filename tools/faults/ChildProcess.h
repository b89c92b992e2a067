#pragma once
// A program started with its output in files, waited for with a time limit.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qn::faults {

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& err);
  ~ChildProcess();  // ends a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status; -1 when `limit` passed (the child is then killed) or it died of a signal.
  int wait(std::chrono::seconds limit);
  // Asks the child to end (SIGTERM) and waits for it.
  int stop(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
};

}  // namespace qn::faults
