/*
 * Implements a managed object's accessors on top of numbered value slots. Reads go straight to
 * `values_` by slot. Every write ends in `setSlot`, which marks the slot changed and calls the
 * context's `noteUpdated`, so the context can track the object as dirty and schedule change
 * reports. A to-one slot stores the target's primary key and is turned back into an object through
 * the context. A to-many set has no column and is answered by fetching the targets whose inverse
 * column names this object.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/ObjectContext.h"
#include "platform/store/Predicate.h"
#include "platform/store/StoreError.h"

namespace qn::store {

namespace {
// Accepts only properties with a column: unknown names and to-many relationships (slot -1) both
// throw `kInvalidRequest`, so by-name access can only ever reach a stored slot.
const Property& column(const Entity& entity, std::string_view key) {
  const Property* p = entity.property(key);
  if (!p || p->slot < 0)
    throw StoreException{{StoreError::kInvalidRequest, "no column " + std::string(key), {}}};
  return *p;
}
}  // namespace

const Value& ManagedObject::valueForKey(std::string_view key) const {
  return primitive(column(*entity_, key).slot);
}

const Value& ManagedObject::committedValueForKey(std::string_view key) const {
  // Reads the value as last read from or saved to the store, not the unsaved one; `committed_` has
  // one entry per column, like `values_`.
  return committed_.at(static_cast<std::size_t>(column(*entity_, key).slot));
}

void ManagedObject::setValueForKey(std::string_view key, Value value) {
  const Property& p = column(*entity_, key);
  // A relationship column holds the target's primary key, and only `setToOne` keeps the inverse
  // side current, so the generic setter refuses it.
  if (p.isRelationship)
    throw StoreException{{StoreError::kInvalidRequest, "set relationships with their setter", {}}};
  setPrimitive(p.slot, std::move(value));
}

// Skips the deleted or invalid check that `setPrimitive` makes, so the context and `setToOne` can
// clear a partner's column directly. `values_.at` throws on a bad slot before `changed_` is
// indexed.
void ManagedObject::setSlot(int slot, Value value) {
  values_.at(static_cast<std::size_t>(slot)) = std::move(value);
  changed_[static_cast<std::size_t>(slot)] = true;
  context_->noteUpdated(this, slot);
}

void ManagedObject::setPrimitive(int slot, Value value) {
  // Writes to a deleted or retired object are dropped without an error.
  if (state_ == State::Deleted || state_ == State::Invalid) return;
  setSlot(slot, std::move(value));
}

std::optional<std::string> ManagedObject::stringAt(int slot) const {
  if (auto* s = primitive(slot).string()) return *s;
  return std::nullopt;
}
void ManagedObject::setStringAt(int slot, const std::optional<std::string>& value) {
  // An empty optional stores the null Value, which the matching getter reads back as nullopt.
  setPrimitive(slot, value ? Value(*value) : Value());
}
std::optional<Date> ManagedObject::dateAt(int slot) const {
  if (auto* d = primitive(slot).date()) return *d;
  return std::nullopt;
}
void ManagedObject::setDateAt(int slot, const std::optional<Date>& value) {
  setPrimitive(slot, value ? Value(*value) : Value());
}
std::optional<std::int64_t> ManagedObject::integerAt(int slot) const {
  const Value& v = primitive(slot);
  if (v.isNull()) return std::nullopt;
  return v.int64Value();
}
void ManagedObject::setIntegerAt(int slot, const std::optional<std::int64_t>& value) {
  setPrimitive(slot, value ? Value(static_cast<long long>(*value)) : Value());
}
std::optional<double> ManagedObject::doubleAt(int slot) const {
  const Value& v = primitive(slot);
  if (v.isNull()) return std::nullopt;
  return v.doubleValue();
}
void ManagedObject::setDoubleAt(int slot, const std::optional<double>& value) {
  setPrimitive(slot, value ? Value(*value) : Value());
}
std::optional<Bytes> ManagedObject::bytesAt(int slot) const {
  if (auto* b = primitive(slot).data()) return *b;
  return std::nullopt;
}
void ManagedObject::setBytesAt(int slot, const std::optional<Bytes>& value) {
  setPrimitive(slot, value ? Value(*value) : Value());
}

// The property's target entity name plus the stored key form the ID. `objectWithID` returns the
// registered object, or reads and registers the row, and gives null when no row exists.
ManagedObject* ManagedObject::toOne(int slot) const {
  const Value& v = primitive(slot);
  if (v.isNull()) return nullptr;
  const Property* p = entity_->columns().at(static_cast<std::size_t>(slot));
  return context_->objectWithID(ObjectID{p->target, v.int64Value()});
}

void ManagedObject::setToOne(int slot, ManagedObject* target) {
  if (state_ == State::Deleted || state_ == State::Invalid) return;
  const Property& p = *entity_->columns().at(static_cast<std::size_t>(slot));
  // The target must live in this context and be of exactly the declared target entity.
  if (target &&
      (&target->managedObjectContext() != context_ || target->entity().name() != p.target))
    throw StoreException{{StoreError::kInvalidRequest, "bad target for " + p.name, {}}};
  // `Model::finish` checks that every relationship has a matching inverse, so `inverse` is
  // non-null for a finished model.
  const Property* inverse = context_->model().entityOrThrow(p.target).property(p.inverse);
  // For a to-many inverse nothing is written on the other side. Example: A.partner = B, B.partner
  // = A, C.partner = D; setting A.partner to C clears B's slot, clears D's slot, sets C's slot to
  // A's key, then A's slot to C's key.
  if (!inverse->toMany) {
    // One to one: release the old partners on both sides first.
    ManagedObject* old = toOne(slot);
    if (old && old != target) old->setSlot(inverse->slot, Value());
    if (target) {
      ManagedObject* theirs = target->toOne(inverse->slot);
      if (theirs && theirs != this) theirs->setSlot(slot, Value());
      target->setSlot(inverse->slot, Value(static_cast<long long>(pk_)));
    }
  }
  setSlot(slot, target ? Value(static_cast<long long>(target->pk_)) : Value());
}

// Fetches the target objects whose inverse column equals this object. `fetchObjects` merges in
// this context's unsaved changes. With no sort descriptors, the order is the primary-key
// tie-break.
std::vector<ManagedObject*> ManagedObject::toMany(std::string_view relationship) const {
  const Property* p = entity_->property(relationship);
  if (!p || !p->toMany)
    throw StoreException{{StoreError::kInvalidRequest, "no set " + std::string(relationship), {}}};
  FetchSpec request;
  request.entity = p->target;
  request.predicate = Predicate::eq(p->inverse, this);
  return context_->fetchObjects(request);
}

}  // namespace qn::store
