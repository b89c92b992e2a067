#include "Classes/LoginResult.h"

#include <cstdlib>

#include "platform/XmlDocument.h"

namespace qn {

namespace {
std::int32_t intAttribute(const XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  return text ? static_cast<std::int32_t>(std::strtol(text->c_str(), nullptr, 10)) : 0;
}

std::string stringAt(const Dictionary& archive, std::string_view key) {
  auto it = archive.find(key);
  if (it == archive.end()) return {};
  auto text = it->second.stringValue();
  return text ? *text : std::string();
}
}  // namespace

Dictionary Language::archive() const {
  return {{"code", Value(code)}, {"region", Value(region)}, {"display", Value(display)}};
}

Language Language::fromArchive(const Dictionary& archive) {
  return {stringAt(archive, "code"), stringAt(archive, "region"), stringAt(archive, "display")};
}

std::optional<LoginResult> LoginResult::fromXML(std::string_view xml) {
  auto document = XmlDocument::parse(xml);
  auto root = document ? document->root() : std::nullopt;
  if (!root || root->name() != "LoginResult") return std::nullopt;
  LoginResult result;
  result.salt = root->attribute("salt");
  result.authToken = root->attribute("authToken");
  result.isServerUp = root->child("availability").has_value();
  if (auto account = root->child("account")) {
    result.username = account->attribute("userID");
    if (auto expires = account->attribute("expires")) {
      // Milliseconds since 1970, whole seconds kept.
      unsigned long long ms = std::strtoull(expires->c_str(), nullptr, 10);
      if (ms != 0) result.expires = Date{static_cast<double>(ms / 1000)};
    }
    result.maxDurationSecs = intAttribute(*account, "maxDurationSecs");
    result.transactionsRemaining = intAttribute(*account, "transactionsRemaining");
    if (auto list = account->child("languages")) {
      result.languages.emplace();
      for (auto& language : list->children("language"))
        result.languages->push_back({language.attribute("code").value_or(""),
                                     language.attribute("region").value_or(""),
                                     language.attribute("display").value_or("")});
    }
  }
  return result;
}

}  // namespace qn
