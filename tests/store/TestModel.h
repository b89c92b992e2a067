/*
 * Builds the two versions of the model the store tests run on, together with the managed-object
 * classes whose accessors read and write it. Each class's Slot enum numbers its attributes and
 * to-one relationships, and makeTestModel registers each property under the same number, so an
 * accessor such as Item::setScore reaches the property declared for that slot. Folder's to-many
 * relationship is declared by name only and read back by name. Version 2 adds a column, two
 * indexes and an entity, which the migration and index tests rely on.
 */
#pragma once
// A small model for the store's own tests: folders hold items, an item owns one attachment.
#include <memory>

#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"

namespace qn::store::test {

// Declared ahead so Folder::items can name Item*; its body comes after Item is complete.
class Item;

class Folder : public ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "Folder";
  // These numbers match the first argument of each attribute call for Folder in makeTestModel.
  enum Slot { kName, kRank };
  std::optional<std::string> name() const { return stringAt(kName); }
  void setName(const std::optional<std::string>& v) { setStringAt(kName, v); }
  // An unset rank reads as 0, the same default the model declares for the attribute.
  std::int64_t rank() const { return integerAt(kRank).value_or(0); }
  void setRank(std::int64_t v) { setIntegerAt(kRank, v); }
  std::vector<Item*> items() const;
};

class Attachment;

class Item : public ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "Item";
  // kNote is registered only by models of version 2 or later.
  enum Slot { kTitle, kScore, kWhen, kFlag, kFolder, kAttachment, kNote };
  std::optional<std::string> title() const { return stringAt(kTitle); }
  void setTitle(const std::optional<std::string>& v) { setStringAt(kTitle, v); }
  std::optional<std::int64_t> score() const { return integerAt(kScore); }
  void setScore(std::optional<std::int64_t> v) { setIntegerAt(kScore, v); }
  void setWhen(std::optional<Date> v) { setDateAt(kWhen, v); }
  void setFlag(bool v) { setBoolAt(kFlag, v); }
  Folder* folder() const { return toOneAs<Folder>(kFolder); }
  void setFolder(Folder* f) { setToOne(kFolder, f); }
  // These are defined below, where Attachment is a complete type.
  Attachment* attachment() const;
  void setAttachment(Attachment* a);
  std::optional<std::string> note() const { return stringAt(kNote); }
  void setNote(const std::optional<std::string>& v) { setStringAt(kNote, v); }
};

class Attachment : public ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "Attachment";
  enum Slot { kData, kItem };
  void setData(Bytes b) { setBytesAt(kData, b); }
  Item* item() const { return toOneAs<Item>(kItem); }
};

// The to-many relationship has no slot in the model, so it is reached by its name; it is the
// inverse of Item's folder.
inline std::vector<Item*> Folder::items() const {
  return toManyAs<Item>("items");
}
inline Attachment* Item::attachment() const {
  return toOneAs<Attachment>(kAttachment);
}
inline void Item::setAttachment(Attachment* a) {
  setToOne(kAttachment, a);
}

// Version 1 lacks Item.note and the Tag entity; version 2 has both.
inline std::shared_ptr<Model> makeTestModel(int version) {
  auto model = std::make_shared<Model>("Test", version);
  model->add("Folder", [] { return std::make_unique<Folder>(); })
      .attribute(Folder::kName, "name", AttributeType::String)
      .attribute(Folder::kRank, "rank", AttributeType::Integer, 0)
      .toMany("items", "Item", "folder");
  // Cascade means deleting an item deletes its attachment. The folder relationship has no rule,
  // and the tests expect deleting a folder to leave its items without one.
  auto& item =
      model->add("Item", [] { return std::make_unique<Item>(); })
          .attribute(Item::kTitle, "title", AttributeType::String)
          .attribute(Item::kScore, "score", AttributeType::Integer)
          .attribute(Item::kWhen, "when", AttributeType::Date)
          .attribute(Item::kFlag, "flag", AttributeType::Bool, false)
          .toOne(Item::kFolder, "folder", "Folder", "items")
          .toOne(Item::kAttachment, "attachment", "Attachment", "item", DeleteRule::Cascade);
  if (version >= 2) item.attribute(Item::kNote, "note", AttributeType::String);
  item.index("title");
  // The composite index serves the counts over flag, folder and score that the index test plans.
  if (version >= 2) item.index("score").index(std::vector<std::string>{"flag", "folder", "score"});
  model->add("Attachment", [] { return std::make_unique<Attachment>(); })
      .attribute(Attachment::kData, "data", AttributeType::Bytes)
      .toOne(Attachment::kItem, "item", "Item", "attachment");
  if (version >= 2)
    model->add("Tag", [] { return std::make_unique<Attachment>(); })
        .attribute(0, "label", AttributeType::String);
  model->finish();
  return model;
}

}  // namespace qn::store::test
