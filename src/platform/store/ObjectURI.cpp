/*
 * Writes an object ID as the scheme, the entity name, a slash and the decimal key, and reads such
 * text back into an ID, accepting it only when the model knows the entity and the key parses whole
 * as a positive number.
 */
#include "platform/store/ObjectURI.h"

#include <charconv>

namespace qn::store {

namespace {
constexpr std::string_view kScheme = "x-quarnel://";
}

std::string uriRepresentation(const ObjectID& id) {
  return std::string(kScheme) + std::string(id.entity) + "/" + std::to_string(id.pk);
}

std::optional<ObjectID> managedObjectIDForURIRepresentation(const Model& model,
                                                            std::string_view uri) {
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const Entity* entity = model.entity(uri.substr(0, slash));
  const std::string_view digits = uri.substr(slash + 1);
  if (!entity || digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t pk = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pk);
  if (ec != std::errc() || end != digits.data() + digits.size() || pk <= 0) return std::nullopt;
  return ObjectID{entity->name(), pk};
}

}  // namespace qn::store
