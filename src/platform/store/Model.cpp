/*
 * Builds and checks a data model. Entities collect properties whose column slots must arrive in
 * order, plus indexes given by column name. `Model::finish` then cross-checks every relationship
 * against its inverse. All entity and property names are limited to plain identifiers because the
 * context splices them into SQL. Also holds `StoreError::text`, which formats an error for
 * display.
 */
#include "platform/store/Model.h"

#include <cctype>
#include <stdexcept>

#include "platform/store/ManagedObject.h"
#include "platform/store/StoreError.h"

namespace qn::store {

std::string StoreError::text() const {
  // For example, description "no column x" with code 3 gives "no column x (code 3)".
  return description + " (code " + std::to_string(code) + ")";
}

namespace {
// Names become SQL identifiers, so only plain ones are accepted; they come from our own
// model, never from outside input.
bool isPlainIdentifier(const std::string& s) {
  // The first character must be a letter or underscore, and every other character a letter, digit
  // or underscore.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  // Every table also has `pk` and `version` columns (see `selectSql`), so a property may not take
  // those names.
  return s != "pk" && s != "version";
}
}  // namespace

void Entity::checkName(const std::string& name) const {
  // The duplicate test covers attributes and relationships alike, since both live in
  // `properties_`.
  if (!isPlainIdentifier(name) || property(name))
    throw std::logic_error("bad or duplicate property " + name_ + "." + name);
}

Entity& Entity::attribute(int slot, std::string name, AttributeType type, Value defaultValue) {
  checkName(name);
  // The slot must equal the number of columns so far. Example: after attributes at slots 0 and 1
  // and a to-many (which takes no column), the next attribute or to-one must be slot 2.
  if (slot != static_cast<int>(columns_.size()))
    throw std::logic_error("slot out of order: " + name_ + "." + name);
  // Positional fields: name, not a relationship, type, empty target and inverse, not to-many,
  // Nullify, slot, default.
  properties_.push_back(Property{std::move(name),
                                 false,
                                 type,
                                 {},
                                 {},
                                 false,
                                 DeleteRule::Nullify,
                                 slot,
                                 std::move(defaultValue)});
  // `push_back` can reallocate `properties_` and leave the pointers in `columns_` dangling, so the
  // list is rebuilt after each addition.
  rebuildColumns();
  return *this;
}

Entity& Entity::toOne(int slot, std::string name, std::string target, std::string inverse,
                      DeleteRule rule) {
  checkName(name);
  if (slot != static_cast<int>(columns_.size()))
    throw std::logic_error("slot out of order: " + name_ + "." + name);
  addRelationship(std::move(name), std::move(target), std::move(inverse), rule, slot);
  // Each to-one column gets its own index, because the other side's to-many set is found by
  // filtering on this column.
  indexes_.push_back({properties_.back().name});  // to-many sets are looked up through it
  return *this;
}

Entity& Entity::toMany(std::string name, std::string target, std::string inverse, DeleteRule rule) {
  checkName(name);
  // Slot -1 makes `addRelationship` mark the property to-many and leaves it out of `columns_`.
  addRelationship(std::move(name), std::move(target), std::move(inverse), rule, -1);
  return *this;
}

void Entity::addRelationship(std::string name, std::string target, std::string inverse,
                             DeleteRule rule, int slot) {
  Property p;
  p.name = std::move(name);
  p.isRelationship = true;
  // A relationship column stores the target's primary key as an integer.
  p.type = AttributeType::Integer;
  p.target = std::move(target);
  p.inverse = std::move(inverse);
  p.toMany = slot < 0;
  p.deleteRule = rule;
  p.slot = slot;
  properties_.push_back(std::move(p));
  rebuildColumns();
}

void Entity::rebuildColumns() {
  columns_.clear();
  // Keeps `properties_` order, which is slot order because of the checks made on every addition.
  for (auto& p : properties_)
    if (p.slot >= 0) columns_.push_back(&p);
}

Entity& Entity::index(std::string column) {
  return index(std::vector<std::string>{std::move(column)});
}

Entity& Entity::index(std::vector<std::string> columns) {
  if (columns.empty()) throw std::logic_error("index without columns on " + name_);
  for (auto& column : columns) {
    const Property* p = property(column);
    // Every indexed name must be an existing property with a column; a to-many name is refused.
    if (!p || p->slot < 0) throw std::logic_error("index on unknown column " + column);
  }
  indexes_.push_back(std::move(columns));
  return *this;
}

const Property* Entity::property(std::string_view name) const {
  for (auto& p : properties_)
    if (p.name == name) return &p;
  return nullptr;
}

std::unique_ptr<ManagedObject> Entity::make() const {
  // Calls the factory given to `Model::add`; an empty `std::function` would throw
  // `std::bad_function_call`.
  return factory_();
}

Entity& Model::add(std::string name, Entity::Factory factory) {
  // Entity names follow the same identifier rule and must be unique within the model.
  if (!isPlainIdentifier(name) || entity(name)) throw std::logic_error("bad entity " + name);
  entities_.push_back(std::make_unique<Entity>(std::move(name), std::move(factory)));
  return *entities_.back();
}

void Model::finish() {
  for (auto& e : entities_) {
    for (auto& p : e->properties_) {
      if (!p.isRelationship) continue;
      const Entity* target = entity(p.target);
      const Property* inverse = target ? target->property(p.inverse) : nullptr;
      // Passes only when the target entity exists, and its inverse is a relationship back to this
      // entity whose own inverse names this property. Both sides being to-many is refused because
      // neither would have a column. One-to-one and one-to-many pairs pass.
      if (!inverse || !inverse->isRelationship || inverse->target != e->name() ||
          inverse->inverse != p.name || (p.toMany && inverse->toMany))
        throw std::logic_error("relationship without a matching inverse: " + e->name() + "." +
                               p.name);
    }
  }
}

const Entity* Model::entity(std::string_view name) const {
  for (auto& e : entities_)
    if (e->name() == name) return e.get();
  return nullptr;
}

const Entity& Model::entityOrThrow(std::string_view name) const {
  if (auto* e = entity(name)) return *e;
  // Unlike model-building errors, this throws a `StoreException` with `kInvalidRequest`, which
  // `fetchObjects` and `countObjects` catch and report through their error argument.
  throw StoreException{{StoreError::kInvalidRequest, "unknown entity " + std::string(name), {}}};
}

}  // namespace qn::store
