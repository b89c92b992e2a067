#pragma once
// Entities the model keeps with their tables although nothing reads or writes them.
#include "platform/store/ManagedObject.h"

namespace qn {

class QNVanityPlate : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNVanityPlate";
  enum Slot { kUserID, kPngName, kPngSquare };
};

class QNLSource : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNLSource";
  enum Slot { kMaxLength, kKey, kComment, kCategory };
};

class QNLTranslation : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNLTranslation";
  enum Slot { kKey, kTransLocale, kTransText };
};

}  // namespace qn
