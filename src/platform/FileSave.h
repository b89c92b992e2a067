#pragma once
// Asks the person where to save a file. The desktop shows its save dialog; headless runs have
// none installed and cannot save. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qn {

class FileSaveService {
 public:
  // The path chosen, or none when the person cancelled.
  using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
  virtual ~FileSaveService() = default;
  virtual bool available() const = 0;
  // `suggestedName` is offered in the person's documents folder; `filter` is a dialog filter
  // such as "WAV audio (*.wav)". `chosen` runs on the main loop, after choose returned.
  virtual void choose(const std::string& title, const std::string& suggestedName,
                      const std::string& filter, Chosen chosen) = 0;

  // The installed service; none when nothing was installed.
  static FileSaveService* shared();
  static void setShared(std::shared_ptr<FileSaveService> service);
};

}  // namespace qn
