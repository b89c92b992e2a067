/*
 * Keeps a fetch's results grouped into sections and reports how they change through delegate
 * hooks. performFetch fills the sections; after that, while tracksChanges() holds, each change set
 * touching the entity is applied by placing the changed objects into the current order when that
 * is cheap and certain, or else by fetching again. report() diffs old against new sections by
 * object identity and section name, then issues section deletes and inserts, object deletes,
 * inserts, moves and updates between willChangeContent and didChangeContent, with sections_
 * already holding the new state.
 */
#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace qn::store {

namespace {

// Text is used as is, dates as seconds since 1970, reals through fmt, other numbers as integers,
// and anything else as an empty name.
std::string sectionNameOf(const Value& v) {
  if (auto* s = v.string()) return *s;
  if (auto* d = v.date()) return fmt::format("{}", d->secondsSince1970);
  if (v.type() == Value::Type::Real) return fmt::format("{}", v.doubleValue());
  if (v.isNumber()) return std::to_string(v.int64Value());
  return {};
}

// Beyond this many changed objects in one batch a fetch costs no more than placing them.
constexpr std::size_t kMaxPlacedChanges = 256;

// Positions (into `sequence`) of one longest strictly increasing subsequence: the common
// objects that keep their relative order and need no move.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& sequence) {
  // tails[k] is the smallest last value of an increasing run of length k+1, tailIndex its
  // position, and previous links each position to the one before it in its run. For [2,0,1,3] the
  // longest run ends at position 3, the walk back keeps positions 1, 2 and 3, and only the object
  // at position 0 has to move.
  std::vector<std::size_t> tails, tailIndex, previous(sequence.size(), SIZE_MAX);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    auto at = std::lower_bound(tails.begin(), tails.end(), sequence[i]) - tails.begin();
    auto k = static_cast<std::size_t>(at);
    if (k > 0) previous[i] = tailIndex[k - 1];
    if (k == tails.size()) {
      tails.push_back(sequence[i]);
      tailIndex.push_back(i);
    } else {
      tails[k] = sequence[i];
      tailIndex[k] = i;
    }
  }
  std::vector<bool> keep(sequence.size(), false);
  for (std::size_t i = tailIndex.empty() ? SIZE_MAX : tailIndex.back(); i != SIZE_MAX;
       i = previous[i])
    keep[i] = true;
  return keep;
}

}  // namespace

ResultsController::ResultsController(ObjectContext& context, FetchSpec request,
                                     std::string sectionKey)
    : context_(context), request_(std::move(request)), sectionKey_(std::move(sectionKey)) {
  // The destructor removes this observer, so the callback never runs on a destroyed controller.
  observer_ = context_.addChangeObserver([this](const ChangeSet& c) { contextChanged(c); });
}

ResultsController::~ResultsController() {
  context_.removeChangeObserver(observer_);
}

std::vector<ResultsController::Section> ResultsController::group(
    const std::vector<ManagedObject*>& objects) const {
  std::vector<Section> out;
  const Value* last = nullptr;
  for (ManagedObject* o : objects) {
    if (sectionKey_.empty()) {
      // Without a section key all objects form one unnamed section, and no objects form none.
      if (out.empty()) out.push_back({});
    } else {
      const Value& v = o->valueForKey(sectionKey_);
      // Sections are runs of equal key values in fetch order, so a value that comes back after a
      // different one opens a second section of the same name.
      if (!last || compareValues(*last, v) != 0) out.push_back({sectionNameOf(v), {}});
      last = &v;
    }
    out.back().objects.push_back(o);
  }
  return out;
}

bool ResultsController::performFetch(StoreError* error) {
  StoreError failure;
  auto objects = context_.fetchObjects(request_, &failure);
  // On failure the sections are emptied, so the accessors show nothing rather than stale results.
  if (failure.code != 0) {
    if (error) *error = failure;
    sections_.clear();
    return false;
  }
  sections_ = group(objects);
  return true;
}

std::size_t ResultsController::numberOfObjects(std::size_t section) const {
  return section < sections_.size() ? sections_[section].objects.size() : 0;
}

const std::string& ResultsController::sectionName(std::size_t section) const {
  static const std::string none;
  return section < sections_.size() ? sections_[section].name : none;
}

std::vector<ManagedObject*> ResultsController::fetchedObjectList() const {
  std::vector<ManagedObject*> out;
  for (auto& s : sections_) out.insert(out.end(), s.objects.begin(), s.objects.end());
  return out;
}

ManagedObject* ResultsController::objectAt(IndexPath path) const {
  if (path.section >= sections_.size() || path.row >= sections_[path.section].objects.size())
    return nullptr;
  return sections_[path.section].objects[path.row];
}

// Linear in the number of objects shown.
std::optional<IndexPath> ResultsController::indexPathOf(const ManagedObject* object) const {
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    auto& objects = sections_[s].objects;
    auto it = std::find(objects.begin(), objects.end(), object);
    if (it != objects.end()) return IndexPath{s, static_cast<std::size_t>(it - objects.begin())};
  }
  return std::nullopt;
}

void ResultsController::contextChanged(const ChangeSet& changes) {
  if (!tracksChanges() || !changes.touches(request_.entity)) return;
  auto objects = updatedInPlace(changes);
  if (!objects) {
    StoreError failure;
    objects = context_.fetchObjects(request_, &failure);
    if (failure.code != 0) return;  // keep what the table shows; the next change tries again
  }
  report(group(*objects), changes);
}

