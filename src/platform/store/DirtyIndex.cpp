/*
 * Keeps, per entity, the objects with unsaved changes and, for each slot a fetch has compared by
 * equality, a hash index of their values. add, remove and valueChanged keep every built column
 * current; candidates builds a column on first use from the current members, then returns the
 * bucket matching the value's hash together with members whose value has no hash.
 */
#include "platform/store/DirtyIndex.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

namespace qn::store {

void DirtyIndex::Column::file(ManagedObject* object, int slot) {
  // A value without an equality hash, such as NaN, may compare equal in ways a hash cannot
  // capture, so it goes to equalToMany and is returned for every lookup.
  if (auto hash = equalityHash(object->primitiveValue(slot))) {
    byHash[*hash].insert(object);
    filedUnder[object] = *hash;
  } else {
    equalToMany.insert(object);
  }
}

void DirtyIndex::Column::unfile(ManagedObject* object) {
  if (auto it = filedUnder.find(object); it != filedUnder.end()) {
    auto bucket = byHash.find(it->second);
    // The bucket exists whenever filedUnder names it, because file() records both together; an
    // emptied bucket is dropped.
    bucket->second.erase(object);
    if (bucket->second.empty()) byHash.erase(bucket);
    filedUnder.erase(it);
  } else {
    equalToMany.erase(object);
  }
}

void DirtyIndex::add(ManagedObject* object) {
  OfEntity& of = entities_[&object->entity()];
  if (!of.members.insert(object).second) return;
  for (auto& [slot, column] : of.columns) column.file(object, slot);
}

void DirtyIndex::remove(ManagedObject* object) {
  auto it = entities_.find(&object->entity());
  if (it == entities_.end() || !it->second.members.erase(object)) return;
  for (auto& [slot, column] : it->second.columns) column.unfile(object);
}

void DirtyIndex::valueChanged(ManagedObject* object, int slot) {
  auto it = entities_.find(&object->entity());
  // Only members are indexed, and only columns already built need refiling.
  if (it == entities_.end() || !it->second.members.count(object)) return;
  if (auto column = it->second.columns.find(slot); column != it->second.columns.end()) {
    column->second.unfile(object);
    column->second.file(object, slot);
  }
}

const DirtyIndex::Members& DirtyIndex::members(const Entity& entity) const {
  static const Members none;
  auto it = entities_.find(&entity);
  return it == entities_.end() ? none : it->second.members;
}

std::vector<ManagedObject*> DirtyIndex::candidates(const Entity& entity, int slot,
                                                   const Value& value) {
  auto it = entities_.find(&entity);
  if (it == entities_.end()) return {};
  OfEntity& of = it->second;
  const auto hash = equalityHash(value);
  // A value with no hash may match any member, so every member is a candidate and no column is
  // built.
  if (!hash) return {of.members.begin(), of.members.end()};
  auto [at, made] = of.columns.try_emplace(slot);
  Column& column = at->second;
  if (made)
    for (ManagedObject* o : of.members) column.file(o, slot);
  // Hash collisions can add members whose value differs; the caller tests each one.
  std::vector<ManagedObject*> out(column.equalToMany.begin(), column.equalToMany.end());
  if (auto bucket = column.byHash.find(*hash); bucket != column.byHash.end())
    out.insert(out.end(), bucket->second.begin(), bucket->second.end());
  return out;
}

}  // namespace qn::store
