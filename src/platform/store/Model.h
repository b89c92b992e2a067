#pragma once
// A data model: entities with typed attributes and relationships, a version number and the
// steps that bring an older store up to this version. Shared read-only by all threads.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qn::store {

class ManagedObject;

enum class AttributeType { String, Integer, Double, Bool, Date, Bytes };
enum class DeleteRule { Nullify, Cascade };

struct Property {
  std::string name;
  bool isRelationship = false;
  AttributeType type = AttributeType::String;  // attributes only
  // Relationships: the target entity, the name of the inverse on it, whether this side is a
  // set (derived from the inverse's column) and what deleting the owner does to the targets.
  std::string target;
  std::string inverse;
  bool toMany = false;
  DeleteRule deleteRule = DeleteRule::Nullify;
  int slot = -1;       // index into the object's values; -1 for to-many (no column)
  Value defaultValue;  // what a new object starts with
};

class Entity {
 public:
  using Factory = std::function<std::unique_ptr<ManagedObject>()>;
  Entity(std::string name, Factory factory)
      : name_(std::move(name)), factory_(std::move(factory)) {}

  // Attributes and to-one relationships must be added in slot order; `slot` checks it, so an
  // accessor's slot constant can never name the wrong column.
  Entity& attribute(int slot, std::string name, AttributeType type, Value defaultValue = {});
  Entity& toOne(int slot, std::string name, std::string target, std::string inverse,
                DeleteRule rule = DeleteRule::Nullify);
  Entity& toMany(std::string name, std::string target, std::string inverse,
                 DeleteRule rule = DeleteRule::Nullify);
  Entity& index(std::string column);
  // One index over several columns, in this order: a count or lookup that reads only these
  // columns is answered from the index alone, without visiting the rows.
  Entity& index(std::vector<std::string> columns);

  const std::string& name() const { return name_; }
  const std::vector<Property>& properties() const { return properties_; }
  // Properties with a column, in slot order.
  const std::vector<const Property*>& columns() const { return columns_; }
  // Each index's columns, in order.
  const std::vector<std::vector<std::string>>& indexes() const { return indexes_; }
  const Property* property(std::string_view name) const;
  std::unique_ptr<ManagedObject> make() const;

 private:
  friend class Model;
  void checkName(const std::string& name) const;
  void rebuildColumns();
  void addRelationship(std::string name, std::string target, std::string inverse, DeleteRule rule,
                       int slot);
  std::string name_;
  Factory factory_;
  std::vector<Property> properties_;
  std::vector<const Property*> columns_;
  std::vector<std::vector<std::string>> indexes_;
};

// SQL run to move a store from `toVersion - 1` to `toVersion`, before the columns and tables
// the model adds are created.
struct MigrationStep {
  int toVersion = 0;
  std::vector<std::string> statements;
};

class Model {
 public:
  Model(std::string name, int version) : name_(std::move(name)), version_(version) {}
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  Entity& add(std::string name, Entity::Factory factory);
  void addMigration(MigrationStep step) { migrations_.push_back(std::move(step)); }
  // Checks that every relationship names an entity and an inverse that point back.
  void finish();

  const std::string& name() const { return name_; }
  int version() const { return version_; }
  // The oldest store version this model can migrate from (0: a store made before versions).
  int oldestMigratableVersion() const { return oldestMigratable_; }
  void setOldestMigratableVersion(int v) { oldestMigratable_ = v; }
  const std::vector<MigrationStep>& migrations() const { return migrations_; }
  const Entity* entity(std::string_view name) const;
  const Entity& entityOrThrow(std::string_view name) const;
  const std::vector<std::unique_ptr<Entity>>& entities() const { return entities_; }

 private:
  std::string name_;
  int version_;
  int oldestMigratable_ = 0;
  std::vector<std::unique_ptr<Entity>> entities_;
  std::vector<MigrationStep> migrations_;
};

}  // namespace qn::store
