#pragma once
// The data model "Lumora": every entity of the store, its relationships, delete rules,
// indexes and version.
#include <memory>

#include "platform/store/Model.h"

namespace qn {

std::shared_ptr<const store::Model> lumoraModel();

}  // namespace qn
