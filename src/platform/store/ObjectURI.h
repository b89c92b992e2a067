#pragma once
// A stable text form of an object ID for keeping a selection across launches:
// "x-quarnel://<Entity>/<primary key>".
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"

namespace qn::store {

std::string uriRepresentation(const ObjectID& id);
// The ID the text names in `model`; none for another scheme, an unknown entity or a key that
// is not a positive decimal number. Whether the row still exists is the caller's fetch.
std::optional<ObjectID> managedObjectIDForURIRepresentation(const Model& model,
                                                            std::string_view uri);

}  // namespace qn::store
