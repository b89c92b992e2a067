#pragma once
// The objects a context changed since it last reported: what results controllers and list
// screens react to. The pointers stay valid for the context's life.
#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace qn::store {

struct ChangeSet {
  std::vector<ManagedObject*> inserted;
  std::vector<ManagedObject*> updated;  // changed in memory, or refreshed from a newer row
  std::vector<ManagedObject*> deleted;

  bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
  bool touches(std::string_view entity) const {
    auto of = [&](const std::vector<ManagedObject*>& v) {
      return std::any_of(v.begin(), v.end(),
                         [&](ManagedObject* o) { return o->entity().name() == entity; });
    };
    return of(inserted) || of(updated) || of(deleted);
  }
};

}  // namespace qn::store
