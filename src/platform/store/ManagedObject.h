#pragma once
// One object of the store, owned by the context that registered it. Typed entity classes
// derive from it and read their columns through the slot helpers below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "platform/store/Model.h"

namespace qn::store {

class ObjectContext;

struct ObjectID {
  std::string_view entity;  // the model's own name, alive as long as the model
  std::int64_t pk = 0;
  auto operator<=>(const ObjectID&) const = default;
};

class ManagedObject {
 public:
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  ObjectID objectID() const { return {entity_->name(), pk_}; }
  const Entity& entity() const { return *entity_; }
  ObjectContext& managedObjectContext() const { return *context_; }
  bool isInserted() const { return state_ == State::Inserted; }
  bool isDeleted() const { return state_ == State::Deleted; }
  bool isUpdated() const { return state_ == State::Updated; }
  // Gone from the context: its deletion was saved, or its insertion rolled back.
  bool isInvalid() const { return state_ == State::Invalid; }

  const Value& primitiveValue(int slot) const { return values_.at(static_cast<std::size_t>(slot)); }
  const std::vector<Value>& primitiveValues() const { return values_; }
  // By name, for generic callers (section keys, the table base's saved-value test).
  const Value& valueForKey(std::string_view key) const;
  const Value& committedValueForKey(std::string_view key) const;
  void setValueForKey(std::string_view key, Value value);

 protected:
  ManagedObject() = default;
  const Value& primitive(int slot) const { return primitiveValue(slot); }
  // Marks the object updated even when the value is equal: setting a screen state to its own
  // value is how a row asks to be redrawn.
  void setPrimitive(int slot, Value value);

  std::optional<std::string> stringAt(int slot) const;
  void setStringAt(int slot, const std::optional<std::string>& value);
  std::optional<Date> dateAt(int slot) const;
  void setDateAt(int slot, const std::optional<Date>& value);
  std::optional<std::int64_t> integerAt(int slot) const;
  void setIntegerAt(int slot, const std::optional<std::int64_t>& value);
  bool boolAt(int slot) const { return primitive(slot).boolValue(); }
  void setBoolAt(int slot, bool value) { setPrimitive(slot, Value(value)); }
  std::optional<double> doubleAt(int slot) const;
  void setDoubleAt(int slot, const std::optional<double>& value);
  std::optional<Bytes> bytesAt(int slot) const;
  void setBytesAt(int slot, const std::optional<Bytes>& value);

  ManagedObject* toOne(int slot) const;
  // Keeps the inverse current: a to-many inverse is derived from this column; a to-one
  // inverse is set here and the old partners are released.
  void setToOne(int slot, ManagedObject* target);
  // The members of a to-many relationship, unsaved changes included, oldest first.
  std::vector<ManagedObject*> toMany(std::string_view relationship) const;

  template <class T>
  T* toOneAs(int slot) const {
    return static_cast<T*>(toOne(slot));
  }
  template <class T>
  std::vector<T*> toManyAs(std::string_view relationship) const {
    std::vector<T*> out;
    for (auto* o : toMany(relationship)) out.push_back(static_cast<T*>(o));
    return out;
  }

 private:
  friend class ObjectContext;
  enum class State { Clean, Inserted, Updated, Deleted, Invalid };
  void setSlot(int slot, Value value);

  const Entity* entity_ = nullptr;
  ObjectContext* context_ = nullptr;
  std::int64_t pk_ = 0;
  std::int64_t version_ = 0;  // the row's version when last read or saved
  State state_ = State::Clean;
  std::vector<Value> values_;
  std::vector<Value> committed_;  // as last read from or saved to the store
  std::vector<bool> changed_;
};

}  // namespace qn::store
