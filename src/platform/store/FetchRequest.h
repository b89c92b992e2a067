#pragma once
// What to fetch: an entity, a predicate, sort descriptors and a limit (0: none).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/store/Predicate.h"

namespace qn::store {

struct SortDescriptor {
  std::string key;
  bool ascending = true;
  // Text compared without case or accents first ("anna" before "Bob"), then as stored.
  bool caseInsensitive = false;
};

struct FetchSpec {
  std::string entity;
  Predicate predicate;
  std::vector<SortDescriptor> sort;
  std::size_t limit = 0;
};

// The typed form: the entity is T's.
template <class T>
struct FetchRequest : FetchSpec {
  explicit FetchRequest(Predicate p = {}, std::vector<SortDescriptor> s = {}, std::size_t lim = 0)
      : FetchSpec{std::string(T::kEntityName), std::move(p), std::move(s), lim} {}
};

}  // namespace qn::store
