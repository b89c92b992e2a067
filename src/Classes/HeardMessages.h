#pragma once
// Messages heard to their end whose played state the store has not taken yet. A full disk
// can refuse the save that marks a message played after the user has heard all of it; the
// fact is kept here instead, in memory for the run and as an empty file named after the
// message in a folder of the profile's data, so that no run plays it again. An empty file
// takes an inode, not a data block, so a disk too full for the store still takes it (as the
// upload marks do). Once the store holds the message played and the service has been told,
// its mark goes.
//
// The folder is read on first use, and made then while the disk likely has room; forget()
// drops what memory holds, and the next use reads the folder again (a new launch in the
// same process). Any thread: the badge count reads it on a worker.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qn {

class QNMessage;

class HeardMessages {
 public:
  // `folder` is asked on each first use, so it follows the profile in use.
  explicit HeardMessages(std::function<std::filesystem::path()> folder)
      : folder_(std::move(folder)) {}

  // Heard, not saved as played yet: kept in memory, and as a mark unless the file cannot be
  // made (logged; the fact then lasts for this run only).
  void add(const std::string& messageID);
  bool contains(const std::string& messageID) const;
  // Kept as a file too, for later runs.
  bool marked(const std::string& messageID) const;
  // In the order heard (those of earlier runs first, in name order).
  std::vector<std::string> pending() const;
  bool empty() const;
  // How many of `messages` are not in here: an unplayed count as the user sees it.
  std::size_t countNotHeard(const std::vector<QNMessage*>& messages) const;
  // Stored played and the service told: the mark goes.
  void remove(const std::string& messageID);
  // Drops what memory holds (the marks stay).
  void forget();

  // The mark's file name: the ID in hexadecimal, so any ID makes a plain name in the folder.
  static std::string fileNameFor(const std::string& messageID);
  static std::optional<std::string> messageIDOf(const std::filesystem::path& file);

 private:
  void loadLocked() const;
  std::function<std::filesystem::path()> folder_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::filesystem::path dir_;
  struct Entry {
    std::string messageID;
    bool marked = false;
  };
  mutable std::vector<Entry> entries_;
};

}  // namespace qn
