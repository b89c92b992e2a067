#pragma once
// Errors of the object store. The codes are those the callers test for: 259 (the file is not
// a store or is corrupt), 260 (no such file), 640 (no space left to write), 134130 (no model
// to migrate the store from).
#include <string>
#include <vector>

namespace qn::store {

struct StoreError {
  static constexpr int kCorruptFile = 259;
  static constexpr int kNoSuchFile = 260;
  static constexpr int kOutOfSpace = 640;
  static constexpr int kMergeConflict = 133020;
  static constexpr int kSaveFailed = 134030;
  static constexpr int kNoStore = 134060;
  static constexpr int kMissingSourceModel = 134130;
  static constexpr int kInvalidRequest = 134070;

  int code = 0;
  std::string description;
  std::vector<StoreError> detailed;  // one per object when several failed

  std::string text() const;  // "description (code N)"
};

// Thrown inside the store and turned into a StoreError at its public entry points.
struct StoreException {
  StoreError error;
};

}  // namespace qn::store
