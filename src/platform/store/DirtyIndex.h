#pragma once
// The objects of a context with unsaved changes, by entity, with an index of their values for
// the equality tests fetches make. A fetch tests each such object of its entity in memory (its
// row in the store is out of date): with thousands of them, a lookup by ID tested every one.
// A column is indexed from the first fetch that asks for a value in it, and kept current.
#include <cstddef>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Value.h"
#include "platform/store/Model.h"

namespace qn::store {

class ManagedObject;

class DirtyIndex {
 public:
  using Members = std::unordered_set<ManagedObject*>;

  void add(ManagedObject* object);  // a member already stays as it is
  void remove(ManagedObject* object);
  void clear() { entities_.clear(); }
  // A member's value in `slot` was set.
  void valueChanged(ManagedObject* object, int slot);

  const Members& members(const Entity& entity) const;
  // The members of `entity` whose value in `slot` may compare equal to `value`: every one
  // that does, and perhaps a few that do not (the caller tests them).
  std::vector<ManagedObject*> candidates(const Entity& entity, int slot, const Value& value);

 private:
  struct Column {
    std::unordered_map<std::size_t, Members> byHash;
    std::unordered_map<ManagedObject*, std::size_t> filedUnder;
    Members equalToMany;  // their value has no hash (a number that is not a number)
    void file(ManagedObject* object, int slot);
    void unfile(ManagedObject* object);
  };
  struct OfEntity {
    Members members;
    std::map<int, Column> columns;  // by slot
  };
  std::unordered_map<const Entity*, OfEntity> entities_;
};

}  // namespace qn::store