std::optional<std::vector<ManagedObject*>> ResultsController::updatedInPlace(
    const ChangeSet& changes) const {
  // With a limit, an object past it may move up into the results: only a fetch knows.
  if (request_.limit) return std::nullopt;
  const Entity* entity = context_.model().entity(request_.entity);
  if (!entity) return std::nullopt;
  std::unordered_set<const ManagedObject*> changed;
  std::vector<ManagedObject*> candidates;
  // An object named in more than one list is counted once.
  for (auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
    for (ManagedObject* o : *list)
      if (&o->entity() == entity && changed.insert(o).second) candidates.push_back(o);
  // Past kMaxPlacedChanges distinct changed objects a fetch is used instead.
  if (changed.size() > kMaxPlacedChanges) return std::nullopt;
  try {
    const auto before = context_.sortOrder(request_.sort, *entity);
    // The rest keep their order: nothing about them changed in this context.
    std::vector<ManagedObject*> objects;
    for (auto& section : sections_)
      for (ManagedObject* o : section.objects)
        if (!changed.count(o)) objects.push_back(o);
    // Each surviving changed object goes after every equal one through upper_bound, which needs
    // the kept list to be in the request's sort order already; deleted, invalid or no longer
    // matching objects are left out.
    for (ManagedObject* o : candidates) {
      if (o->isDeleted() || o->isInvalid() || !request_.predicate.evaluate(*o)) continue;
      objects.insert(std::upper_bound(objects.begin(), objects.end(), o, before), o);
    }
    return objects;
  } catch (const StoreException&) {
    return std::nullopt;  // the fetch reports what is wrong with the request
  }
}

void ResultsController::report(std::vector<Section> fresh, const ChangeSet& changes) {
  struct Place {
    IndexPath path;
    std::size_t flat;
  };
  auto places = [](const std::vector<Section>& sections) {
    std::unordered_map<ManagedObject*, Place> out;
    std::size_t count = 0;
    for (auto& section : sections) count += section.objects.size();
    out.reserve(count);
    std::size_t flat = 0;
    for (std::size_t s = 0; s < sections.size(); ++s)
      for (std::size_t r = 0; r < sections[s].objects.size(); ++r)
        out[sections[s].objects[r]] = Place{{s, r}, flat++};
    return out;
  };
  // Each object's section and row, and its position in the flat list across all sections, before
  // and after.
  auto before = places(sections_), after = places(fresh);
  auto names = [](const std::vector<Section>& sections) {
    std::map<std::string, std::size_t> out;
    // emplace keeps the first index when two sections share a name.
    for (std::size_t i = 0; i < sections.size(); ++i) out.emplace(sections[i].name, i);
    return out;
  };
  auto oldNames = names(sections_), newNames = names(fresh);
  const std::unordered_set<ManagedObject*> updated(changes.updated.begin(), changes.updated.end());

  std::vector<std::pair<std::size_t, ChangeType>> sectionReports;
  // Sections are matched by name: an old name missing from the new set is deleted at its old
  // index, and a new name is inserted at its new index.
  for (auto& [name, index] : oldNames)
    if (!newNames.count(name)) sectionReports.emplace_back(index, ChangeType::Delete);
  for (auto& [name, index] : newNames)
    if (!oldNames.count(name)) sectionReports.emplace_back(index, ChangeType::Insert);

  struct Report {
    ManagedObject* object;
    std::optional<IndexPath> from;
    ChangeType type;
    std::optional<IndexPath> to;
  };
  std::vector<Report> deletes, inserts, moves, updates;
  std::vector<ManagedObject*> common;  // in old order
  // Objects gone from the new results are deleted at their old path; those absent before are
  // inserted at their new path.
  for (auto& section : sections_)
    for (ManagedObject* o : section.objects) {
      if (after.count(o))
        common.push_back(o);
      else
        deletes.push_back({o, before[o].path, ChangeType::Delete, std::nullopt});
    }
  for (auto& section : fresh)
    for (ManagedObject* o : section.objects)
      if (!before.count(o)) inserts.push_back({o, std::nullopt, ChangeType::Insert, after[o].path});
  std::vector<std::size_t> newOrder;
  for (ManagedObject* o : common) newOrder.push_back(after[o].flat);
  // Common objects on the longest run whose new positions keep their old order stay put; the rest,
  // and any whose section name changed, are reported as moves even when also updated.
  auto steady = longestIncreasing(newOrder);
  for (std::size_t i = 0; i < common.size(); ++i) {
    ManagedObject* o = common[i];
    const auto& from = before[o].path;
    const auto& to = after[o].path;
    bool sameSection = sections_[from.section].name == fresh[to.section].name;
    if (!steady[i] || !sameSection)
      moves.push_back({o, from, ChangeType::Move, to});
    else if (updated.count(o))
      updates.push_back({o, from, ChangeType::Update, to});
  }

  // Replaced before the hooks run, so a delegate reading the controller during the reports sees
  // the new sections.
  sections_ = std::move(fresh);
  // Nothing is reported when the change left the shown results as they were.
  if (sectionReports.empty() && deletes.empty() && inserts.empty() && moves.empty() &&
      updates.empty())
    return;
  willChangeContent();
  for (auto& [index, type] : sectionReports) sectionChanged(index, type);
  for (auto* list : {&deletes, &inserts, &moves, &updates})
    for (auto& r : *list) objectChanged(r.object, r.from, r.type, r.to);
  didChangeContent();
}

}  // namespace qn::store
